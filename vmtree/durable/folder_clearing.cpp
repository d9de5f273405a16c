#include "vmtree/durable/folder_clearing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>

bool SameDeviceAndInode(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {

// Calls visit with each name of the open folder but "." and "..", from its start; false when
// the folder cannot be listed.
bool ForEachName(int folderFd, const std::function<void(const std::string&)>& visit)
{
    const int listFd = dup(folderFd);
    DIR* folder = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (folder == nullptr) {
        if (listFd >= 0)
            close(listFd);
        return false;
    }
    // The copy shares the position of folderFd, which an earlier walk left at the end.
    rewinddir(folder);
    while (dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            visit(name);
    }
    closedir(folder);
    return true;
}

}  // namespace

bool EmptyFolder(int folderFd)
{
    bool cleared = true;
    const bool listed = ForEachName(folderFd, [&](const std::string& name) {
        struct stat info;
        const bool removed = fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                             !S_ISDIR(info.st_mode) && unlinkat(folderFd, name.c_str(), 0) == 0;
        cleared = cleared && removed;
    });
    return listed && cleared;
}

bool FolderIsEmpty(int folderFd)
{
    bool empty = true;
    return ForEachName(folderFd, [&](const std::string&) { empty = false; }) && empty;
}

bool RemoveFolderIfSame(int parentFd, const std::string& name, const struct stat& identity)
{
    struct stat info;
    return fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode) && SameDeviceAndInode(info, identity) &&
           unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}
