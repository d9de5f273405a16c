// A change cut short by a kill right after its first disk swap, as a power cut between a
// commit's renames leaves it: the real operation run in a forked child, so its record and its
// files are the ones the program makes. Defines the test program's rename: include it in one
// file of a program only. A program with faults of its own in rename sets the two hooks.
#ifndef TESTS_VMTREE_NODEOPS_CUT_AFTER_SWAP_H
#define TESTS_VMTREE_NODEOPS_CUT_AFTER_SWAP_H

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/killed_merge.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

// Armed in the child: killed right after the first temporary of a disk takes its name.
bool g_killAfterDiskSwap = false;
// The program's own: an error number a rename fails with before it runs (0: it runs).
int (*g_renameFault)(const char* from, const char* to) = nullptr;
// The program's own: called after every rename that went through.
void (*g_afterRename)(const char* from, const char* to) = nullptr;

extern "C" int rename(const char* from, const char* to) noexcept
{
    typedef int (*RENAME)(const char*, const char*);
    static RENAME real = reinterpret_cast<RENAME>(dlsym(RTLD_NEXT, "rename"));
    if (const int fault = g_renameFault != nullptr ? g_renameFault(from, to) : 0) {
        errno = fault;
        return -1;
    }
    const int result = real(from, to);
    if (result != 0)
        return result;
    if (g_killAfterDiskSwap && IsDiskSwap(from, to))
        raise(SIGKILL);
    if (g_afterRename != nullptr)
        g_afterRename(from, to);
    return result;
}

// operation on the tree read from dataFile, in a child killed right after its first disk
// swap; the kill came.
inline void CutAfterFirstSwap(const std::string& dataFile,
                              const std::function<void(LoadedTree&)>& operation)
{
    LoadedTree tree(dataFile);
    RunKilledInChild([&] {
        g_killAfterDiskSwap = true;
        operation(tree);
    });
}

// The merge of the node titled a into the root of the tree saved at dataFile, killed right
// after its first disk swap.
inline void MergeCutAfterFirstSwap(const std::string& dataFile, const std::wstring& a)
{
    MergeKilledInChild(dataFile, a, [] { g_killAfterDiskSwap = true; });
}

// The tree's own look (ui, over the tree saved at its data file in folder) finishes the merge
// cut short: one box, the merged node out of the tree in memory and saved, the root reading
// as the node did (merged), its .vmx (nodeVmx) gone, no record and no change file left.
inline void ExpectOwnLookFinishesMerge(ScriptedNodeUi& ui, const std::string& folder,
                                       const std::vector<std::string>& merged,
                                       const std::string& nodeVmx)
{
    ui.shown.clear();
    EXPECT_TRUE(LookAtTreeRecords(ui));
    EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_MERGE_FINISHED});
    ASSERT_NE(ui.root, nullptr);
    EXPECT_TRUE(ui.root->children.empty()) << "the node is out of the tree";
    EXPECT_EQ(NodeTestTree::Contents(*ui.root), merged) << "the root holds the node's data";
    LoadedTree saved(NodeTestTree::Narrow(ui.dataFile));
    ASSERT_NE(saved.ui.root, nullptr);
    EXPECT_TRUE(saved.ui.root->children.empty()) << "the saved tree has no node";
    EXPECT_EQ(NodeTestTree::Contents(*saved.ui.root), merged);
    EXPECT_FALSE(PathExists(nodeVmx));
    EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
    EXPECT_TRUE(LeftoverTemporaries(folder).empty());
}

#endif
