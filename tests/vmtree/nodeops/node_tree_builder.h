// Trees of machines for the delete and merge tests: children made by the create-child
// operation itself, each with data of its own written by qemu-io, and a rename of the file
// layer that fails on its k-th call.
#ifndef TESTS_VMTREE_NODEOPS_NODE_TREE_BUILDER_H
#define TESTS_VMTREE_NODEOPS_NODE_TREE_BUILDER_H

#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/nodeops/node_operations.h"

// 0: every rename goes through; k: the k-th rename from now on fails (the test program
// defines rename over the C library's, see FailRenameAt's users).
extern int g_renameFailAt;
extern int g_renameCount;

inline void FailRenameAt(int k)
{
    g_renameCount = 0;
    g_renameFailAt = k;
}

// A child of parent made by the operation (its own second), with data of its own on every
// disk.
inline CVEKNode* AddChildNode(NodeTestTree& tree, CVEKNode* parent, int pattern)
{
    tree.ui.clock = 1700000000 + 10 * pattern;
    size_t before = parent->children.size();
    CreateChildNodeOperation(tree.ui, parent, false);
    EXPECT_EQ(parent->children.size(), before + 1);
    if (parent->children.size() != before + 1)
        return nullptr;
    CVEKNode* child = parent->children.back().get();
    for (size_t i = 0; i < child->hardDisks.size(); ++i)
        EXPECT_TRUE(QemuWritePattern(NodeTestTree::DiskPath(*child, i), pattern,
                                     uint64_t(2 + pattern % 4) << 20, 512 << 10));
    return child;
}

// Every node of the tree under root with the raw contents of its disks.
inline void CollectContents(const CVEKNode& node,
                            std::map<std::wstring, std::vector<std::string>>& contents)
{
    contents[node.title] = NodeTestTree::Contents(node);
    for (const auto& child : node.children)
        CollectContents(*child, contents);
}

inline std::map<std::wstring, std::vector<std::string>> TreeContents(const CVEKNode& root)
{
    std::map<std::wstring, std::vector<std::string>> contents;
    CollectContents(root, contents);
    return contents;
}

// Every leaf of the tree under root reads as it did (before holds every node's contents).
inline void ExpectLeavesUnchanged(const CVEKNode& node,
                                  const std::map<std::wstring, std::vector<std::string>>& before)
{
    if (node.children.empty()) {
        auto found = before.find(node.title);
        ASSERT_NE(found, before.end());
        EXPECT_EQ(NodeTestTree::Contents(node), found->second) << NodeTestTree::Narrow(node.title);
    }
    for (const auto& child : node.children)
        ExpectLeavesUnchanged(*child, before);
}

// The tree data file holds the nodes of the tree in memory, in order.
inline std::string TitlesInMemory(const CVEKNode& node)
{
    std::string titles = NodeTestTree::Narrow(node.title) + "(";
    for (const auto& child : node.children)
        titles += TitlesInMemory(*child);
    return titles + ")";
}

// A machine with a monolithic and a split sparse disk: the disks a merge can take a child's
// data into (a stream-optimized one cannot).
inline VmFolderSpec MonolithicAndSplitDisks()
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.disks.pop_back();
    return spec;
}

// Root (a monolithic and a split sparse disk) -> A, with data of A's own.
struct RootAndChild {
    NodeTestTree tree;
    CVEKNode* a = nullptr;
    RootAndChild() : tree(MonolithicAndSplitDisks())
    {
        a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        tree.ui.shown.clear();
    }
    std::string RootFile(const std::string& name) const { return tree.Folder("root/" + name); }
    // The files of a one-pair commit whose record a test writes by hand: A's disk under the
    // temporary name of the root's first disk, the old one with a second name under its
    // displaced name. No merge leaves these (see MergeCutAfterFirstSwap for one that was cut).
    // The disk's path.
    std::string OnePairCommitFiles() const
    {
        const std::string disk = RootFile("disk1.vmdk");
        const std::string aDisk = NodeTestTree::DiskPath(*a, 0);
        EXPECT_EQ(RunCommand("cp " + ShellQuote(aDisk) + " " + ShellQuote(disk + "_VEK_TEMP") +
                             " && ln " + ShellQuote(disk) + " " + ShellQuote(disk + "_VEK_DEL")),
                  0);
        return disk;
    }
    // The record of the tree's change under way (empty when none).
    std::string Marker() const { return TreeRecord(tree.ui.dataFile); }
};

#endif
