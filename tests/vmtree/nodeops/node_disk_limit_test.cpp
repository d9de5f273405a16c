// Disks of 2 TiB and more are refused by every operation that would read or change them,
// with a box naming the disk, before anything is written.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

// Root -> A -> B, each child with data of its own; one disk then swapped for a qemu-made
// disk of 2 TiB.
struct Chain {
    NodeTestTree tree;
    // A and B are null until added. B is attempted only once A exists, and the test asserts B
    // before using the chain.
    CVEKNode* a = nullptr;
    CVEKNode* b = nullptr;
    Chain() : tree(OneMonolithicDisk())
    {
        a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        if (a != nullptr)
            b = AddChildNode(tree, a, 0x42);
        // Boxes shown while building the chain are dropped, so Texts() below lists only what the
        // operation under test shows.
        tree.ui.shown.clear();
    }
    static VmFolderSpec OneMonolithicDisk()
    {
        VmFolderSpec spec = ThreeDiskSpec();
        // Only the first disk of the three-disk spec is kept, leaving one monolithic disk per
        // node.
        spec.disks.resize(1);
        return spec;
    }
};

std::string MakeTwoTebibyteDisk(const std::string& path)
{
    // The node's existing disk file is removed first, so qemu-img makes the replacement at the
    // same path.
    std::remove(path.c_str());
    EXPECT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(path) + " 2T"), 0);
    return path;
}

// Size and modification time to the nanosecond, or "missing", give a cheap fingerprint of the
// large disk in place of a full digest.
std::string Stamp(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return "missing";
    return std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

TEST(NodeDiskLimit, DescriptorTellsADiskOfTwoTebibytes)
{
    TempDir dir;
    const std::string big = MakeTwoTebibyteDisk(dir.File("big.vmdk"));
    EXPECT_TRUE(IsDiskTooLarge(NodeTestTree::Wide(big)));
    // 2097151 MiB is 2 TiB (2097152 MiB) minus 1 MiB, so this disk falls just under the limit. A
    // file that does not exist is not reported as too large.
    ASSERT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(dir.File("below.vmdk")) +
                         " 2097151M"),
              0);
    EXPECT_FALSE(IsDiskTooLarge(NodeTestTree::Wide(dir.File("below.vmdk"))));
    EXPECT_FALSE(IsDiskTooLarge(NodeTestTree::Wide(dir.File("missing.vmdk"))));
}

TEST(NodeDiskLimit, EveryOperationRefusesBeforeWriting)
{
    const struct {
        const char* what;
        const char* largeNode;   // whose first disk is 2 TiB
        std::function<void(Chain&)> run;
    } cases[] = {
        {"create child", "root",
         [](Chain& c) { CreateChildNodeOperation(c.tree.ui, c.tree.ui.root.get(), false); }},
        {"copy node", "root",
         [](Chain& c) { CopyNodeOperation(c.tree.ui, c.tree.ui.root.get(), false); }},
        {"merge A into the root", "root", [](Chain& c) { MergeIntoParentOperation(c.tree.ui, c.a); }},
        {"merge B into A", "b", [](Chain& c) { MergeIntoParentOperation(c.tree.ui, c.b); }},
        {"delete inner A", "b", [](Chain& c) { DeleteInnerNodeOperation(c.tree.ui, c.a); }},
        {"delete root", "root", [](Chain& c) { DeleteRootNodeOperation(c.tree.ui); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Chain chain;
        ASSERT_NE(chain.b, nullptr);
        // `largeNode` picks which node gets the 2 TiB disk. "root" and "b" are named here; any
        // other value falls back to A.
        CVEKNode* large = std::string(c.largeNode) == "root" ? chain.tree.ui.root.get()
                          : std::string(c.largeNode) == "b"  ? chain.b
                                                             : chain.a;
        const std::string disk = MakeTwoTebibyteDisk(NodeTestTree::DiskPath(*large, 0));
        // Saving after the swap makes the tree file part of the snapshot, so a later save by the
        // operation would show up as a change.
        ASSERT_TRUE(chain.tree.ui.SaveData());
        auto before = chain.tree.AllFiles();
        // The large disk is left out of the digest snapshots and checked through its Stamp
        // instead. Its key is made relative to the tree folder with "./" in front, the way
        // AllFiles names files.
        before.erase("./" + disk.substr(chain.tree.dir.Path().size() + 1));
        const std::string diskStamp = Stamp(disk);
        const std::string folder = chain.tree.Folder("copies");
        ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
        chain.tree.ui.folder = NodeTestTree::Wide(folder);
        const int saves = chain.tree.ui.saves;

        c.run(chain);
        EXPECT_EQ(chain.tree.ui.Texts(), std::vector<int>{TEXT_DISK_TOO_LARGE});
        // When a box is shown, it names the large disk by its full path.
        if (!chain.tree.ui.shown.empty()) {
            EXPECT_EQ(chain.tree.ui.shown[0].argument, NodeTestTree::Wide(disk));
        }
        auto after = chain.tree.AllFiles();
        after.erase("./" + disk.substr(chain.tree.dir.Path().size() + 1));
        EXPECT_EQ(after, before);
        EXPECT_EQ(Stamp(disk), diskStamp);
        // The save counter must not move: a refused operation does not save the tree.
        EXPECT_EQ(chain.tree.ui.saves, saves);
    }
}

}  // namespace
