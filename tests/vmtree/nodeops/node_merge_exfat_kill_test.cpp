// A merge, and a delete of the root (its child's split disk made independent), on an exFAT USB
// drive (through FUSE: no hard links, so a commit moves each target aside; inode numbers
// handed out anew at each mount) killed at each change of a folder, the drive then unplugged
// and plugged in again: the next look finishes it or finds it not begun. The tree names no
// missing disk after the look, every disk reads as before or as after, no record of the change
// (in the user's state folder, not on the drive) or temporary is left, and the operation run
// again from a tree as before reaches the after state.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/exfat_volume.h"
#include "tests/support/forked_jobs.h"
#include "tests/vmtree/nodeops/folder_change_kill.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

typedef std::map<std::wstring, std::vector<std::string>> CONTENTS;

enum OPERATION { MERGE_CHILD, DELETE_ROOT };

// Root (a monolithic and a split sparse disk) -> A, saved, as the drive holds it.
class ExfatOperation {
public:
    explicit ExfatOperation(OPERATION operation) : operation_(operation)
    {
        RootAndChild family;
        EXPECT_TRUE(family.tree.ui.SaveData());
        title_ = family.a->title;
        before_ = TreeContents(*family.tree.ui.root);
        // After a merge the root reads as A did; after the delete A is the root, as it was.
        after_[operation == MERGE_CHILD ? family.tree.ui.root->title : title_] =
            NodeTestTree::Contents(*family.a);
        CopyFolder(family.tree.dir.Path() + "/.", pristine_.Path());
    }

    // The changes of folders an uninterrupted merge makes on the drive.
    int CountChanges() const
    {
        ExfatVolume volume;
        if (!volume.Mounted())
            return 0;
        const std::string folder = CopyFolder(pristine_.Path(), volume.File("tree"));
        LoadedTree tree(folder + "/tree.vek");
        return RunKilledAtFolderChange(0, false, [&] { Run(tree); });
    }

    void RunKilledAt(int k, bool after) const
    {
        SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                     std::to_string(k));
        ExfatVolume volume;
        ASSERT_TRUE(volume.Mounted()) << volume.Error();
        const std::string folder = CopyFolder(pristine_.Path(), volume.File("tree"));
        {
            LoadedTree tree(folder + "/tree.vek");
            EXPECT_EQ(RunKilledAtFolderChange(k, after, [&] { Run(tree); }), -1)
                << "the kill came";
        }
        ASSERT_TRUE(volume.Remount()) << volume.Error();

        LoadedTree look(folder + "/tree.vek");
        ASSERT_TRUE(look.ui.root);
        EXPECT_TRUE(LookAtTreeRecords(look.ui));
        const std::vector<int> texts = look.ui.Texts();
        const int finished = operation_ == MERGE_CHILD ? TEXT_MERGE_FINISHED : TEXT_DELETE_FINISHED;
        EXPECT_TRUE(texts.empty() || texts == std::vector<int>{finished})
            << "finished or not begun, never refused: " << (texts.empty() ? 0 : texts[0]);
        EXPECT_EQ(TreeRecords(look.ui.dataFile), std::vector<std::string>());
        EXPECT_TRUE(LeftoverTemporaries(folder).empty());
        ExpectDisksThere(*look.ui.root);
        LoadedTree saved(folder + "/tree.vek");
        ASSERT_TRUE(saved.ui.root);
        ExpectDisksThere(*saved.ui.root);
        if (TreeContents(*saved.ui.root) == before_) {
            // Not begun: run again, it reaches the after state.
            Run(saved);
            ExpectDisksThere(*saved.ui.root);
            LoadedTree again(folder + "/tree.vek");
            ASSERT_TRUE(again.ui.root);
            EXPECT_EQ(TreeContents(*again.ui.root), after_) << "run again: all as after";
        } else {
            EXPECT_EQ(TreeContents(*saved.ui.root), after_) << "all as before or all as after";
        }
    }

private:
    void Run(LoadedTree& tree) const
    {
        if (operation_ == MERGE_CHILD)
            MergeIntoParentOperation(tree.ui, tree.Find(title_));
        else
            DeleteRootNodeOperation(tree.ui);
    }

    static void ExpectDisksThere(const CVEKNode& node)
    {
        for (size_t i = 0; i < node.hardDisks.size(); ++i)
            EXPECT_TRUE(PathExists(NodeTestTree::DiskPath(node, i)))
                << "a disk the tree names: " << NodeTestTree::DiskPath(node, i);
        for (const auto& child : node.children)
            ExpectDisksThere(*child);
    }

    OPERATION operation_;
    TempDir pristine_;
    std::wstring title_;
    CONTENTS before_;
    CONTENTS after_;
};

void RunOnExfat(OPERATION operation)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to mount an exFAT volume";
    {
        ExfatVolume probe;
        if (!probe.Mounted())
            GTEST_SKIP() << probe.Error();
    }
    ExfatOperation run(operation);
    const int changes = run.CountChanges();
    ASSERT_GT(changes, 5);
    std::printf("%d changes of folders, each killed before and after\n", changes);
    RunForkedJobs(2 * changes, 600,
                  [&](int index) { run.RunKilledAt(index / 2 + 1, index % 2 == 1); });
}

TEST(NodeMergeExfat, KilledAtEachChangeThenReplugged)
{
    RunOnExfat(MERGE_CHILD);
}

TEST(NodeDeleteExfat, RootWithASplitDiskKilledAtEachChangeThenReplugged)
{
    RunOnExfat(DELETE_ROOT);
}

}  // namespace
