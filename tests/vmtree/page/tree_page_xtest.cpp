// The tree page under Xvfb: a small tree with its icons, items added, removed and copied,
// the popup menu opened by a real right click and read back, its commands reaching the hooks
// and the main window, the tool tip, and the page's questions.
#include "vmtree/page/vek_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/vmtree/page/test_tree.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "vmtree/page/item_icons.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/message_table.h"

namespace {

// Loads the message table before any test; the popup captions checked below and the directory
// dialog's title come from it.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// Magenta marks the pixels an icon leaves transparent.
const FXColor TRANSPARENT_COLOR = FXRGB(255, 0, 255);

// A 16 x 16 test icon: a square of one colour with a dark border; an overlay is a small
// square in the lower right corner, transparent elsewhere.
FXIcon* MakeTestIcon(FXColor colour, bool overlay)
{
    // With no data passed, IMAGE_OWNED lets the icon allocate its own 16 by 16 pixel buffer, and
    // IMAGE_ALPHACOLOR makes the pixels of TRANSPARENT_COLOR see-through.
    FXIcon* icon = new FXIcon(TestApp(), NULL, TRANSPARENT_COLOR,
                              IMAGE_OWNED | IMAGE_KEEP | IMAGE_ALPHACOLOR, 16, 16);
    for (FXint y = 0; y < 16; ++y)
        for (FXint x = 0; x < 16; ++x) {
            FXColor pixel = colour;
            // An overlay colours only the lower right 8 by 8 quarter; a node icon gets a one-pixel
            // dark border instead.
            if (overlay)
                pixel = (x >= 8 && y >= 8) ? colour : TRANSPARENT_COLOR;
            else if (x == 0 || y == 0 || x == 15 || y == 15)
                pixel = FXRGB(40, 40, 40);
            icon->setPixel(x, y, pixel);
        }
    // Created after all pixels are set, so the icon is made from the finished image.
    icon->create();
    return icon;
}

// One call of the main frame's Execute, kept for comparison.
struct ExecuteCall {
    std::wstring program, argument;
};

// The main window as the page sees it: options, icons, and a record of what it was asked.
class FakeMainFrame : public IVEKMainFrame {
public:
    VMWARE_OPTION vmware;
    HARD_DISK_EXECUTE_OPTION tools;
    std::vector<ExecuteCall> executed;
    std::vector<std::wstring> statusTexts;
    FXIcon* icons[TREE_ICON_COUNT];

    // Six icons: the first three are plain node icons and the last three are overlays, each in its
    // own colour so a screenshot shows which index an item uses.
    FakeMainFrame()
    {
        const FXColor colours[TREE_ICON_COUNT] = {
            FXRGB(30, 90, 200),  FXRGB(40, 170, 60), FXRGB(230, 180, 20),   // root, inner, leaf
            FXRGB(220, 30, 30),  FXRGB(20, 200, 200), FXRGB(160, 40, 200),  // overlays 1 to 3
        };
        for (int i = 0; i < TREE_ICON_COUNT; ++i) icons[i] = MakeTestIcon(colours[i], i >= 3);
    }
    ~FakeMainFrame()
    {
        // The fake made the icons, so it deletes them itself.
        for (FXIcon* icon : icons) delete icon;
    }

    // Records the tool run instead of starting a process, and returns 0 for each call.
    int Execute(const std::wstring& program, const std::wstring& argument) override
    {
        executed.push_back({program, argument});
        return 0;
    }
    int ExecuteVMwarePlayer(CVEKNode*) override { return 0; }
    int ExecuteSecond(CVEKNode*) override { return 0; }
    void SetStatusText(const std::wstring& text) override { statusTexts.push_back(text); }
    VMWARE_OPTION* GetVMwareOption() override { return &vmware; }
    HARD_DISK_EXECUTE_OPTION* GetHardDiskExecuteOption() override { return &tools; }
    bool IsPreviewShown() override { return false; }
    // The preview is never shown, so the image handed over is deleted at once.
    void SetPreviewImage(FXImage* image) override { delete image; }
    // Items take their icons from this table; BuildsItemsWithTheirIcons compares item icons
    // against these pointers.
    FXIcon* GetIcon(int index) override { return icons[index]; }
    FXIcon* const* GetIcons() override { return icons; }
};

// The page with its hooks recorded, as the VMware frame would receive them.
class RecordingFrame : public CVEKFrame {
public:
    std::vector<std::string> hooks;
    bool saveResult = true;

    // The main frame goes in as the third argument; the second is left null.
    RecordingFrame(FXComposite* parent, IVEKMainFrame* mainFrame)
        : CVEKFrame(parent, nullptr, mainFrame)
    {
    }
    // Accessors for the page's view, popup menu and player menu command, which the tests inspect
    // directly.
    CVEKView* View() { return view; }
    FXMenuPane* Popup() { return popupMenu; }
    FXMenuCommand* PlayerCommand() { return playerCommand; }

    void ShowScreenShot() override { hooks.push_back("ShowScreenShot"); }
    void CreateChildNode(bool ask) override { hooks.push_back(ask ? "CreateAsk" : "Create"); }
    void DeleteRootNode(VekTreeItem* item) override { Record("DeleteRoot", item); }
    void DeleteInnerNode(VekTreeItem* item) override { Record("DeleteInner", item); }
    void DeleteLeafNode(VekTreeItem* item) override { Record("DeleteLeaf", item); }
    void MergeIntoParent(VekTreeItem* item) override { Record("Merge", item); }
    bool SaveData() override
    {
        hooks.push_back("SaveData");
        return saveResult;
    }
    void ExecuteVMwarePlayer(CVEKNode* node) override { Record("Player", node); }
    void ExecuteSecond(CVEKNode* node) override { Record("Second", node); }
    // Prefixes the title so ReloadRelabelsWhenTitlesFollowDisplayNames can see whether the item's
    // label followed the node's new title.
    void ReloadDisks(CVEKNode* node) override
    {
        node->title = L"reloaded " + node->title;
        Record("Reload", node);
    }
    int CopyNode(CVEKNode* node, bool ask) override
    {
        Record(ask ? "CopyAsk" : "Copy", node);
        return 0;
    }

private:
    // Entries read as the hook name, a space and the node's title in UTF-8, for example
    // "DeleteLeaf b".
    void Record(const char* hook, CVEKNode* node)
    {
        hooks.push_back(std::string(hook) + " " + WideToUtf8(node->title));
    }
    // Tree-item hooks are recorded under the node the item carries.
    void Record(const char* hook, VekTreeItem* item) { Record(hook, item->GetNode()); }
};

// One entry of the popup as the user sees it.
struct MenuEntry {
    // The caption's text, or "-" for children that are not captions, such as separators.
    std::string text;
    bool enabled, shown;
    FXSelector id;
    FXMenuPane* pane;   // the pane a cascade opens
};

// Reads the direct children of a menu pane in screen order. Only captions give text, only commands
// give a selector and only cascades give a pane, while every entry records whether it is enabled
// and shown.
std::vector<MenuEntry> ReadMenu(FXWindow* pane)
{
    std::vector<MenuEntry> entries;
    for (FXWindow* child = pane->getFirst(); child; child = child->getNext()) {
        MenuEntry entry{"-", child->isEnabled() != 0, child->shown() != 0, 0, nullptr};
        if (child->isMemberOf(FXMETACLASS(FXMenuCaption)))
            entry.text = static_cast<FXMenuCaption*>(child)->getText().text();
        if (child->isMemberOf(FXMETACLASS(FXMenuCommand))) entry.id = child->getSelector();
        if (child->isMemberOf(FXMETACLASS(FXMenuCascade)))
            entry.pane = static_cast<FXMenuPane*>(static_cast<FXMenuCascade*>(child)->getMenu());
        entries.push_back(entry);
    }
    return entries;
}

class TreePageTest : public ::testing::Test {
protected:
    FakeMainFrame mainFrame;
    FXMainWindow* window = nullptr;
    RecordingFrame* frame = nullptr;

    void SetUp() override
    {
        // The window is 420 by 320 and moved to the screen's corner; ScreenPoint converts item
        // rows to root-window coordinates for xdotool.
        window = new FXMainWindow(TestApp(), "Tree page", NULL, NULL, DECOR_ALL, 0, 0, 420, 320);
        frame = new RecordingFrame(window, &mainFrame);
        frame->setLayoutHints(LAYOUT_FILL_X | LAYOUT_FILL_Y);
        window->create();
        window->show(PLACEMENT_DEFAULT);
        window->move(0, 0);
        FlushEvents();
    }
    void TearDown() override
    {
        // Resets the property editor, which is set through the class rather than this page, so a
        // lambda from PropertyCommandGoesThroughTheEditor that holds references to that test's
        // locals is not kept for later tests.
        CVEKFrame::SetPropertyEditor(NODE_PROPERTY_EDITOR());
        delete window;
        FlushEvents();
    }

    // root with the children a (with its child a1) and b; b has two disks.
    void BuildSmallTree()
    {
        // The folders /vms/root, /vms/a, /vms/a1 and /vms/b lie in the data file's folder /vms, so
        // their relative forms are single names such as b.
        frame->root = MakeNode(L"root", L"/vms/root");
        CVEKNode* a = AddChild(frame->root.get(), MakeNode(L"a", L"/vms/a"));
        AddChild(a, MakeNode(L"a1", L"/vms/a1"));
        AddChild(frame->root.get(),
                 MakeNode(L"b", L"/vms/b", {L"b.vmdk", L"/store/base.vmdk"}));
        frame->dataFilePath = L"/vms/tree.xml";
        // Builds the tree items from frame->root, then flushes events so the items are laid out
        // before tests look for them on screen.
        frame->BuildTree();
        FlushEvents();
    }

    VekTreeItem* ItemOf(const std::wstring& title)
    {
        // A depth-first walk in display order: it steps into the first child if there is one, else
        // climbs until an ancestor has a next sibling. It matches the node's title, not the item's
        // label, and returns null when no node carries the title.
        for (FXTreeItem* item = frame->View()->getFirstItem(); item;) {
            // Cast gives null for items that are not tree-page items, and those are passed over.
            VekTreeItem* vek = VekTreeItem::Cast(item);
            if (vek && vek->GetNode()->title == title) return vek;
            if (item->getFirst()) {
                item = item->getFirst();
                continue;
            }
            while (item && !item->getNext()) item = item->getParent();
            if (item) item = item->getNext();
        }
        return nullptr;
    }

    // The item's row on the screen: a point inside its label.
    void ScreenPoint(VekTreeItem* item, FXint* x, FXint* y)
    {
        CVEKView* view = frame->View();
        // Scrolls the item into view and lets the list settle before its rows are probed.
        view->makeItemVisible(item);
        FlushEvents();
        FXint row = -1;
        // Probes each pixel row at x 0 from the top until the item is hit, then takes the middle
        // of its row; x 60 lies inside the label.
        for (FXint wy = 0; wy < view->getHeight() && row < 0; ++wy)
            if (view->getItemAt(0, wy) == item) row = wy + view->getItemHeight(item) / 2;
        // The item must be found within the view's height; otherwise the test fails here.
        ASSERT_GE(row, 0);
        view->translateCoordinatesTo(*x, *y, TestApp()->getRootWindow(), 60, row);
    }

    // A real right click on item; inside the popup's modal loop, look(popup) runs and then
    // the popup closes (unless look closed it by choosing a command).
    void RightClick(VekTreeItem* item, std::function<void(FXWindow*)> look)
    {
        FXint x = 0, y = 0;
        ScreenPoint(item, &x, &y);
        bool looked = false;
        // The handler runs inside the popup's modal loop, once the page has opened the popup for
        // the click.
        AnswerModalWith([&](FXWindow* popup) {
            look(popup);
            looked = true;
            // Popping down ends the modal loop; a command chosen by look has already closed the
            // popup.
            if (popup->shown()) static_cast<FXPopup*>(popup)->popdown();
        });
        // xdotool moves the real pointer and clicks button 3, so the page receives a genuine X
        // right-button event.
        ASSERT_EQ(0, RunCommand("xdotool mousemove " + std::to_string(x) + " " +
                                std::to_string(y) + " click 3"));
        // Waits, up to a limit of 20, until look has run and the popup is hidden again.
        ASSERT_TRUE(RunEventsUntil([&] { return looked && !frame->Popup()->shown(); }, 20));
        FlushEvents();
    }

    // Chooses a command of the open popup as a click on it would.
    static void Choose(const MenuEntry& entry, FXWindow* popup, RecordingFrame* target)
    {
        // The popup goes down before the command is sent, and the popup is the command's sender.
        static_cast<FXPopup*>(popup)->popdown();
        target->handle(popup, FXSEL(SEL_COMMAND, entry.id), NULL);
    }
};

TEST_F(TreePageTest, BuildsItemsWithTheirIcons)
{
    BuildSmallTree();
    VekTreeItem* root = ItemOf(L"root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root, frame->GetFirstItem());
    // The root item is selected once the tree is built.
    EXPECT_TRUE(root->isSelected());
    // Node icons follow position: the root with children gets ICON_ROOT, a with a parent and a
    // child gets ICON_INNER, and the leaves a1 and b get ICON_LEAF.
    EXPECT_EQ(ICON_ROOT, root->iconIndex);
    EXPECT_EQ(ICON_INNER, ItemOf(L"a")->iconIndex);
    EXPECT_EQ(ICON_LEAF, ItemOf(L"a1")->iconIndex);
    EXPECT_EQ(ICON_LEAF, ItemOf(L"b")->iconIndex);
    // Both items that have children are expanded after the build.
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(ItemOf(L"a")->isExpanded());
    EXPECT_EQ(frame->root->children[1].get(), frame->GetItemNode(ItemOf(L"b")));
    EXPECT_EQ(ItemOf(L"a1"), frame->GetFirstChildItem(ItemOf(L"a")));
    EXPECT_EQ(ItemOf(L"b"), frame->GetNextSiblingItem(ItemOf(L"a")));
    EXPECT_EQ(root, frame->GetParentItem(ItemOf(L"b")));
    // The item's closed icon is the very pointer from the main frame's icon table.
    EXPECT_EQ(mainFrame.icons[ICON_LEAF], ItemOf(L"b")->getClosedIcon());

    // Overlays 1 to 3 go on three items; only b's value is read back, and the others are there for
    // the screenshot.
    frame->SetItemOverlay(ItemOf(L"a1"), 1);
    frame->SetItemOverlay(ItemOf(L"b"), 3);
    frame->SetItemOverlay(root, 2);
    EXPECT_EQ(3, ItemOf(L"b")->overlay);
    FlushEvents();
    EXPECT_NE("", SaveScreenshot("tree_page_icons"));
}

TEST_F(TreePageTest, IconsFollowAddRemoveAndCopy)
{
    frame->root = MakeNode(L"root");
    frame->BuildTree();
    VekTreeItem* root = ItemOf(L"root");
    EXPECT_EQ(ICON_LEAF, root->iconIndex);   // a root without children

    CVEKNode* a = AddChild(frame->root.get(), MakeNode(L"a"));
    // AddChild links the node into the model before AddItem shows it; gaining a first child
    // changes the parent's icon from leaf to root.
    VekTreeItem* aItem = frame->AddItem(root, a, L"a");
    EXPECT_EQ(ICON_ROOT, root->iconIndex);
    EXPECT_EQ(ICON_LEAF, aItem->iconIndex);
    EXPECT_EQ(a, aItem->GetNode());

    CVEKNode* a1 = AddChild(a, MakeNode(L"a1"));
    VekTreeItem* a1Item = frame->AddItem(aItem, a1, L"a1");
    // a gains a child while having a parent, so it turns inner.
    EXPECT_EQ(ICON_INNER, aItem->iconIndex);
    frame->SetItemOverlay(a1Item, 2);

    // Copies: of a leaf beside it, and of an inner node with its subtree right after it.
    frame->SetItemOverlay(aItem, 1);
    // CopyItem(source, parent, after): the copy of a goes under root right after a. The copy
    // starts without a's overlay 1, while its copied child keeps overlay 2 and carries the same
    // node a1.
    VekTreeItem* copy = frame->CopyItem(aItem, root, aItem);
    EXPECT_EQ(ICON_INNER, copy->iconIndex);
    EXPECT_EQ(0, copy->overlay);
    EXPECT_EQ(copy, aItem->getNext());
    ASSERT_TRUE(frame->GetFirstChildItem(copy));
    EXPECT_EQ(2, frame->GetFirstChildItem(copy)->overlay);   // children keep theirs
    EXPECT_EQ(ICON_LEAF, frame->GetFirstChildItem(copy)->iconIndex);
    EXPECT_EQ(a1, frame->GetFirstChildItem(copy)->GetNode());

    // A copy under a leaf turns the leaf into an inner node.
    VekTreeItem* underLeaf = frame->CopyItem(a1Item, frame->GetFirstChildItem(copy), nullptr);
    // The copy of a1 goes under the copied a1 item, a leaf, with no item to follow, so that copied
    // item turns inner.
    EXPECT_EQ(ICON_LEAF, underLeaf->iconIndex);
    EXPECT_EQ(ICON_INNER, frame->GetFirstChildItem(copy)->iconIndex);

    // A copy at the top level with children is a root.
    VekTreeItem* top = frame->CopyItem(aItem, nullptr, nullptr);
    // A top-level copy of a, which has children, gets the root icon even though it has no parent.
    EXPECT_EQ(ICON_ROOT, top->iconIndex);
    FlushEvents();
    SaveScreenshot("tree_page_copies");
    // The top-level copy is removed again, so only root's subtree remains.
    frame->RemoveItem(top);

    // Removing one of two children keeps the root's icon; removing the last makes it a leaf.
    frame->RemoveItem(copy);
    EXPECT_EQ(ICON_ROOT, root->iconIndex);
    frame->RemoveItem(a1Item);
    // Removing a's only child makes a a leaf even though it has a parent.
    EXPECT_EQ(ICON_LEAF, aItem->iconIndex);
    frame->RemoveItem(aItem);
    EXPECT_EQ(ICON_LEAF, root->iconIndex);
    EXPECT_EQ(nullptr, root->getFirst());
}

// The expected enable flags of the popup for one node of the small tree; tools means the last
// separator and the tool cascade are shown.
struct PopupCase {
    const char* what;
    const wchar_t* node;
    bool deleteEnabled, mergeEnabled, playerEnabled, secondEnabled, reloadEnabled, tools;
};

TEST_F(TreePageTest, PopupEnablesReadFromTheMenu)
{
    BuildSmallTree();
    mainFrame.vmware.VMwarePlayer = L"/usr/bin/vmplayer";
    mainFrame.vmware.secondExecute = L"/usr/bin/second";
    mainFrame.vmware.secondExecuteName = L"Open in the second program";
    mainFrame.tools.hardDiskExecute1Path = L"/usr/bin/disk-tool";
    // The player, the second program and tool 1 are all set, so the enables depend only on the
    // node: a has a child, so it can neither run the player nor reload, and only b has disks for
    // the tool cascade.
    const PopupCase cases[] = {
        // The root has two children: it cannot be deleted.
        {"root", L"root", false, false, false, false, false, false},
        {"inner node, only child of nothing", L"a", true, false, false, false, false, false},
        {"leaf, only child", L"a1", true, true, true, true, true, false},
        {"leaf with disks beside a sibling", L"b", true, false, true, true, true, true},
    };
    for (const PopupCase& c : cases) {
        std::vector<MenuEntry> menu;
        // The menu is read while it is open, since the tool cascade has no pane once the popup has
        // closed.
        RightClick(ItemOf(c.node), [&](FXWindow* popup) { menu = ReadMenu(popup); });
        // The right click makes the clicked item current before the popup shows.
        EXPECT_EQ(ItemOf(c.node), frame->GetCurrentItem()) << c.what;
        ASSERT_EQ(14u, menu.size()) << c.what;
        // Message ids of the captions at positions 0 to 12; -1 marks positions whose text is not
        // compared with the table, and position 6 carries the second program's configured name
        // instead.
        const int texts[] = {65, 66, 67, 68, -1, 69, -1, -1, 71, 72, 73, 74, -1};
        for (std::size_t i = 0; i < 13; ++i)
            if (texts[i] >= 0) {
                // stripHotKey removes the hot-key marker from the message, leaving the text the
                // caption shows.
                EXPECT_EQ(stripHotKey(g_messageTable.GetMessage(texts[i])).text(), menu[i].text) << i;
            }
        // Positions 0, 1, 8, 10 and 11 are enabled for each node in the table.
        EXPECT_TRUE(menu[0].enabled && menu[1].enabled && menu[8].enabled) << c.what;
        EXPECT_TRUE(menu[10].enabled && menu[11].enabled) << c.what;
        EXPECT_EQ(c.deleteEnabled, menu[2].enabled) << c.what;
        EXPECT_EQ(c.mergeEnabled, menu[3].enabled) << c.what;
        EXPECT_EQ(c.playerEnabled, menu[5].enabled) << c.what;
        EXPECT_EQ(c.secondEnabled, menu[6].enabled) << c.what;
        EXPECT_EQ("Open in the second program", menu[6].text) << c.what;
        EXPECT_EQ(c.reloadEnabled, menu[9].enabled) << c.what;
        EXPECT_EQ(c.tools, menu[12].shown) << c.what;
        EXPECT_EQ(c.tools, menu[13].shown) << c.what;
        // The last entry is the tool cascade, captioned "test".
        EXPECT_EQ("test", menu[13].text) << c.what;
    }
    // The tool panes live only while the popup is shown.
    EXPECT_EQ(nullptr, static_cast<FXMenuCascade*>(frame->Popup()->getLast())->getMenu());
}

TEST_F(TreePageTest, RightClickAwayFromItemsDoesNothing)
{
    BuildSmallTree();
    CVEKView* view = frame->View();
    VekTreeItem* before = frame->GetCurrentItem();
    FXint x = 0, y = 0;
    // A point 20 pixels above the view's bottom, below the last of the four rows; the assertion
    // checks that no item is there.
    view->translateCoordinatesTo(x, y, TestApp()->getRootWindow(), 60, view->getHeight() - 20);
    ASSERT_EQ(nullptr, view->getItemAt(60, view->getHeight() - 20));
    bool popped = false;
    AnswerModalWith([&](FXWindow* popup) {
        popped = true;
        static_cast<FXPopup*>(popup)->popdown();
    });
    ASSERT_EQ(0, RunCommand("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                            " click 3"));
    // Waits up to 1.5 for a popup that must not come; the current item must also stay as it was.
    RunEventsUntil([&] { return popped; }, 1.5);
    EXPECT_FALSE(popped);
    EXPECT_EQ(before, frame->GetCurrentItem());
}

TEST_F(TreePageTest, PopupScreenshotWithToolCascadeOpen)
{
    BuildSmallTree();
    mainFrame.vmware.VMwarePlayer = L"/usr/bin/vmplayer";
    mainFrame.tools.hardDiskExecute1Path = L"/usr/bin/disk-tool";
    mainFrame.tools.hardDiskExecute2Path = L"/usr/local/bin/other-tool";
    RightClick(ItemOf(L"b"), [&](FXWindow* popup) {
        EXPECT_EQ("", ReadMenu(popup)[6].text);   // no name set for the second program
        // Open the "test" cascade and the first disk's pane as the pointer would.
        FXWindow* cascade = popup->getLast();
        cascade->handle(cascade, FXSEL(SEL_COMMAND, FXWindow::ID_POST), NULL);
        // The cascade's pane exists only once it is posted, so it is fetched after the post.
        FXMenuPane* top = static_cast<FXMenuPane*>(static_cast<FXMenuCascade*>(cascade)->getMenu());
        FXWindow* disk = top->getFirst();
        disk->handle(disk, FXSEL(SEL_COMMAND, FXWindow::ID_POST), NULL);
        FXint until = 0;
        // Stops once the predicate has been asked 21 times or the limit of 2 is reached, which
        // gives the posted panes events to draw before the screenshot.
        RunEventsUntil([&] { return ++until > 20; }, 2);
        EXPECT_NE("", SaveScreenshot("tree_page_popup"));
    });
}

TEST_F(TreePageTest, ToolCommandsRunThroughTheMainFrame)
{
    // Three disks on the root, in folder /vms/root: relative d0.vmdk, relative sub/d1.vmdk and
    // absolute /abs/d2.vmdk.
    frame->root = MakeNode(L"root", L"/vms/root", {L"d0.vmdk", L"sub/d1.vmdk", L"/abs/d2.vmdk"});
    frame->BuildTree();
    FlushEvents();
    VekTreeItem* root = ItemOf(L"root");

    // Only tool 2: three disk cascades with one command each, ids 65, 66 and 67.
    mainFrame.tools.hardDiskExecute2Path = L"/t2";
    RightClick(root, [&](FXWindow* popup) {
        std::vector<MenuEntry> menu = ReadMenu(popup);
        ASSERT_TRUE(menu.back().pane);
        // The cascade's pane holds one entry per disk, captioned with the disk path as stored, not
        // resolved.
        std::vector<MenuEntry> disks = ReadMenu(menu.back().pane);
        ASSERT_EQ(3u, disks.size());
        EXPECT_EQ("d0.vmdk", disks[0].text);
        EXPECT_EQ("/abs/d2.vmdk", disks[2].text);
        for (std::size_t d = 0; d < 3; ++d) {
            std::vector<MenuEntry> tools = ReadMenu(disks[d].pane);
            ASSERT_EQ(1u, tools.size());
            EXPECT_EQ("/t2", tools[0].text);
            // With one tool, disk d gets id 65 + d.
            EXPECT_EQ(65u + d, tools[0].id);
        }
        // Choosing the second disk's command runs /t2 on sub/d1.vmdk joined to /vms/root.
        Choose(ReadMenu(disks[1].pane)[0], popup, frame);
    });
    ASSERT_EQ(1u, mainFrame.executed.size());
    EXPECT_EQ(L"/t2", mainFrame.executed[0].program);
    EXPECT_EQ(L"/vms/root/sub/d1.vmdk", mainFrame.executed[0].argument);

    // Both tools: id 68 is tool 2 on the second disk; an absolute disk passes unchanged.
    mainFrame.tools.hardDiskExecute1Path = L"/t1";
    RightClick(root, [&](FXWindow* popup) {
        std::vector<MenuEntry> disks = ReadMenu(ReadMenu(popup).back().pane);
        std::vector<MenuEntry> second = ReadMenu(disks[1].pane);
        ASSERT_EQ(2u, second.size());
        // With two tools the second disk's commands are 65 + 1 * 2 + 0 = 67 and 68.
        EXPECT_EQ(67u, second[0].id);
        EXPECT_EQ(68u, second[1].id);
        Choose(second[1], popup, frame);
    });
    // Sent straight to the page without a popup: 69 - 65 = 4 gives disk 4 / 2 = 2 and tool 0.
    frame->handle(frame, FXSEL(SEL_COMMAND, 69), NULL);   // tool 1 on the third disk
    ASSERT_EQ(3u, mainFrame.executed.size());
    EXPECT_EQ(L"/t2", mainFrame.executed[1].program);
    EXPECT_EQ(L"/vms/root/sub/d1.vmdk", mainFrame.executed[1].argument);
    EXPECT_EQ(L"/t1", mainFrame.executed[2].program);
    EXPECT_EQ(L"/abs/d2.vmdk", mainFrame.executed[2].argument);

    // Ids beyond the disks, and no tool at all, do nothing; without a tool the popup shows
    // neither the last separator nor the cascade.
    frame->handle(frame, FXSEL(SEL_COMMAND, 71), NULL);
    // The 71 just sent is 65 + 3 * 2, disk 3, past the three disks; with the tools then cleared,
    // 65 runs nothing either, so executed stays at three.
    mainFrame.tools = HARD_DISK_EXECUTE_OPTION();
    frame->handle(frame, FXSEL(SEL_COMMAND, 65), NULL);
    EXPECT_EQ(3u, mainFrame.executed.size());
    RightClick(root, [&](FXWindow* popup) {
        std::vector<MenuEntry> menu = ReadMenu(popup);
        EXPECT_FALSE(menu[12].shown);
        EXPECT_FALSE(menu[13].shown);
    });
}

TEST_F(TreePageTest, MoreToolCommandsThanIdsAreAllShown)
{
    std::vector<std::wstring> disks;
    // 300 disks and one tool: the popup gives them ids 65 to 364, more than the handled range
    // reaches.
    for (int i = 0; i < 300; ++i) disks.push_back(L"d" + std::to_wstring(i) + L".vmdk");
    frame->root = MakeNode(L"root", L"/vms/root", disks);
    frame->BuildTree();
    FlushEvents();
    mainFrame.tools.hardDiskExecute1Path = L"/t1";
    std::vector<FXSelector> ids;
    RightClick(ItemOf(L"root"), [&](FXWindow* popup) {
        // Collects the single command id of each disk pane, in disk order.
        for (const MenuEntry& disk : ReadMenu(ReadMenu(popup).back().pane))
            ids.push_back(ReadMenu(disk.pane).at(0).id);
    });
    ASSERT_EQ(300u, ids.size());
    EXPECT_EQ(65u, ids.front());
    EXPECT_EQ(364u, ids.back());
    frame->handle(frame, FXSEL(SEL_COMMAND, 321), NULL);   // the last id: disk 256
    frame->handle(frame, FXSEL(SEL_COMMAND, 322), NULL);   // beyond: nothing
    frame->handle(frame, FXSEL(SEL_COMMAND, 330), NULL);
    // Only id 321 ran: 321 - 65 = 256 selects d256.vmdk, while 322 and 330 lie past the range.
    ASSERT_EQ(1u, mainFrame.executed.size());
    EXPECT_EQ(L"/vms/root/d256.vmdk", mainFrame.executed[0].argument);
}

TEST_F(TreePageTest, CommandsReachTheirHooks)
{
    BuildSmallTree();
    // Makes the node current, then sends the command to the page as the menu would.
    auto command = [&](const wchar_t* node, FXSelector id) {
        frame->SetCurrentItem(ItemOf(node));
        frame->handle(frame, FXSEL(SEL_COMMAND, id), NULL);
    };
    command(L"a1", CVEKFrame::ID_CREATE_CHILD);
    command(L"a1", CVEKFrame::ID_CREATE_CHILD_ASK);
    command(L"root", CVEKFrame::ID_DELETE);   // two children: nothing
    command(L"a", CVEKFrame::ID_DELETE);
    command(L"b", CVEKFrame::ID_DELETE);
    command(L"b", CVEKFrame::ID_MERGE_INTO_PARENT);   // has a sibling: nothing
    command(L"a1", CVEKFrame::ID_MERGE_INTO_PARENT);
    command(L"a", CVEKFrame::ID_MERGE_INTO_PARENT);   // has a sibling: nothing
    // The root has no parent to merge into.
    command(L"root", CVEKFrame::ID_MERGE_INTO_PARENT);
    command(L"b", CVEKFrame::ID_EXECUTE_VMWARE_PLAYER);
    command(L"b", CVEKFrame::ID_EXECUTE_SECOND);
    command(L"b", CVEKFrame::ID_COPY_NODE);
    command(L"a", CVEKFrame::ID_COPY_NODE_ASK);
    // ID_LAST reaches no hook.
    command(L"b", CVEKFrame::ID_LAST);
    // Refused commands leave no entry, so the list holds only the nine hooks that ran, in order.
    const std::vector<std::string> expected = {
        "Create", "CreateAsk", "DeleteInner a", "DeleteLeaf b", "Merge a1",
        "Player b", "Second b", "Copy b", "CopyAsk a",
    };
    EXPECT_EQ(expected, frame->hooks);

    // The root with one child, and without any.
    frame->hooks.clear();
    // Both the item and the node are removed, so the view and the model agree on root's remaining
    // child.
    frame->RemoveItem(ItemOf(L"b"));
    frame->root->children.pop_back();
    command(L"root", CVEKFrame::ID_DELETE);
    frame->RemoveItem(ItemOf(L"a"));
    frame->root->children.clear();
    // The root with one child goes to DeleteRoot, and without any child to DeleteLeaf.
    command(L"root", CVEKFrame::ID_DELETE);
    EXPECT_EQ(std::vector<std::string>({"DeleteRoot root", "DeleteLeaf root"}), frame->hooks);
}

TEST_F(TreePageTest, ActivatingAnItemShowsItsExplanation)
{
    BuildSmallTree();
    // An ID_TREE command from the view carrying an item shows its explanation in the status bar
    // and asks for its screenshot; with null data neither happens.
    frame->handle(frame->View(), FXSEL(SEL_COMMAND, CVEKFrame::ID_TREE), ItemOf(L"b"));
    frame->handle(frame->View(), FXSEL(SEL_COMMAND, CVEKFrame::ID_TREE), NULL);
    EXPECT_EQ(std::vector<std::wstring>({L"about b"}), mainFrame.statusTexts);
    EXPECT_EQ(std::vector<std::string>({"ShowScreenShot"}), frame->hooks);
}

// A right click chooses its node as a left click does: the status bar shows the node's
// explanation and the preview its screenshot, already while the popup is open.
TEST_F(TreePageTest, RightClickShowsTheClickedNodesExplanation)
{
    BuildSmallTree();
    FXint x = 0, y = 0;
    ScreenPoint(ItemOf(L"a"), &x, &y);
    // A real left click on a first, which makes a current and puts its explanation in the status
    // bar.
    ASSERT_EQ(0, RunCommand("xdotool mousemove " + std::to_string(x) + " " +
                            std::to_string(y) + " click 1"));
    ASSERT_TRUE(RunEventsUntil([&] { return !mainFrame.statusTexts.empty(); }, 20));
    EXPECT_EQ(L"about a", mainFrame.statusTexts.back());
    EXPECT_EQ(ItemOf(L"a"), frame->GetCurrentItem());

    // The hooks are cleared so that only the right click's screenshot request is counted.
    frame->hooks.clear();
    std::wstring shownWithPopup;
    RightClick(ItemOf(L"b"), [&](FXWindow*) {
        // Read while the popup is still open.
        shownWithPopup = mainFrame.statusTexts.back();
    });
    EXPECT_EQ(L"about b", shownWithPopup);
    EXPECT_EQ(L"about b", mainFrame.statusTexts.back());
    EXPECT_EQ(ItemOf(L"b"), frame->GetCurrentItem());
    EXPECT_EQ(std::vector<std::string>({"ShowScreenShot"}), frame->hooks);
}

TEST_F(TreePageTest, ReloadRelabelsWhenTitlesFollowDisplayNames)
{
    BuildSmallTree();
    frame->SetCurrentItem(ItemOf(L"b"));
    // With the option left as constructed, the item's label follows the title the reload hook set.
    frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_RELOAD_DISKS), NULL);
    ASSERT_TRUE(ItemOf(L"reloaded b"));
    EXPECT_STREQ("reloaded b", ItemOf(L"reloaded b")->getText().text());
    // With setDisplayName off the label stays as it is, though the node's title changes again.
    mainFrame.vmware.setDisplayName = false;
    frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_RELOAD_DISKS), NULL);
    EXPECT_STREQ("reloaded b", frame->GetCurrentItem()->getText().text());
    EXPECT_EQ(L"reloaded reloaded b", frame->GetCurrentItem()->GetNode()->title);
}

TEST_F(TreePageTest, PlayerCommandUpdate)
{
    BuildSmallTree();
    FXMenuCommand* player = frame->PlayerCommand();
    auto update = [&](const wchar_t* node) {
        frame->SetCurrentItem(ItemOf(node));
        // SEL_UPDATE is sent with the player command as sender, and the page enables or disables
        // that sender.
        frame->handle(player, FXSEL(SEL_UPDATE, CVEKFrame::ID_EXECUTE_VMWARE_PLAYER), NULL);
        return player->isEnabled() != 0;
    };
    EXPECT_FALSE(update(L"b"));   // no player set
    mainFrame.vmware.VMwarePlayer = L"/p";
    EXPECT_TRUE(update(L"b"));
    EXPECT_FALSE(update(L"a"));   // has a child
}

TEST_F(TreePageTest, PropertyCommandGoesThroughTheEditor)
{
    BuildSmallTree();
    frame->SetCurrentItem(ItemOf(L"b"));
    // Without a property dialog the command does nothing.
    CVEKFrame::SetPropertyEditor(NODE_PROPERTY_EDITOR());
    frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_PROPERTY), NULL);
    EXPECT_TRUE(frame->hooks.empty());

    NODE_PROPERTY_VALUES seen;
    FXWindow* owner = nullptr;
    bool accept = false;
    // The editor receives the owner and the node's values and writes new ones; its return value
    // decides whether they are taken.
    CVEKFrame::SetPropertyEditor([&](FXWindow* o, NODE_PROPERTY_VALUES& values) {
        owner = o;
        seen = values;
        values.title = L"renamed";
        values.explanation = L"new\r\ntext";
        values.directoryAbsolute = true;
        return accept;
    });
    frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_PROPERTY), NULL);   // cancelled
    EXPECT_EQ(frame, owner);
    EXPECT_EQ(L"b", seen.title);
    // The data file's folder is /vms and b lies in /vms/b, so the relative form is just b.
    EXPECT_EQ(L"b", seen.relativeDirectory);
    EXPECT_TRUE(seen.relativeExists);
    // Cancelled: the node keeps its title, and nothing is saved or shown.
    EXPECT_EQ(L"b", frame->root->children[1]->title);
    EXPECT_TRUE(frame->hooks.empty());

    accept = true;
    frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_PROPERTY), NULL);
    CVEKNode* b = frame->root->children[1].get();
    EXPECT_EQ(L"renamed", b->title);
    EXPECT_TRUE(b->directoryAbsolute);
    EXPECT_STREQ("renamed", frame->GetCurrentItem()->getText().text());
    // Accepted: the title and path form reach the node, the item is relabelled, the new
    // explanation goes to the status bar, and the page saves once.
    EXPECT_EQ(std::vector<std::wstring>({L"new\r\ntext"}), mainFrame.statusTexts);
    EXPECT_EQ(std::vector<std::string>({"SaveData"}), frame->hooks);
}

TEST_F(TreePageTest, ToolTipShowsTheNodesTitle)
{
    BuildSmallTree();
    // TOOLTIP_PERMANENT keeps the tip up while the pointer stays, rather than hiding it after a
    // time.
    FXToolTip* tip = new FXToolTip(TestApp(), TOOLTIP_PERMANENT);
    tip->create();
    // The title changed since the label was made: the tip shows the title.
    frame->root->children[1]->title = L"b, renamed";
    FXint x = 0, y = 0;
    // ItemOf matches node titles, so the renamed title finds b's item.
    ScreenPoint(ItemOf(L"b, renamed") ? ItemOf(L"b, renamed") : ItemOf(L"b"), &x, &y);
    // The pointer moves to 5 pixels left of the point and then onto it, with --sync waiting for
    // the move, so the view gets a motion event over the item.
    ASSERT_EQ(0, RunCommand("xdotool mousemove " + std::to_string(x - 5) + " " +
                            std::to_string(y) + " mousemove --sync " + std::to_string(x) +
                            " " + std::to_string(y)));
    // The tip shows the node's current title, not the stale label.
    EXPECT_TRUE(RunEventsUntil([&] { return tip->shown() && tip->getText() == "b, renamed"; },
                               10));
    SaveScreenshot("tree_page_tip");
    delete tip;
}

// Reports 0, 5 and 10 out of 10 and counts each report the callback lets through; a refused report
// returns DISK_CANCELLED at once, and otherwise the worker returns 42.
int QuickWorker(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    int* reports = static_cast<int*>(parameter);
    for (u64 done = 0; done <= 10; done += 5) {
        if (!progress(done, 10, context)) return DISK_CANCELLED;
        ++*reports;
    }
    return 42;
}

TEST_F(TreePageTest, RunWithProgressReturnsTheWorkersResult)
{
    int reports = 0;
    // RunWithProgress hands back the worker's own result; three counted reports mean none was
    // refused.
    EXPECT_EQ(42, CVEKFrame::RunWithProgress(window, QuickWorker, &reports, "Copying", nullptr));
    EXPECT_EQ(3, reports);
}

TEST_F(TreePageTest, SelectDirectoryAnswersTheChosenFolder)
{
    TempDir temp;
    std::wstring chosen = L"unchanged";
    // A cancelled directory dialog returns false and leaves chosen alone.
    AnswerModalWith([](FXWindow* dialog) {
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_FALSE(frame->SelectDirectory(16, Utf8ToWide(temp.Path()), chosen));
    EXPECT_EQ(L"unchanged", chosen);

    AnswerModalWith([&](FXWindow* dialog) {
        // Accepted without a change, the dialog answers with the start folder; its title is
        // message 16 and it is 400 pixels wide.
        EXPECT_STREQ(g_messageTable.GetMessage(16).text(),
                     static_cast<FXTopWindow*>(dialog)->getTitle().text());
        EXPECT_EQ(400, dialog->getWidth());
        SaveScreenshot("tree_page_select_directory");
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_TRUE(frame->SelectDirectory(16, Utf8ToWide(temp.Path()), chosen));
    EXPECT_EQ(Utf8ToWide(temp.Path()), chosen);
}

TEST_F(TreePageTest, InputNewNameStartsFromTheOldName)
{
    std::wstring name = L"unchanged";
    AnswerModalWith([](FXWindow* dialog) {
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_FALSE(frame->InputNewName(L"old", name));
    EXPECT_EQ(L"unchanged", name);

    AnswerModalWith([](FXWindow* dialog) {
        // Gathers every text field in the dialog, depth first.
        std::vector<FXTextField*> fields;
        std::function<void(FXWindow*)> collect = [&](FXWindow* w) {
            for (FXWindow* c = w->getFirst(); c; c = c->getNext()) {
                if (c->isMemberOf(FXMETACLASS(FXTextField)))
                    fields.push_back(static_cast<FXTextField*>(c));
                collect(c);
            }
        };
        collect(dialog);
        // Two fields, both starting from the old name; the second is the one whose text comes
        // back.
        ASSERT_EQ(2u, fields.size());
        EXPECT_STREQ("old", fields[0]->getText().text());
        EXPECT_STREQ("old", fields[1]->getText().text());
        fields[1]->setText("new name");
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_TRUE(frame->InputNewName(L"old", name));
    EXPECT_EQ(L"new name", name);
}

}  // namespace
