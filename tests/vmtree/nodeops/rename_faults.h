// The file layer's rename and renameat for one test program (include it in one file only):
// the k-th call of either from FailRenameAt(k) on fails, and so does a rename onto a name the
// program's RenameOntoRefused refuses. renameat counts as the rename that writes a record of
// a change again in the state folder.
#ifndef TESTS_VMTREE_NODEOPS_RENAME_FAULTS_H
#define TESTS_VMTREE_NODEOPS_RENAME_FAULTS_H

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/vmtree/nodeops/node_tree_builder.h"

int g_renameFailAt = 0;
int g_renameCount = 0;
// The k-th rename of a temporary onto its target fails (0: none).
int g_temporaryRenameFailAt = 0;
int g_temporaryRenameCount = 0;
// The next write of a change's record that begins its commit fails (once).
bool g_failCommitRecordWrite = false;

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
    const std::string source = from;
    const std::string temporary = "_VEK_TEMP";
    const bool ofTemporary = source.size() > temporary.size() &&
                             source.compare(source.size() - temporary.size(), temporary.size(),
                                            temporary) == 0;
    const bool temporaryFails = ofTemporary && g_temporaryRenameFailAt > 0 &&
                                ++g_temporaryRenameCount == g_temporaryRenameFailAt;
    if (CountedRenameFails() || RenameOntoRefused(to) || temporaryFails) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

// The record about to be renamed into place says the change begins its commit.
inline bool IsCommitRecordWrite(int fromFd, const char* from)
{
    const int fd = openat(fromFd, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text(1 << 16, '\0');
    const ssize_t got = read(fd, &text[0], text.size());
    close(fd);
    text.resize(got > 0 ? size_t(got) : 0);
    return text.find("\ncommit\n") != std::string::npos;
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    typedef int (*RENAMEAT)(int, const char*, int, const char*);
    static RENAMEAT real = reinterpret_cast<RENAMEAT>(dlsym(RTLD_NEXT, "renameat"));
    if (CountedRenameFails() || (g_failCommitRecordWrite && IsCommitRecordWrite(fromFd, from))) {
        g_failCommitRecordWrite = false;
        errno = EIO;
        return -1;
    }
    return real(fromFd, from, toFd, to);
}

#endif
