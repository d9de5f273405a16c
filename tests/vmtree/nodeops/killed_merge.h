// A run (a merge) killed in a forked child at a point that the test program's own seams (its rename,
// link...) arm, and the names those seams look for.
#ifndef TESTS_VMTREE_NODEOPS_KILLED_MERGE_H
#define TESTS_VMTREE_NODEOPS_KILLED_MERGE_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/vmtree/nodeops/loaded_tree.h"

// text ends with end.
inline bool TextEndsWith(const char* text, const char* end)
{
    const size_t length = strlen(text);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

// A rename of a disk file's temporary onto its name: a swap of a commit.
inline bool IsDiskSwap(const char* from, const char* to)
{
    return TextEndsWith(from, "_VEK_TEMP") && strstr(to, ".vmdk") != nullptr;
}

// run() in a forked child that it ends with its kill; the kill came.
inline void RunKilledInChild(const std::function<void()>& run)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        run();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came";
}

// The merge of the node titled a into the root of the tree saved at dataFile, in a forked
// child that arm() readies for its kill; the kill came.
inline void MergeKilledInChild(const std::string& dataFile, const std::wstring& a,
                               const std::function<void()>& arm)
{
    LoadedTree tree(dataFile);
    ASSERT_NE(tree.Find(a), nullptr);
    RunKilledInChild([&] {
        arm();
        MergeIntoParentOperation(tree.ui, tree.Find(a));
    });
}

#endif
