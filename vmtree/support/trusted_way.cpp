#include "vmtree/support/trusted_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "vmtree/support/file_system_kind.h"
#include "vmtree/support/held_fd.h"
#include "vmtree/support/private_group.h"

namespace {

// As the kernel's own limit on links followed while resolving one path.
const int kMaxLinks = 40;
// A name swapped between its look and its open is looked at again, a few times only.
const int kMaxRetries = 8;

std::deque<std::string> NamesOf(const std::string& path)
{
    std::deque<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string ParentOf(const std::string& way)
{
    const size_t slash = way.rfind('/');
    return slash == std::string::npos ? std::string() : way.substr(0, slash);
}

bool OwnedByUserOrRoot(uid_t owner)
{
    return owner == 0 || owner == geteuid();
}

// Only the user, root, or the members of root's group or of a group that is the user's alone
// may write in the folder, or it is sticky and the link is the user's or root's.
bool LinkIsTrusted(int folderFd, const struct stat& link)
{
    struct stat folder;
    if (fstat(folderFd, &folder) != 0 || !FolderFdKeepsOwners(folderFd) ||
        !OwnedByUserOrRoot(folder.st_uid))
        return false;
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0 && !GroupIsUsersAlone(folder.st_gid);
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0;
    if (!groupWrites && !othersWrite)
        return true;
    return (folder.st_mode & S_ISVTX) != 0 && OwnedByUserOrRoot(link.st_uid);
}

bool ReadLinkAt(int folderFd, const std::string& name, off_t size, std::string* target)
{
    if (size <= 0 || size > 65536)
        size = 4096;
    target->assign((size_t)size + 1, '\0');
    const ssize_t length = readlinkat(folderFd, name.c_str(), &(*target)[0], target->size());
    if (length <= 0 || (size_t)length >= target->size())
        return false;
    target->resize((size_t)length);
    return true;
}

struct WALK {
    std::deque<std::string> names;
    // The way as walked to the folder now held, for naming a link.
    std::string way;
    int links = 0;
    int retries = 0;
    // For a walk to a file: the file's name in the folder held at the end.
    bool toFile = false;
    std::string fileName;
};

// Follows the link name in the held folder when it may be trusted: its target's names come
// next. False with *plantedLink set, or errno, when it may not.
bool FollowLink(CHeldFd& at, WALK& walk, const std::string& name, const struct stat& info,
                std::string* plantedLink)
{
    if (!LinkIsTrusted(at.Get(), info)) {
        *plantedLink = walk.way + "/" + name;
        errno = EPERM;
        return false;
    }
    std::string target;
    if (++walk.links > kMaxLinks) {
        errno = ELOOP;
        return false;
    }
    if (!ReadLinkAt(at.Get(), name, info.st_size, &target))
        return false;
    const std::deque<std::string> targetNames = NamesOf(target);
    walk.names.insert(walk.names.begin(), targetNames.begin(), targetNames.end());
    if (target[0] == '/') {
        at.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        walk.way.clear();
    }
    return at.Get() >= 0;
}

// Takes the next name of the walk from the held folder.
bool Step(CHeldFd& at, WALK& walk, bool followLast, int lastFlags, std::string* plantedLink)
{
    const std::string name = walk.names.front();
    walk.names.pop_front();
    if (name == ".")
        return true;
    if (name == "..") {
        at.Reset(openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        walk.way = ParentOf(walk.way);
        return at.Get() >= 0;
    }
    const bool last = walk.names.empty();
    struct stat info;
    if (fstatat(at.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(info.st_mode) && (!last || followLast))
        return FollowLink(at, walk, name, info, plantedLink);
    if (last && walk.toFile) {
        walk.fileName = name;
        return true;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    const int next = openat(at.Get(), name.c_str(),
                            (last ? lastFlags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
        // Swapped since the look: look again.
        if ((errno == ELOOP || errno == ENOTDIR) && ++walk.retries <= kMaxRetries) {
            walk.names.push_front(name);
            return true;
        }
        return false;
    }
    at.Reset(next);
    walk.way += "/" + name;
    return true;
}

// Walks the names of path; the folder reached is returned open with lastFlags.
int Walk(const std::string& path, bool followLast, int lastFlags, std::string* plantedLink)
{
    plantedLink->clear();
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    WALK walk;
    walk.names = NamesOf(path);
    CHeldFd at(open("/", (walk.names.empty() ? lastFlags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    while (at.Get() >= 0 && !walk.names.empty()) {
        if (!Step(at, walk, followLast, lastFlags, plantedLink))
            return -1;
    }
    // The last name was "." or "..", or a link that led to '/': held as a path only.
    if (at.Get() >= 0 && (fcntl(at.Get(), F_GETFL) & O_PATH) != 0)
        at.Reset(openat(at.Get(), ".", lastFlags | O_DIRECTORY | O_CLOEXEC));
    return at.Release();
}

// Walks to the folder that holds the file path stands for, a link at its own name followed
// as any other; *name is the file's name in that folder.
int WalkToFolderOfFile(const std::string& path, std::string* name, std::string* plantedLink)
{
    plantedLink->clear();
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    WALK walk;
    walk.toFile = true;
    walk.names = NamesOf(path);
    CHeldFd at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (at.Get() >= 0 && !walk.names.empty()) {
        if (!Step(at, walk, true, O_PATH, plantedLink))
            return -1;
    }
    *name = walk.fileName;
    return at.Release();
}

}  // namespace

int OpenFileByTrustedWay(const std::string& path, int flags, std::string* plantedLink)
{
    std::string name;
    CHeldFd folder(WalkToFolderOfFile(path, &name, plantedLink));
    if (folder.Get() < 0)
        return -1;
    if (name.empty()) {
        errno = EISDIR;
        return -1;
    }
    CHeldFd file(openat(folder.Get(), name.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0)
        return -1;
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return file.Release();
}

int OpenFolderByTrustedWay(const std::string& path, bool followLast, std::string* plantedLink)
{
    return Walk(path, followLast, O_RDONLY | O_NONBLOCK, plantedLink);
}

std::string PlantedLinkOnPath(const std::string& path)
{
    std::string plantedLink;
    const int fd = Walk(path, true, O_PATH, &plantedLink);
    if (fd >= 0)
        close(fd);
    return plantedLink;
}

std::string PlantedLinkOnWayTo(const std::string& path)
{
    std::string plantedLink;
    const int fd = Walk(ParentOf(path).empty() ? "/" : ParentOf(path), true, O_PATH,
                        &plantedLink);
    if (fd >= 0)
        close(fd);
    return plantedLink;
}
