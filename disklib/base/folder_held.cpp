/*
 * Keeps one process-wide state behind a mutex: the installed opener, the scope nesting depth, a
 * map from normalised folder path to the descriptor opened for it, and the device and inode of
 * files made in the scope. FolderHeldPlace splits a path into folder and last name, opens the
 * folder once per scope through the opener and returns that descriptor with a /proc/self/fd path
 * into it; later paths in the same folder reuse the descriptor. FolderHeldNoteMade records new
 * files, and FolderHeldMayWrite and FolderHeldWasMade accept only those, owned by the effective
 * user. The outermost FolderHeldScopeEnd closes every held descriptor and clears both records.
 */
#include "disklib/base/folder_held.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

namespace {

// Every field is read and changed only with lock held.
struct HELD_STATE {
    std::mutex lock;
    FOLDER_OPENER opener = NULL;
    void* user = NULL;
    u32 depth = 0;
    std::map<std::string, int> folders;
    std::set<std::pair<u64, u64> > made;   // device, inode
};

HELD_STATE& State()
{
    // A function-local static: built on first use, with initialisation that C++11 makes
    // thread-safe.
    static HELD_STATE state;
    return state;
}

// The folder part and the last name of path, ".." resolved lexically; false when path has
// no folder part to hold (the caller then uses it as given).
bool SplitPath(const char* path, std::string* folder, std::string* name)
{
    // A path through an open descriptor's own name is held already.
    if (path[0] != '/' || std::strncmp(path, "/proc/self/fd/", 14) == 0)
        return false;
    TEXT_VIEW view;
    TextViewFromString(&view, path);
    char storage[4096];
    TEXT_BUFFER normal;
    TextBufferInit(&normal, storage, 0, sizeof(storage));
    if (!PathNormalize(&view, &normal, TEXT_ENC_UTF8))
        return false;
    std::string whole(static_cast<const char*>(normal.data), normal.length);
    // "folder/" names the folder itself (FileSyncFolderOf syncs that one): its own entry ".".
    if (!whole.empty() && whole.back() == '/') {
        // Trailing slashes go, but one is kept for the root: "/a/" gives folder "/a", and "/"
        // gives folder "/", each with name ".".
        while (whole.size() > 1 && whole.back() == '/')
            whole.pop_back();
        *folder = whole;
        *name = ".";
        return true;
    }
    // "/a/c" has its last slash at 2: folder "/a", name "c"; "/c" has it at 0, so the folder is
    // "/".
    const size_t slash = whole.rfind('/');
    if (slash == std::string::npos || slash + 1 >= whole.size())
        return false;
    *folder = slash == 0 ? std::string("/") : whole.substr(0, slash);
    *name = whole.substr(slash + 1);
    return true;
}

// The held descriptor of folder, opened now when it is not held yet; -1 when it cannot be.
int HeldFolder(HELD_STATE& state, const std::string& folder)
{
    const auto found = state.folders.find(folder);
    if (found != state.folders.end())
        return found->second;
    // The opener runs with the lock held. A failure is not stored, so a later path in the same
    // folder tries to open it again.
    const int fd = state.opener(folder.c_str(), state.user);
    // The descriptor stays open and shared until the outermost scope ends.
    if (fd >= 0)
        state.folders[folder] = fd;
    return fd;
}

bool InScope(const HELD_STATE& state)
{
    return state.depth > 0 && state.opener != NULL;
}

}  // namespace

void FolderHeldSetOpener(FOLDER_OPENER opener, void* user)
{
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.opener = opener;
    state.user = user;
}

void FolderHeldScopeBegin(void)
{
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.depth;
}

void FolderHeldScopeEnd(void)
{
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // An end without a begin does nothing; an inner end only lowers the depth.
    if (state.depth == 0 || --state.depth > 0)
        return;
    for (const auto& held : state.folders)
        close(held.second);
    state.folders.clear();
    // Identities do not carry into the next scope, where a freed inode number may belong to
    // another file.
    state.made.clear();
}

bool FolderHeldActive(void)
{
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return InScope(state);
}

bool FolderHeldPlace(const char* path, FOLDER_PLACE* place)
{
    place->folderFd = AT_FDCWD;
    place->name = path;
    place->path = path;
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::string folder;
    std::string name;
    if (!InScope(state) || !SplitPath(path, &folder, &name))
        return true;
    // nameStorage must hold the terminator too, so the name may have at most 255 bytes.
    if (name.size() >= sizeof(place->nameStorage)) {
        errno = ENAMETOOLONG;
        return false;
    }
    const int fd = HeldFolder(state, folder);
    if (fd < 0)
        return false;
    std::memcpy(place->nameStorage, name.c_str(), name.size() + 1);
    std::snprintf(place->pathStorage, sizeof(place->pathStorage), "/proc/self/fd/%d/%s", fd,
                  name.c_str());
    place->folderFd = fd;
    place->name = place->nameStorage;
    place->path = place->pathStorage;
    return true;
}

void FolderHeldNoteMade(int fd)
{
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    struct stat64 info;
    // Outside a scope nothing is recorded; when fstat64 fails the file is not recorded either, so
    // it may not be written in this scope.
    if (InScope(state) && fstat64(fd, &info) == 0)
        state.made.insert(std::make_pair((u64)info.st_dev, (u64)info.st_ino));
}

bool FolderHeldMayWrite(int fd)
{
    struct stat64 info;
    // Outside a scope FolderHeldWasMade is true, so every descriptor passes.
    if (fstat64(fd, &info) == 0 &&
        FolderHeldWasMade((u64)info.st_dev, (u64)info.st_ino, (u32)info.st_uid))
        return true;
    errno = EPERM;
    return false;
}

bool FolderHeldWasMade(u64 device, u64 inode, u32 owner)
{
    // Inside a scope both the recorded identity and the effective user as owner are needed.
    HELD_STATE& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // The owner too: an inode number freed by a removed file may come back as another's file.
    return !InScope(state) ||
           (owner == (u32)geteuid() && state.made.count(std::make_pair(device, inode)) != 0);
}
