// The VMware tree page in a window, with a recording stand-in for the main window and
// machines made on disk: state icons after a refresh, the explanation, the screenshot of a
// suspended machine in the preview, the programs started on a node's .vmx, the reload of a
// disk list through the popup menu, and saving the tree data file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixture_vm.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmx_fixture.h"
#include "tests/xsupport/recording_main_frame.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/vmware/vmware_frame.h"

namespace {

class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

typedef boost::shared_ptr<CVEKNode> NodePtr;

// Message boxes shown while a test runs, answered from a queue (then with "No").
struct RecordedBox {
    std::string caption;
    std::string text;
    unsigned kind;
};

class BoxRecorder {
public:
    BoxRecorder()
    {
        previous_ = COutputMessage::SetPresenter([this](const MESSAGE_BOX_REQUEST& request) {
            boxes.push_back({request.caption.text(), request.text.text(), request.kind});
            if (answers.empty()) return FXuint(MBOX_CLICKED_NO);
            const FXuint answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~BoxRecorder() { COutputMessage::SetPresenter(previous_); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<RecordedBox> boxes;
    std::deque<FXuint> answers;

private:
    MESSAGE_PRESENTER previous_;
};

bool IsBox(const RecordedBox& box, int caption, int text, unsigned kind)
{
    return box.caption == g_messageTable.GetMessage(caption).text() &&
           box.text == g_messageTable.GetMessage(text).text() && box.kind == kind;
}

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

// Five machines: a normal root with a suspended child (which has a normal child of its
// own), a child whose .vmx is gone, and a suspended child whose state file lies in another
// folder, named by its absolute path.
class VmwarePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveTool("qemu-img"));
        RunCommand("mkdir -p " + ShellQuote(dir.File("states")));
        root = Machine("base", "Base install", false, "");
        office = Add(root.get(), Machine("office", "Office suite", true, ""));
        updates = Add(office, Machine("updates", "Office updates", false, ""));
        lost = Add(root.get(), Machine("lost", "Lost machine", false, ""));
        ASSERT_EQ(unlink(dir.File("lost/lost.vmx").c_str()), 0);
        browser = Add(root.get(), Machine("browser", "Browser test", true,
                                    dir.File("states/browser state.vmss")));

        main.reset(new RecordingMainFrame(TestApp()));
        page = new CVMwareFrame(main->PageParent(), nullptr, main.get());
        page->root = root;
        page->dataFilePath = Wide(dir.File("tree.xml"));
        page->BuildTree();
        main->Show();
        FlushEvents();
    }

    void TearDown() override { main.reset(); }

    // A machine folder made on disk and its node.
    NodePtr Machine(const std::string& name, const std::string& title, bool suspended,
                    const std::string& stateValue)
    {
        FixtureVmSpec spec;
        spec.name = name;
        spec.displayName = title;
        spec.disks = {name + ".vmdk"};
        spec.suspended = suspended;
        spec.stateValue = stateValue;
        spec.screenshotWidth = name == "office" ? 200 : 120;
        spec.screenshotHeight = name == "office" ? 150 : 90;
        const std::string folder = MakeFixtureVm(dir.Path(), spec);
        NodePtr node(new CVEKNode);
        node->title = Wide(title);
        node->directory = Wide(folder);
        node->vmxFile = Wide(name + ".vmx");
        node->hardDisks = {Wide(name + ".vmdk")};
        node->explanation = Wide(title + " as of the spring release.\r\nSecond line.");
        return node;
    }

    CVEKNode* Add(CVEKNode* parent, const NodePtr& child)
    {
        child->parent = parent;
        parent->children.push_back(child);
        return child.get();
    }

    // Every item, a parent before its children.
    std::vector<VekTreeItem*> Items() const
    {
        std::vector<VekTreeItem*> items;
        std::vector<VekTreeItem*> pending = {page->GetFirstItem()};
        while (!pending.empty()) {
            VekTreeItem* item = pending.back();
            pending.pop_back();
            if (!item) continue;
            items.push_back(item);
            std::vector<VekTreeItem*> children;
            for (VekTreeItem* c = page->GetFirstChildItem(item); c; c = page->GetNextSiblingItem(c))
                children.push_back(c);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
        return items;
    }

    VekTreeItem* ItemOf(const CVEKNode* node) const
    {
        for (VekTreeItem* item : Items())
            if (page->GetItemNode(item) == node) return item;
        return nullptr;
    }

    std::vector<int> Overlays() const
    {
        std::vector<int> overlays;
        for (VekTreeItem* item : Items()) overlays.push_back(item->overlay);
        return overlays;
    }

    FXTreeList* View() const
    {
        FXWindow* inner = page->getFirst();
        return inner ? dynamic_cast<FXTreeList*>(inner->getFirst()) : nullptr;
    }

    // An event at a point on the item's icon or label, in the list's coordinates.
    FXEvent EventOnItem(VekTreeItem* item) const
    {
        FXTreeList* list = View();
        FXEvent event;
        for (FXint y = 0; y < list->getHeight(); ++y) {
            if (list->getItemAt(0, y) != item) continue;
            for (FXint x = 0; x < list->getWidth(); ++x) {
                if (list->hitItem(item, x, y) != 2) continue;
                event.win_x = x + 2;
                event.win_y = y + list->getItemHeight(item) / 2;
                FXint rootX = 0, rootY = 0;
                list->translateCoordinatesTo(rootX, rootY, TestApp()->getRootWindow(),
                                             event.win_x, event.win_y);
                event.root_x = rootX;
                event.root_y = rootY;
                event.click_button = LEFTBUTTON;
                event.click_count = 1;
                return event;
            }
        }
        ADD_FAILURE() << "item not on screen";
        return event;
    }

    // A left click on the item, as the list gets it from the pointer.
    void ClickItem(VekTreeItem* item)
    {
        FXEvent event = EventOnItem(item);
        event.type = SEL_LEFTBUTTONPRESS;
        View()->handle(View(), FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
        event.type = SEL_LEFTBUTTONRELEASE;
        View()->handle(View(), FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
        FlushEvents();
    }

    // Opens the popup menu on the item with the right button and chooses the command with
    // the given id in it, as the menu command does when it is clicked.
    void ChooseFromPopup(VekTreeItem* item, FXSelector id)
    {
        bool chosen = false;
        AnswerModalWith([&chosen, id](FXWindow* popup) {
            for (FXWindow* child = popup->getFirst(); child; child = child->getNext()) {
                FXMenuCommand* command = dynamic_cast<FXMenuCommand*>(child);
                if (!command || command->getSelector() != id) continue;
                EXPECT_TRUE(command->isEnabled());
                popup->handle(command, FXSEL(SEL_COMMAND, FXWindow::ID_UNPOST), NULL);
                command->getTarget()->tryHandle(command, FXSEL(SEL_COMMAND, id), (void*)1);
                chosen = true;
                return;
            }
            popup->handle(popup, FXSEL(SEL_COMMAND, FXWindow::ID_UNPOST), NULL);
        });
        FXEvent event = EventOnItem(item);
        event.type = SEL_RIGHTBUTTONRELEASE;
        event.click_button = RIGHTBUTTON;
        View()->handle(View(), FXSEL(SEL_RIGHTBUTTONRELEASE, 0), &event);
        FlushEvents();
        EXPECT_TRUE(chosen) << "command " << id << " not found in the popup";
    }

    TempDir dir;
    NodePtr root;
    CVEKNode* office = nullptr;
    CVEKNode* updates = nullptr;
    CVEKNode* lost = nullptr;
    CVEKNode* browser = nullptr;
    std::unique_ptr<RecordingMainFrame> main;
    CVMwareFrame* page = nullptr;
};

TEST_F(VmwarePage, OverlaysFollowEachMachineAfterARefresh)
{
    // Items in order: base, office, updates, lost, browser.
    EXPECT_EQ(Overlays(), (std::vector<int>{0, 0, 0, 0, 0})) << "no overlay before a refresh";
    page->UpdateAllItemStates();
    EXPECT_EQ(Overlays(), (std::vector<int>{ITEM_OVERLAY_NORMAL, ITEM_OVERLAY_SUSPENDED,
                                            ITEM_OVERLAY_NORMAL, ITEM_OVERLAY_VMX_UNREADABLE,
                                            ITEM_OVERLAY_SUSPENDED}));
    FlushEvents();
    main->SaveWindowScreenshot("vmware_frame_overlays");

    // The office machine is resumed (its .vmx names no state file any more), the updates
    // machine's .vmx is deleted, and the lost one comes back.
    FixtureVmSpec resumed;
    resumed.name = "office";
    resumed.disks = {"office.vmdk"};
    WriteFileText(dir.File("office/office.vmx"), JoinLines(FixtureVmxLines(resumed), false));
    ASSERT_EQ(unlink(dir.File("updates/updates.vmx").c_str()), 0);
    WriteFileText(dir.File("lost/lost.vmx"), "checkpoint.vmState = \"lost.vmss\"\n");
    page->UpdateAllItemStates();
    EXPECT_EQ(Overlays(), (std::vector<int>{ITEM_OVERLAY_NORMAL, ITEM_OVERLAY_NORMAL,
                                            ITEM_OVERLAY_VMX_UNREADABLE, ITEM_OVERLAY_SUSPENDED,
                                            ITEM_OVERLAY_SUSPENDED}));
    EXPECT_TRUE(main->statusTexts.empty()) << "a refresh reports nothing";
}

TEST_F(VmwarePage, ExplanationAndScreenshotOfTheClickedItem)
{
    page->ShowExplanation();
    ASSERT_EQ(main->statusTexts.size(), 1u);
    EXPECT_EQ(main->statusTexts.back(), root->explanation) << "the root is current after a build";

    page->UpdateAllItemStates();
    ClickItem(ItemOf(office));
    EXPECT_EQ(page->GetItemNode(page->GetCurrentItem()), office);
    ASSERT_EQ(main->statusTexts.size(), 2u);
    EXPECT_EQ(main->statusTexts.back(), office->explanation);
    ASSERT_EQ(main->previewCalls, 1);
    ASSERT_NE(main->PreviewImage(), nullptr);
    EXPECT_EQ(main->PreviewImage()->getWidth(), 200);
    EXPECT_EQ(main->PreviewImage()->getHeight(), 150);
    FlushEvents();
    main->SaveWindowScreenshot("vmware_frame_suspended_clicked");

    ClickItem(ItemOf(lost));
    EXPECT_EQ(main->statusTexts.back(), lost->explanation);
    EXPECT_EQ(main->previewCalls, 2);
    EXPECT_EQ(main->PreviewImage(), nullptr) << "a machine without .vmx has no screenshot";
}

TEST_F(VmwarePage, PreviewGetsTheScreenshotOfSuspendedMachinesOnly)
{
    struct Case {
        CVEKNode* node;
        FXint width;   // 0: no image
    };
    const Case cases[] = {{root.get(), 0}, {office, 200}, {updates, 0}, {lost, 0},
                          {browser, 120}};
    for (const Case& c : cases) {
        page->SetCurrentItem(ItemOf(c.node));
        const int calls = main->previewCalls;
        page->ShowScreenShot();
        ASSERT_EQ(main->previewCalls, calls + 1) << WideToUtf8(c.node->title);
        FXImage* image = main->PreviewImage();
        EXPECT_EQ(image ? image->getWidth() : 0, c.width) << WideToUtf8(c.node->title);
    }

    // A state file whose screenshot is damaged gives no image.
    WriteFileText(dir.File("office/office.vmss"), "not a state file");
    page->SetCurrentItem(ItemOf(office));
    page->ShowScreenShot();
    EXPECT_EQ(main->PreviewImage(), nullptr);

    // With the preview hidden, nothing is handed over.
    main->previewShown = false;
    const int calls = main->previewCalls;
    page->SetCurrentItem(ItemOf(browser));
    page->ShowScreenShot();
    EXPECT_EQ(main->previewCalls, calls);
}

TEST_F(VmwarePage, ProgramsStartOnTheNodesVmx)
{
    main->vmware.VMwarePlayer = L"/opt/player/vmplayer";
    main->vmware.secondExecute = L"/usr/bin/second tool";
    main->vmware.secondExecuteName = L"Open in second tool";
    main->vmware.secondExecuteLeafNodeOnly = false;

    ChooseFromPopup(ItemOf(updates), CVEKFrame::ID_EXECUTE_VMWARE_PLAYER);
    ChooseFromPopup(ItemOf(office), CVEKFrame::ID_EXECUTE_SECOND);
    ASSERT_EQ(main->playerNodes, std::vector<CVEKNode*>{updates});
    ASSERT_EQ(main->secondNodes, std::vector<CVEKNode*>{office});
    ASSERT_EQ(main->executes.size(), 2u);
    EXPECT_EQ(main->executes[0].program, L"/opt/player/vmplayer");
    EXPECT_EQ(main->executes[0].argument, Wide(dir.File("updates/updates.vmx")));
    EXPECT_EQ(main->executes[1].program, L"/usr/bin/second tool");
    EXPECT_EQ(main->executes[1].argument, Wide(dir.File("office/office.vmx")));
}

TEST_F(VmwarePage, ReloadThroughThePopupMenu)
{
    BoxRecorder boxes;
    const std::string treeFile = dir.File("tree.xml");
    // The browser machine got a second disk and a new name since the tree was made.
    FixtureVmSpec spec;
    spec.name = "browser";
    spec.displayName = "Browser test (two disks)";
    spec.disks = {"browser.vmdk", "browser cache.vmdk"};
    MakeFixtureVm(dir.Path(), spec);
    VekTreeItem* item = ItemOf(browser);

    // No: nothing changes, nothing is saved.
    boxes.answers = {MBOX_CLICKED_NO};
    ChooseFromPopup(item, CVEKFrame::ID_RELOAD_DISKS);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(IsBox(boxes.boxes[0], 60, 89, MESSAGE_YESNO));
    EXPECT_EQ(browser->hardDisks, std::vector<std::wstring>{L"browser.vmdk"});
    EXPECT_FALSE(PathExists(treeFile));

    // Yes: the disks and the title from the .vmx, the label follows, the tree is saved.
    boxes.answers = {MBOX_CLICKED_YES};
    ChooseFromPopup(item, CVEKFrame::ID_RELOAD_DISKS);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(browser->hardDisks,
              (std::vector<std::wstring>{L"browser.vmdk", L"browser cache.vmdk"}));
    EXPECT_EQ(browser->title, L"Browser test (two disks)");
    EXPECT_EQ(std::string(item->getText().text()), "Browser test (two disks)");
    ASSERT_TRUE(PathExists(treeFile));
    std::string disks;
    ASSERT_EQ(RunCommand("xmllint --xpath \"string(//VMwareNode[vmxFile='browser.vmx']/"
                         "hardDiskList/hardDisk[2])\" " + ShellQuote(treeFile), &disks), 0) << disks;
    EXPECT_EQ(disks, "browser cache.vmdk\n");

    // A .vmx that breaks the grammar: error 61, the node as it was, nothing saved.
    const std::string saved = ReadFileText(treeFile);
    WriteFileText(dir.File("browser/browser.vmx"), "displayName = \"X\"\nno value here\n");
    boxes.answers = {MBOX_CLICKED_YES};
    ChooseFromPopup(item, CVEKFrame::ID_RELOAD_DISKS);
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_TRUE(IsBox(boxes.boxes[3], 59, 61, MESSAGE_ERROR));
    EXPECT_EQ(browser->hardDisks.size(), 2u);
    EXPECT_EQ(browser->title, L"Browser test (two disks)");
    EXPECT_EQ(ReadFileText(treeFile), saved);
}

// A name the tree data file would read back as another name is refused with a box that
// names it by its whole path, the control character as its code, and neither the node nor
// the file changes: a disk a reloaded .vmx names, a node whose properties are edited, a save
// of the tree that holds it.
TEST_F(VmwarePage, NamesTheTreeFileCannotHoldAreRefused)
{
    BoxRecorder boxes;
    const std::string treeFile = dir.File("tree.xml");
    const std::wstring refused = L"cache" + std::wstring(1, 0x01) + L".vmdk";
    const auto expectRefusedBox = [&](size_t index, const CVEKNode* node) {
        ASSERT_EQ(boxes.boxes.size(), index + 1);
        const RecordedBox& box = boxes.boxes[index];
        EXPECT_EQ(box.caption, g_messageTable.GetMessage(59).text());
        const std::wstring shown = node->directory + L"/cache<U+0001>.vmdk";
        EXPECT_EQ(box.text, ComposeMessageText(g_messageTable.GetMessage(144), shown.c_str())
                                .text());
        EXPECT_EQ(box.kind, unsigned(MESSAGE_ERROR));
    };

    // Reload Disks: the browser's .vmx now names a second disk "cache|01.vmdk".
    WriteFileText(dir.File("browser/browser.vmx"),
                  "displayName = \"Browser renamed\"\n"
                  "scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"browser.vmdk\"\n"
                  "scsi0:1.present = \"TRUE\"\nscsi0:1.fileName = \"cache|01.vmdk\"\n");
    boxes.answers = {MBOX_CLICKED_YES};
    ChooseFromPopup(ItemOf(browser), CVEKFrame::ID_RELOAD_DISKS);
    EXPECT_TRUE(IsBox(boxes.boxes.at(0), 60, 89, MESSAGE_YESNO));
    expectRefusedBox(1, browser);
    EXPECT_EQ(browser->hardDisks, std::vector<std::wstring>{L"browser.vmdk"});
    EXPECT_EQ(browser->title, L"Browser test");
    EXPECT_FALSE(PathExists(treeFile));

    // Properties of a node that holds such a name: the edit is not taken.
    lost->hardDisks = {refused};
    const NODE_PROPERTY_EDITOR previous =
        CVEKFrame::SetPropertyEditor([](FXWindow*, NODE_PROPERTY_VALUES& values) {
            values.title = L"Renamed";
            return true;
        });
    page->SetCurrentItem(ItemOf(lost));
    page->handle(page, FXSEL(SEL_COMMAND, CVEKFrame::ID_PROPERTY), NULL);
    FlushEvents();
    CVEKFrame::SetPropertyEditor(previous);
    expectRefusedBox(2, lost);
    EXPECT_EQ(lost->title, L"Lost machine");
    EXPECT_EQ(std::string(ItemOf(lost)->getText().text()), "Lost machine");
    EXPECT_FALSE(PathExists(treeFile));

    // Saving the tree that holds it.
    EXPECT_FALSE(page->SaveData());
    expectRefusedBox(3, lost);
    EXPECT_FALSE(PathExists(treeFile));
}

TEST_F(VmwarePage, SaveDataWritesTheWholeTree)
{
    BoxRecorder boxes;
    const std::string treeFile = dir.File("tree.xml");
    ASSERT_TRUE(page->SaveData());
    EXPECT_TRUE(boxes.boxes.empty());
    std::string output;
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(treeFile), &output), 0) << output;
    EXPECT_EQ(ReadFileText(treeFile), FormatTreeDataFile(*root, Wide(treeFile)));
    std::string titles;
    ASSERT_EQ(RunCommand("xmllint --xpath 'count(//VMwareNode)' " + ShellQuote(treeFile), &titles),
              0);
    EXPECT_EQ(titles, "5\n");
    boost::shared_ptr<CVEKNode> readBack;
    ASSERT_TRUE(ReadTreeDataFile(Wide(treeFile), readBack));
    EXPECT_EQ(readBack->children.size(), 3u);
    EXPECT_EQ(readBack->children[0]->children[0]->directory, updates->directory);
    EXPECT_EQ(readBack->children[0]->explanation, office->explanation);

    // A folder that does not exist: error 63, false.
    page->dataFilePath = Wide(dir.File("missing/tree.xml"));
    EXPECT_FALSE(page->SaveData());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(IsBox(boxes.boxes[0], 59, 63, MESSAGE_ERROR));
    EXPECT_FALSE(PathExists(dir.File("missing")));
}

}  // namespace
