// A test program's own rename, link, unlink and remove (and their *at forms) over the C
// library's: each counts as a change of a folder, and, once armed in a forked child, the
// k-th one kills the process (SIGKILL) right before or right after it. Include in one file
// of a test program only.
#ifndef TESTS_VMTREE_NODEOPS_FOLDER_CHANGE_KILL_H
#define TESTS_VMTREE_NODEOPS_FOLDER_CHANGE_KILL_H

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

struct FolderChangeKill {
    bool armed = false;
    int killAt = 0;       // 0: never
    bool after = false;   // killed right after the change instead of right before it
    int changes = 0;      // counted while armed
};

inline FolderChangeKill& FolderChanges()
{
    static FolderChangeKill state;
    return state;
}

// In a forked child: arms the kill at the k-th change from now (0: only counts them).
inline void KillAtFolderChange(int k, bool after)
{
    FolderChanges() = FolderChangeKill{true, k, after, 0};
}

// Runs body in a forked child killed at the k-th change of a folder (0: never); the changes
// it made when it finished, -1 when it was killed or could not report.
inline int RunKilledAtFolderChange(int k, bool after, const std::function<void()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        KillAtFolderChange(k, after);
        body();
        const int count = FolderChanges().changes;
        _exit(write(fds[1], &count, sizeof(count)) == sizeof(count) ? 0 : 1);
    }
    close(fds[1]);
    int count = 0;
    if (child < 0 || read(fds[0], &count, sizeof(count)) != (ssize_t)sizeof(count))
        count = -1;
    close(fds[0]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return count;
}

namespace folder_change_kill {

// real(args...) between the count before it and the kill after it.
template <typename FUNCTION, typename... ARGS>
int Around(FUNCTION* real, ARGS... args)
{
    FolderChangeKill& state = FolderChanges();
    if (state.armed && ++state.changes == state.killAt && !state.after)
        raise(SIGKILL);
    const int result = real(args...);
    if (state.armed && state.changes == state.killAt && state.after)
        raise(SIGKILL);
    return result;
}

}  // namespace folder_change_kill

// NAME(PARAMETERS) over the C library's own, called with ARGUMENTS.
#define FOLDER_CHANGE_COUNTED(NAME, PARAMETERS, ARGUMENTS)                               \
    extern "C" int NAME PARAMETERS noexcept                                              \
    {                                                                                    \
        static auto real = reinterpret_cast<decltype(&NAME)>(dlsym(RTLD_NEXT, #NAME));   \
        return folder_change_kill::Around(real, FOLDER_CHANGE_ARGUMENTS ARGUMENTS);      \
    }
#define FOLDER_CHANGE_ARGUMENTS(...) __VA_ARGS__

FOLDER_CHANGE_COUNTED(rename, (const char* from, const char* to), (from, to))
FOLDER_CHANGE_COUNTED(link, (const char* from, const char* to), (from, to))
FOLDER_CHANGE_COUNTED(unlink, (const char* path), (path))
FOLDER_CHANGE_COUNTED(remove, (const char* path), (path))
FOLDER_CHANGE_COUNTED(renameat, (int fromFd, const char* from, int toFd, const char* to),
                      (fromFd, from, toFd, to))
FOLDER_CHANGE_COUNTED(linkat, (int fromFd, const char* from, int toFd, const char* to, int flags),
                      (fromFd, from, toFd, to, flags))
FOLDER_CHANGE_COUNTED(unlinkat, (int fd, const char* path, int flags), (fd, path, flags))

#endif
