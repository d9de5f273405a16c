// Copy node through the scripted UI: independent copies judged by qemu-img, SATA disks and
// machines without a hardware version, suspended machines, refused destinations and faults.
#include <gtest/gtest.h>

#include "tests/vmtree/vmware/node_test_tree.h"
#include "vmtree/vmware/node_operations.h"
#include "vmtree/vmware/node_texts.h"

namespace {

// One copy of a three-disk machine; the fields choose the folder spec, the node copied and the
// answer to the skip-unused question.
struct CopyCase {
    const char* name;
    bool virtualHw;
    bool suspended;
    unsigned skipAnswer;   // MESSAGE_RESULT_YES: only sectors in use
    bool ofChild;          // copy a child (with its own data) instead of the root
};

// Each case checks that the copy reads like its source, that no copied disk has a backing file,
// that user files are untouched and that the tree is not saved.
TEST(NodeCopy, CopiesReadLikeTheirSourcesWithoutParents)
{
    const CopyCase cases[] = {
        {"every sector", true, false, MESSAGE_RESULT_NO, false},
        {"sectors in use, no virtualHW.version", false, false, MESSAGE_RESULT_YES, false},
        {"suspended, asked to skip", true, true, MESSAGE_RESULT_YES, false},
        {"a child read through its chain", true, false, MESSAGE_RESULT_NO, true},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.virtualHwVersion = c.virtualHw;
        spec.suspended = c.suspended;
        NodeTestTree tree(spec);
        CVEKNode* source = tree.ui.root.get();
        // The child gets its own data, so its copy must read through the chain to the root: disks
        // 0 to 2 get patterns 0x50, 0x51 and 0x52, each 1 MiB (1 << 20) at offset 3 MiB (3 << 20).
        if (c.ofChild) {
            CreateChildNodeOperation(tree.ui, source, false);
            ASSERT_EQ(source->children.size(), 1u);
            source = source->children[0].get();
            for (size_t i = 0; i < 3; ++i)
                ASSERT_TRUE(QemuWritePattern(NodeTestTree::DiskPath(*source, i), 0x50 + int(i),
                                             3 << 20, 1 << 20));
        }
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        // The single queued answer is taken by the skip-unused question, the only text the copy is
        // expected to show.
        tree.ui.answers = {c.skipAnswer};
        tree.ui.shown.clear();
        // Saved so the last check shows the copy did not save the tree data.
        const int saves = tree.ui.saves;
        const auto before = tree.UserFiles();
        const auto contents = NodeTestTree::Contents(*source);

        EXPECT_EQ(CopyNodeOperation(tree.ui, source, false), 0);

        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        // The copy keeps the source's file names and differs only in its folder, so Contents of
        // this node reads the copied disks.
        CVEKNode copy = *source;
        copy.directory = tree.ui.folder;
        EXPECT_EQ(NodeTestTree::Contents(copy), contents);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(copy, i)), "");
        auto after = tree.UserFiles();
        for (const auto& file : before)
            EXPECT_EQ(after[file.first], file.second) << file.first;
        EXPECT_TRUE(PathExists(tree.Folder("copy/") + NodeTestTree::Narrow(source->vmxFile)));
        // The state file is copied only when the source is suspended.
        EXPECT_EQ(PathExists(tree.Folder("copy/vm-1.vmss")), c.suspended);
        EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
        EXPECT_EQ(tree.ui.saves, saves);
    }
}

TEST(NodeCopy, OwnFolderAsksEveryName)
{
    NodeTestTree tree(ThreeDiskSpec());
    // NO answers the skip-unused question (every sector) and YES accepts copying into the same
    // folder; names gives a new name for the vmx, the three disks and the nvram, in that order.
    tree.ui.answers = {MESSAGE_RESULT_NO, MESSAGE_RESULT_YES};
    tree.ui.names = {L"copy.vmx", L"c1.vmdk", L"c2.vmdk", L"c3.vmdk", L"copy.nvram"};
    const auto contents = NodeTestTree::Contents(*tree.ui.root);
    EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
    EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_COPY_SAME_FOLDER}));
    CVEKNode copy = *tree.ui.root;
    // The copy's disks under their new names must read like the originals.
    copy.hardDisks = {L"c1.vmdk", L"c2.vmdk", L"c3.vmdk"};
    EXPECT_EQ(NodeTestTree::Contents(copy), contents);
    // The nvram is copied under its new name with its bytes.
    EXPECT_EQ(ReadFileText(tree.Folder("root/copy.nvram")), "nvram bytes");
}

// The copy of a folder given by another spelling of the node's own folder is the same
// folder: its names are asked, and a kept name is refused before anything is written.
TEST(NodeCopy, OwnFolderByAnotherSpellingRefusesKeptNames)
{
    NodeTestTree tree(ThreeDiskSpec());
    // A relative link to root, which is a second spelling of the node's folder.
    ASSERT_EQ(RunCommand("ln -s root " + ShellQuote(tree.Folder("link"))), 0);
    for (const std::string& spelling : {std::string("/root/../root/"), std::string("/link")}) {
        SCOPED_TRACE(spelling);
        tree.ui.folder = NodeTestTree::Wide(tree.dir.Path() + spelling);
        tree.ui.answers = {MESSAGE_RESULT_NO, MESSAGE_RESULT_YES};
        // The original names are kept, so every destination is taken; the -1 result and the
        // unchanged file set show the copy stopped before writing anything.
        tree.ui.names = {L"vm.vmx", L"disk1.vmdk", L"disk2.vmdk", L"disk3.vmdk", L"vm.nvram"};
        tree.ui.shown.clear();
        const auto before = tree.AllFiles();
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), -1);
        EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_COPY_SAME_FOLDER,
                                                     TEXT_DESTINATION_TAKEN}));
        EXPECT_EQ(tree.AllFiles(), before);
    }
}

// A cancelled disk copy keeps what was copied and shows nothing; the source is untouched.
TEST(NodeCopy, CancelKeepsSourceFiles)
{
    // A cancel at report 1, 3 or 40 lands early in the first disk or later in the copy.
    for (int report : {1, 3, 40}) {
        SCOPED_TRACE(report);
        NodeTestTree tree(ThreeDiskSpec());
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.cancelAtReport = report;
        const auto before = FolderDigests(tree.Folder("root"));
        // 1 is the result for a cancelled copy, distinct from 0 for success and -1 for failure in
        // the other tests.
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 1);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        EXPECT_EQ(FolderDigests(tree.Folder("root")), before);
    }
}

}  // namespace
