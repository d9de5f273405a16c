// The file layer's rename and renameat for one test program (include it in one file only):
// the k-th call of either from FailRenameAt(k) on fails, and so does a rename onto a name the
// program's RenameOntoRefused refuses. renameat counts as the rename that writes a record of
// a change again in the state folder.
#ifndef TESTS_VMTREE_NODEOPS_RENAME_FAULTS_H
#define TESTS_VMTREE_NODEOPS_RENAME_FAULTS_H

#include <dlfcn.h>

#include <cerrno>

#include "tests/vmtree/nodeops/node_tree_builder.h"

int g_renameFailAt = 0;
int g_renameCount = 0;

// Defined by the test program: true when a rename onto to fails as well.
bool RenameOntoRefused(const char* to);

inline bool CountedRenameFails()
{
    return g_renameFailAt > 0 && ++g_renameCount == g_renameFailAt;
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    typedef int (*RENAME)(const char*, const char*);
    static RENAME real = reinterpret_cast<RENAME>(dlsym(RTLD_NEXT, "rename"));
    if (CountedRenameFails() || RenameOntoRefused(to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    typedef int (*RENAMEAT)(int, const char*, int, const char*);
    static RENAMEAT real = reinterpret_cast<RENAMEAT>(dlsym(RTLD_NEXT, "renameat"));
    if (CountedRenameFails()) {
        errno = EIO;
        return -1;
    }
    return real(fromFd, from, toFd, to);
}

#endif
