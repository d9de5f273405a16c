// The node operations through the VMware tree page in a window: each command picked from
// the real popup menu, the folder dialog answered, the progress dialog run, boxes answered
// by a presenter; the tree list, the tree data file and the disks checked afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"
#include "tests/xsupport/recording_main_frame.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/vmware/vmware_frame.h"

namespace {

// Loads the message texts once before any test runs; a failed load fails the setup.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

std::string DiskOf(const CVEKNode& node, size_t index)
{
    // Path of disk index in the node's folder, in UTF-8 for the file helpers.
    return WideToUtf8(node.directory + L"/" + node.hardDisks[index]);
}

// Builds a machine folder with two disks of different formats on different buses, a root node for
// it, and the page in a recording main frame. It also installs a presenter that records each
// message box.
class NodeOperationsPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        VmFolderSpec spec;
        spec.disks = {{"system.vmdk", "monolithicSparse", "scsi0:0", 0x31},
                      {"data.vmdk", "twoGbMaxExtentSparse", "sata0:0", 0x32}};
        BuildVmFolder(dir.File("root"), spec);
        root.reset(new CVEKNode);
        root->title = L"Root machine";
        root->directory = Wide(dir.File("root"));
        root->vmxFile = L"vm.vmx";
        root->hardDisks = {L"system.vmdk", L"data.vmdk"};
        // Records every box's text and answers from the front of the queue, or YES once the queue
        // is empty; the earlier presenter is kept for TearDown.
        previous = COutputMessage::SetPresenter([this](const MESSAGE_BOX_REQUEST& request) {
            boxes.push_back(request.text.text());
            if (answers.empty())
                return FXuint(MBOX_CLICKED_YES);
            FXuint answer = answers.front();
            answers.pop_front();
            return answer;
        });
        main.reset(new RecordingMainFrame(TestApp()));
        page = new CVMwareFrame(main->PageParent(), nullptr, main.get());
        // The root and the data file path are set before BuildTree, and the window is shown and
        // events are flushed, so the items are laid out before any test clicks them.
        page->root = root;
        page->dataFilePath = Wide(dir.File("tree.vek"));
        page->BuildTree();
        main->Show();
        FlushEvents();
    }

    void TearDown() override
    {
        main.reset();
        COutputMessage::SetPresenter(previous);
    }

    FXTreeList* View() const
    {
        // The tree list is expected as the first child of the page's first child; the dynamic_cast
        // gives null if the layout differs.
        FXWindow* inner = page->getFirst();
        return inner ? dynamic_cast<FXTreeList*>(inner->getFirst()) : nullptr;
    }

    VekTreeItem* ItemOf(const CVEKNode* node, VekTreeItem* from = nullptr) const
    {
        // A depth-first search over siblings and their children, matching on the node pointer; it
        // returns the first match or null.
        for (VekTreeItem* item = from ? from : page->GetFirstItem(); item;
             item = page->GetNextSiblingItem(item)) {
            if (page->GetItemNode(item) == node)
                return item;
            if (VekTreeItem* found = ItemOf(node, page->GetFirstChildItem(item)))
                return found;
        }
        return nullptr;
    }

    // Opens the popup on the item with a right-button release on it, and picks the command
    // with id out of it; the command then runs from the test (its modal questions answered
    // by what the test queued), as it would once the popup is gone.
    void RunFromPopup(const CVEKNode* node, FXSelector id, const std::string& folder = "")
    {
        VekTreeItem* item = ItemOf(node);
        ASSERT_NE(item, nullptr);
        FXTreeList* list = View();
        // Items added by an operation are placed at the next layout.
        list->layout();
        FlushEvents();
        FXint x = -1;
        FXint y = -1;
        // Scans rows, then columns, for the first pixel where the item is found and hitItem
        // returns 2; the click goes 2 pixels right of it, at the item's middle row.
        for (FXint row = 0; row < list->getHeight() && x < 0; ++row)
            for (FXint column = 0; column < list->getWidth() && x < 0; ++column)
                if (list->getItemAt(column, row) == item && list->hitItem(item, column, row) == 2) {
                    x = column + 2;
                    y = row + list->getItemHeight(item) / 2;
                }
        ASSERT_GE(x, 0) << "item not on screen";
        FXMenuCommand* picked = nullptr;
        // Queued before the click because the popup runs modally inside handle. Only an enabled
        // command with this id is picked; otherwise picked stays null and the assertion below
        // fails.
        AnswerModalWith([&picked, id](FXWindow* popup) {
            for (FXWindow* child = popup->getFirst(); child; child = child->getNext()) {
                FXMenuCommand* command = dynamic_cast<FXMenuCommand*>(child);
                if (command && command->getSelector() == id && command->isEnabled())
                    picked = command;
            }
            popup->handle(popup, FXSEL(SEL_COMMAND, FXWindow::ID_UNPOST), NULL);
        });
        FXEvent event;
        event.type = SEL_RIGHTBUTTONRELEASE;
        event.click_button = RIGHTBUTTON;
        event.win_x = x;
        event.win_y = y;
        // The popup needs root-window coordinates as well as the list's own.
        list->translateCoordinatesTo(event.root_x, event.root_y, TestApp()->getRootWindow(), x, y);
        list->handle(list, FXSEL(SEL_RIGHTBUTTONRELEASE, 0), &event);
        FlushEvents();
        ASSERT_NE(picked, nullptr) << "command " << id << " not offered";
        // Queued before the command runs, because the command opens the folder dialog modally.
        if (!folder.empty())
            AnswerFolder(folder);
        // The command goes straight to its target once the popup has closed.
        picked->getTarget()->tryHandle(picked, FXSEL(SEL_COMMAND, id), (void*)1);
        FlushEvents();
    }

    // The folder dialog, answered with folder.
    void AnswerFolder(const std::string& folder)
    {
        // Fails the test if the modal is not a folder dialog; otherwise it sets the folder and
        // accepts.
        AnswerModalWith([folder](FXWindow* modal) {
            FXDirDialog* dialog = dynamic_cast<FXDirDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(folder.c_str());
            dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
        });
    }

    CVEKNode* CreateChildFromPopup()
    {
        // The child is placed in the root's own folder; the last child is the new one, or null if
        // none was made.
        RunFromPopup(root.get(), CVEKFrame::ID_CREATE_CHILD, dir.File("root"));
        return root->children.empty() ? nullptr : root->children.back().get();
    }

    // Evaluates an XPath query against the saved tree data file.
    std::string TreeFile(const std::string& xpath) { return XPath(dir.File("tree.vek"), xpath); }

    TempDir dir;
    // Shared with the page, which holds the same pointer once SetUp has run.
    boost::shared_ptr<CVEKNode> root;
    std::unique_ptr<RecordingMainFrame> main;
    CVMwareFrame* page = nullptr;
    MESSAGE_PRESENTER previous;
    std::vector<std::string> boxes;
    std::deque<FXuint> answers;
};

TEST_F(NodeOperationsPage, CreateChildFromThePopup)
{
    CVEKNode* child = CreateChildFromPopup();
    ASSERT_NE(child, nullptr);
    VekTreeItem* item = ItemOf(child);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(page->GetParentItem(item), ItemOf(root.get()));
    // The child's second disk is unwritten, so reading it through its parent gives the root's
    // data.
    EXPECT_EQ(RawDigest(DiskOf(*child, 1)), RawDigest(DiskOf(*root, 1)));
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "2");
    EXPECT_TRUE(boxes.empty());
    main->SaveWindowScreenshot("node_operations_created_child");
}

TEST_F(NodeOperationsPage, CopyNodeFromThePopup)
{
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("copy"))), 0);
    // The one box is the skip-unused question, and NO copies every sector.
    answers = {MBOX_CLICKED_NO};   // every sector
    RunFromPopup(root.get(), CVEKFrame::ID_COPY_NODE, dir.File("copy"));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(RawDigest(dir.File("copy/data.vmdk")), RawDigest(DiskOf(*root, 1)));
    EXPECT_EQ(QemuBackingFile(dir.File("copy/data.vmdk")), "");
    // A copy adds no node to the tree.
    EXPECT_TRUE(root->children.empty());
}

TEST_F(NodeOperationsPage, MergeFromThePopup)
{
    CVEKNode* child = CreateChildFromPopup();
    ASSERT_NE(child, nullptr);
    // Writes 0x77 into 1 MiB of the child's first disk at 3 MiB; the merged digest is what the
    // child reads through its chain, and after the merge the root's disk must match it.
    ASSERT_TRUE(QemuWritePattern(DiskOf(*child, 0), 0x77, 3 << 20, 1 << 20));
    const std::string merged = RawDigest(DiskOf(*child, 0));
    RunFromPopup(child, CVEKFrame::ID_MERGE_INTO_PARENT);
    // The merge ends later than the command, so events are pumped until the child is removed.
    ASSERT_TRUE(RunEventsUntil([&] { return root->children.empty(); }));
    EXPECT_EQ(RawDigest(DiskOf(*root, 0)), merged);
    EXPECT_EQ(page->GetFirstChildItem(ItemOf(root.get())), nullptr);
    EXPECT_EQ(page->GetCurrentItem(), ItemOf(root.get()));
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "1");
    EXPECT_TRUE(LeftoverTemporaries(dir.Path()).empty());
}

TEST_F(NodeOperationsPage, DeleteLeafFromThePopup)
{
    CVEKNode* child = CreateChildFromPopup();
    ASSERT_NE(child, nullptr);
    // The path is taken before the delete so the removal of the file can be checked afterwards.
    const std::string vmx = WideToUtf8(child->directory + L"/" + child->vmxFile);
    ASSERT_TRUE(PathExists(vmx));
    RunFromPopup(child, CVEKFrame::ID_DELETE);
    EXPECT_TRUE(root->children.empty());
    EXPECT_FALSE(PathExists(vmx));
    EXPECT_EQ(page->GetFirstChildItem(ItemOf(root.get())), nullptr);
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "1");
}

TEST_F(NodeOperationsPage, DeleteRootFromThePopup)
{
    CVEKNode* child = CreateChildFromPopup();
    ASSERT_NE(child, nullptr);
    const std::string contents = RawDigest(DiskOf(*child, 1));
    // Deleting a root that has one child makes that child the new root: its disk keeps its
    // contents, loses its backing file, and leaves one node in the tree file.
    RunFromPopup(root.get(), CVEKFrame::ID_DELETE);
    ASSERT_TRUE(RunEventsUntil([&] { return page->root.get() == child; }));
    EXPECT_EQ(page->GetItemNode(page->GetFirstItem()), child);
    EXPECT_EQ(page->GetNextSiblingItem(page->GetFirstItem()), nullptr);
    EXPECT_EQ(RawDigest(DiskOf(*child, 1)), contents);
    EXPECT_EQ(QemuBackingFile(DiskOf(*child, 1)), "");
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "1");
    main->SaveWindowScreenshot("node_operations_new_root");
}

}  // namespace
