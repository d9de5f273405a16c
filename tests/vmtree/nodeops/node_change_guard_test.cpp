// Changes cut short on one computer, looked at from another (another state folder, without
// the change's record): every operation whose disks such a change has half switched, or that
// would remove a file a half-switched disk hangs from, is refused before any work, naming a
// file of the change; a copy of such a node too. And a merge whose node disk is relinked
// while it runs is refused before its commit, naming that disk.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/support/temp_dir.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/cut_after_swap.h"
#include "tests/vmtree/nodeops/killed_merge.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/refused_operations.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

// Root > A (and, with grandchild, A > C2), each with data of its own, saved; the changes
// are computer A's, its state folder the tree's own.
struct SavedTree {
    TempDir states;
    ScopedStateHome onA{states.File("a")};
    RootAndChild family;
    CVEKNode* c2 = nullptr;
    explicit SavedTree(bool grandchild)
    {
        if (grandchild && family.a != nullptr)
            c2 = AddChildNode(family.tree, family.a, 0x52);
        family.tree.ui.shown.clear();
        EXPECT_TRUE(family.tree.ui.SaveData());
    }
    std::string Folder() const { return family.tree.dir.Path(); }
    std::string DataFile() const { return Folder() + "/tree.vek"; }
    // Computer B's state folder.
    std::string OtherState() const { return states.File("b"); }
};

// The copy of node into an empty folder of its own, every sector, the same names: refused
// with a box naming one of changeFiles, and nothing made.
void ExpectCopyRefused(LoadedTree& tree, CVEKNode* node,
                       const std::vector<std::string>& changeFiles)
{
    TempDir destination;
    tree.ui.shown.clear();
    tree.ui.answers = {MESSAGE_RESULT_NO};
    tree.ui.folder = NodeTestTree::Wide(destination.Path());
    EXPECT_NE(CopyNodeOperation(tree.ui, node, false), 0);
    ExpectRefusedNamingOneOf(tree.ui, changeFiles);
    EXPECT_TRUE(NodeTestTree::FileNames(destination.Path()).empty()) << "no copy made";
}

// Full paths of the change files below folder.
std::vector<std::string> ChangeFilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::string& file : LeftoverTemporaries(folder))
        files.push_back(folder + file.substr(1));
    return files;
}

// The disk a disk's link names, normalised; empty when it has none.
std::string ParentOf(const std::string& disk)
{
    std::wstring parent;
    std::wstring normal;
    if (GetParentDiskPath(NodeTestTree::Wide(disk), parent) != 0 ||
        !NormalizePath(parent, normal))
        return std::string();
    return NodeTestTree::Narrow(normal);
}

// A's delete of the inner node C1, cut right after C2's first disk took C1's data and now
// hangs from the root's disk, C2's second disk still hanging from C1's. On B, the delete of
// the root would remove the file C2's first disk hangs from: refused, naming a file of A's
// change; so is a copy of C2 (the root's own disks are whole). Nothing is touched, C2 reads as
// before. With the
// change's files taken away, the root's delete is still refused, naming C2's disk.
TEST(NodeChangeGuard, DeleteOfADiskAHalfSwitchedChildHangsFromIsRefused)
{
    SavedTree generations(true);
    ASSERT_NE(generations.c2, nullptr);
    const std::string folder = generations.Folder();
    const std::wstring c1Title = generations.family.a->title;
    const std::wstring c2Title = generations.c2->title;
    const auto c2Before = NodeTestTree::Contents(*generations.c2);
    CutAfterFirstSwap(generations.DataFile(), [&](LoadedTree& tree) {
        DeleteInnerNodeOperation(tree.ui, tree.Find(c1Title));
    });
    const std::vector<std::string> changeFiles = ChangeFilesBelow(folder);
    ASSERT_FALSE(changeFiles.empty());

    ScopedStateHome onB(generations.OtherState());
    LoadedTree b(generations.DataFile());
    EXPECT_TRUE(LookAtTreeRecords(b.ui));
    EXPECT_TRUE(b.ui.Texts().empty()) << "A's record is not here";
    CVEKNode* root = b.ui.root.get();
    CVEKNode* c2 = b.Find(c2Title);
    ASSERT_NE(c2, nullptr);
    const std::string rootDisk = NodeTestTree::DiskPath(*root, 0);
    const std::string c2Disk = NodeTestTree::DiskPath(*c2, 0);
    ASSERT_EQ(ParentOf(c2Disk), rootDisk) << "C2's first disk was switched";
    ASSERT_NE(ParentOf(NodeTestTree::DiskPath(*c2, 1)), NodeTestTree::DiskPath(*root, 1))
        << "C2's second disk was not";
    const auto files = FolderState(folder);

    DeleteRootNodeOperation(b.ui);
    ExpectRefusedNamingOneOf(b.ui, changeFiles);
    EXPECT_EQ(FolderState(folder), files) << "the root's files and the tree file are kept";
    EXPECT_EQ(NodeTestTree::Contents(*c2), c2Before);
    ExpectCopyRefused(b, c2, changeFiles);
    EXPECT_EQ(FolderState(folder), files);
    {
        // The root's own disks are untouched by A's change: its copy reads like them.
        TempDir destination;
        b.ui.shown.clear();
        b.ui.answers = {MESSAGE_RESULT_NO};
        b.ui.folder = NodeTestTree::Wide(destination.Path());
        EXPECT_EQ(CopyNodeOperation(b.ui, root, false), 0);
        CVEKNode copy = *root;
        copy.directory = b.ui.folder;
        EXPECT_TRUE(NodeTestTree::ReadsLike(*root, copy));
        EXPECT_EQ(FolderState(folder), files);
    }

    // Taken away, the change's files no longer say so, but C2's first disk still hangs from
    // the root's.
    for (const std::string& file : changeFiles)
        ASSERT_EQ(unlink(file.c_str()), 0) << file;
    const auto without = FolderState(folder);
    b.ui.shown.clear();
    DeleteRootNodeOperation(b.ui);
    ASSERT_EQ(b.ui.Texts(), std::vector<int>{TEXT_DISK_HANGS_FROM_CHANGED});
    EXPECT_EQ(NodeTestTree::Narrow(b.ui.shown[0].argument), c2Disk);
    EXPECT_EQ(NodeTestTree::Narrow(b.ui.shown[0].argument1), rootDisk);
    EXPECT_EQ(FolderState(folder), without);
    EXPECT_EQ(NodeTestTree::Contents(*c2), c2Before);
    EXPECT_EQ(b.ui.root.get(), root);
}

// A's merge of A into the root, cut after its first disk swap: on B, a copy of A or of the
// root would read one disk merged and the other not, a machine that never was. Both are
// refused before any work, naming a file of A's change; nothing is made or touched.
TEST(NodeChangeGuard, CopyOfADiskAMergeHalfSwitchedIsRefused)
{
    SavedTree saved(false);
    ASSERT_NE(saved.family.a, nullptr);
    const std::string folder = saved.Folder();
    const std::wstring aTitle = saved.family.a->title;
    CutAfterFirstSwap(saved.DataFile(), [&](LoadedTree& tree) {
        MergeIntoParentOperation(tree.ui, tree.Find(aTitle));
    });
    const std::vector<std::string> changeFiles = ChangeFilesBelow(folder);
    ASSERT_FALSE(changeFiles.empty());
    const auto files = FolderState(folder);

    ScopedStateHome onB(saved.OtherState());
    LoadedTree b(saved.DataFile());
    EXPECT_TRUE(LookAtTreeRecords(b.ui));
    ASSERT_NE(b.Find(aTitle), nullptr);
    ExpectCopyRefused(b, b.Find(aTitle), changeFiles);
    ExpectCopyRefused(b, b.ui.root.get(), changeFiles);
    EXPECT_EQ(FolderState(folder), files);
}

// The node's second disk hangs from a new disk beside it from now on (as another run may
// have relinked it).
void RelinkSecondDisk(const CVEKNode& node)
{
    const std::string disk = NodeTestTree::DiskPath(node, 1);
    const std::string folder = disk.substr(0, disk.rfind('/'));
    ASSERT_EQ(RunCommand("cd " + ShellQuote(folder) +
                         " && qemu-img create -q -f vmdk extra.vmdk 4M && sed -i "
                         "'s/parentFileNameHint=\"[^\"]*\"/parentFileNameHint=\"extra.vmdk\"/' " +
                         ShellQuote(disk) + " && grep -q 'Hint=\"extra' " + ShellQuote(disk)),
              0);
}

// The merge of the root's child, its second disk relinked while the merge's question is open
// (atQuestion) or once its first disk is merged: refused before its commit, naming that disk;
// what it had prepared is gone, its record too, and the node stays with every file as it was.
void ExpectMergeRefusedWhenRelinked(bool atQuestion)
{
    SavedTree saved(false);
    RootAndChild& family = saved.family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    const std::string folder = saved.Folder();
    const auto rootBefore = NodeTestTree::Contents(*ui.root);
    std::map<std::string, std::string> relinked;
    auto relink = [&] {
        if (!relinked.empty())
            return;
        RelinkSecondDisk(*family.a);
        // What the merge had made by then is its own to take away.
        relinked = FolderState(folder);
        for (auto file = relinked.begin(); file != relinked.end();)
            file = file->first.find("_VEK_TEMP") != std::string::npos ? relinked.erase(file)
                                                                      : std::next(file);
    };
    if (atQuestion)
        ui.onMessage = [&](int text) {
            if (text == TEXT_ASK_MERGE)
                relink();
        };
    else
        ui.afterWorker = relink;
    MergeIntoParentOperation(ui, family.a);
    ASSERT_FALSE(relinked.empty()) << "the disk was relinked";
    ASSERT_EQ(ui.Texts(), (std::vector<int>{TEXT_ASK_MERGE, TEXT_DISK_NOT_MERGEABLE}));
    EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), NodeTestTree::DiskPath(*family.a, 1));
    EXPECT_EQ(FolderState(folder), relinked) << "no file changed";
    ASSERT_EQ(ui.root->children.size(), 1u);
    EXPECT_EQ(ui.root->children[0].get(), family.a);
    EXPECT_EQ(NodeTestTree::Contents(*ui.root), rootBefore);
    EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
    LoadedTree reread(saved.DataFile());
    EXPECT_NE(reread.Find(family.a->title), nullptr);
}

// A disk of the node relinked after the merge checked it: removed with the node, its data
// would be lost.
TEST(NodeChangeGuard, MergeOfADiskRelinkedMeanwhileIsRefused)
{
    {
        SCOPED_TRACE("while the question is open");
        ExpectMergeRefusedWhenRelinked(true);
    }
    SCOPED_TRACE("once the first disk is merged");
    ExpectMergeRefusedWhenRelinked(false);
}

}  // namespace
