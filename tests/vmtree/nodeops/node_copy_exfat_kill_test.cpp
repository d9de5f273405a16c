// Copy node onto an exFAT drive (through FUSE, as a USB drive is mounted: no hard links, and
// other inode numbers after each mount), killed right before or right after each step of its
// moves into place, the drive then unplugged and plugged in again. The next copy into that
// folder (the machine again, under other names) settles what the killed one left first, from
// the user's record of it: the folder then holds the whole first copy, its disks reading like
// the source, or nothing of it (no staging folder either), and the next copy goes through. A
// staging folder a copy left empty goes too.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/exfat_volume.h"
#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/folder_change_kill.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

PRIVATE_STATE_FOLDERS;

const char kStage[] = "vm.vmx_VEK_TEMP";
const char kOtherVmx[] = "two.vmx";

NodeTestTree& SmallTree()
{
    static NodeTestTree* tree = [] {
        VmFolderSpec spec = ThreeDiskSpec();
        spec.diskMiB = 2;
        return new NodeTestTree(spec);
    }();
    return *tree;
}

// The root copied into folder by a child killed at the k-th change of a folder (0: never);
// the changes it made, -1 when it was killed.
int CopyKilledAt(NodeTestTree& tree, const std::string& folder, int k, bool after)
{
    return RunKilledAtFolderChange(k, after, [&] {
        tree.ui.folder = NodeTestTree::Wide(folder);
        tree.ui.answers = {MESSAGE_RESULT_NO};
        CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
    });
}

// The root copied into folder once more, every name "two..." (the .vmx kOtherVmx); the
// operation's result, *copy its node.
int CopyUnderOtherNames(NodeTestTree& tree, const std::string& folder, CVEKNode* copy)
{
    *copy = tree.RootIn(folder);
    copy->vmxFile = NodeTestTree::Wide(kOtherVmx);
    tree.ui.names = {copy->vmxFile};
    for (size_t i = 0; i < copy->hardDisks.size(); ++i) {
        copy->hardDisks[i] = L"two-" + std::to_wstring(i) + L".vmdk";
        tree.ui.names.push_back(copy->hardDisks[i]);
    }
    tree.ui.names.push_back(L"two.nvram");
    tree.ui.folder = NodeTestTree::Wide(folder);
    tree.ui.answers = {MESSAGE_RESULT_NO};
    tree.ui.shown.clear();
    return CopyNodeOperation(tree.ui, tree.ui.root.get(), true);
}

// The files of folder that are not the copy under other names.
std::set<std::string> FirstCopyNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const std::string& name : NodeTestTree::FileNames(folder))
        if (name.compare(0, 5, "./two") != 0)
            names.insert(name);
    return names;
}

// After the next copy into folder: the whole first copy or none of it, no staging folder and
// no record of it left, the next copy whole.
void ExpectWholeOrNothing(NodeTestTree& tree, const std::string& folder,
                          const std::set<std::string>& whole)
{
    CVEKNode second;
    EXPECT_EQ(CopyUnderOtherNames(tree, folder, &second), 0);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
    EXPECT_TRUE(NodeTestTree::ReadsLike(*tree.ui.root, second));
    const std::set<std::string> first = FirstCopyNames(folder);
    if (first == whole) {
        EXPECT_TRUE(NodeTestTree::ReadsLike(*tree.ui.root, tree.RootIn(folder)));
    } else {
        EXPECT_TRUE(first.empty()) << "half of the first copy is left";
    }
    EXPECT_FALSE(PathExists(folder + "/" + kStage)) << "the staging folder is left";
    EXPECT_EQ(RecordsInto(folder), 0);
}

TEST(NodeCopyExfatKill, EachMoveStepThenRemount)
{
    ExfatVolume volume;
    if (!volume.Mounted())
        GTEST_SKIP() << "no exFAT volume: " << volume.Error();
    NodeTestTree& tree = SmallTree();
    const std::string clean = volume.File("clean");
    ASSERT_EQ(mkdir(clean.c_str(), 0755), 0);
    const int changes = CopyKilledAt(tree, clean, 0, false);
    const std::set<std::string> whole = NodeTestTree::FileNames(clean);
    ASSERT_TRUE(whole.count("./vm.vmx"));
    ASSERT_TRUE(NodeTestTree::ReadsLike(*tree.ui.root, tree.RootIn(clean)));
    // The copy changes folders (beyond making its record and staging folder) only to record
    // the staging folder and its moves (a rename each), to move its files into place (a
    // refused link and a rename each), and to remove the staging folder and the record.
    ASSERT_EQ(changes, 2 * int(whole.size()) + 4);
    for (int k = 1; k <= changes; ++k) {
        for (bool after : {false, true}) {
            SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                         std::to_string(k) + " of " + std::to_string(changes));
            const std::string folder =
                volume.File((after ? "after-" : "before-") + std::to_string(k));
            ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
            ASSERT_EQ(CopyKilledAt(tree, folder, k, after), -1) << "the kill came";
            ASSERT_TRUE(volume.Remount()) << volume.Error();
            ExpectWholeOrNothing(tree, folder, whole);
            // The volume holds a few copies only.
            RemoveFolderTree(folder);
        }
    }
}

TEST(NodeCopyExfatKill, EmptyStagingFolderGoes)
{
    NodeTestTree& tree = SmallTree();
    const std::string clean = tree.Folder("count");
    const std::string folder = tree.Folder("left-empty");
    ASSERT_EQ(mkdir(clean.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const int changes = CopyKilledAt(tree, clean, 0, false);
    const std::set<std::string> whole = NodeTestTree::FileNames(clean);
    // Killed right before its last change but one: the staging folder's removal.
    ASSERT_EQ(CopyKilledAt(tree, folder, changes - 1, false), -1);
    ASSERT_TRUE(PathExists(folder + "/" + kStage));
    ASSERT_EQ(FirstCopyNames(folder), whole);
    ExpectWholeOrNothing(tree, folder, whole);
}

}  // namespace
