#include "vmtree/support/trusted_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

}  // namespace

std::string WhyNameNotKept(int folderFd, const struct stat* entry)
{
    struct stat folder;
    if (fstat(folderFd, &folder) != 0)
        return "it cannot be read";
    if (!FolderFdKeepsOwners(folderFd))
        return "its drive does not keep owners";
    if (!OwnedByUserOrRoot(folder.st_uid))
        return "it belongs to another user";
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0 && !GroupIsUsersAlone(folder.st_gid);
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0;
    if (!groupWrites && !othersWrite)
        return std::string();
    if ((folder.st_mode & S_ISVTX) != 0 && (entry == nullptr || OwnedByUserOrRoot(entry->st_uid)))
        return std::string();
    return "others can write in it";
}

namespace {

// A link here could have been put by no one but the user or root.
bool LinkIsTrusted(int folderFd, const struct stat& link)
{
    return WhyNameNotKept(folderFd, &link).empty();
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
    // A walk to a file that may still be missing (OpenFolderOfFileByTrustedWay): a free name,
    // or a link to nothing at the file's own name, ends it. A link at that name that was
    // followed must lead to a name that is there.
    bool newFile = false;
    bool viaOwnLink = false;
    // A walk that keeps to folders whose names no one else can take (OpenFolderByKeptWay):
    // each folder is looked at before a name is taken from it, and a missing name is made.
    bool kept = false;
    std::string faultFolder;
    std::string fault;
};

// The walk stops at the folder way + name (name empty: the folder held) for what is wrong.
bool Fault(WALK& walk, const std::string& name, const std::string& what)
{
    walk.faultFolder = name.empty() ? (walk.way.empty() ? "/" : walk.way) : walk.way + "/" + name;
    walk.fault = what;
    errno = EPERM;
    return false;
}

// The name is free in the held folder of a kept walk: made a folder of the user's alone, on
// the disk before anything is made in it; the walk takes the name again.
bool MakeMissing(CHeldFd& at, WALK& walk, const std::string& name)
{
    const std::string why = WhyNameNotKept(at.Get(), nullptr);
    if (!why.empty())
        return Fault(walk, std::string(), why);
    if (mkdirat(at.Get(), name.c_str(), 0700) != 0) {
        if (errno != EEXIST || ++walk.retries > kMaxRetries)
            return Fault(walk, name, std::string("it cannot be made: ") + strerror(errno));
    } else {
        CHeldFd folder(openat(at.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0 || fsync(folder.Get()) != 0)
            return Fault(walk, std::string(), std::string("it cannot be synced: ") +
                                                  strerror(errno));
    }
    walk.names.push_front(name);
    return true;
}

// A link at the name leads to nothing now.
bool LeadsNowhere(int folderFd, const std::string& name)
{
    struct stat target;
    return fstatat(folderFd, name.c_str(), &target, 0) != 0 && errno == ENOENT;
}

// A missing name in the held folder: where the walk may make it or end at it.
bool TakeMissing(CHeldFd& at, WALK& walk, const std::string& name, bool last)
{
    if (errno != ENOENT)
        return walk.kept ? Fault(walk, name, std::string("it cannot be read: ") + strerror(errno))
                         : false;
    if (walk.kept)
        return MakeMissing(at, walk, name);
    if (!last || !walk.newFile || walk.viaOwnLink)
        return false;
    walk.fileName = name;
    return true;
}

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
        return TakeMissing(at, walk, name, last);
    if (walk.kept) {
        const std::string why = WhyNameNotKept(at.Get(), &info);
        if (!why.empty())
            return Fault(walk, std::string(), why);
    }
    if (S_ISLNK(info.st_mode) && (!last || followLast)) {
        // A link to nothing is the file itself: following it would make a file wherever it
        // points.
        if (last && walk.newFile && LinkIsTrusted(at.Get(), info) &&
            LeadsNowhere(at.Get(), name)) {
            walk.fileName = name;
            return true;
        }
        walk.viaOwnLink = walk.viaOwnLink || (last && walk.toFile);
        return FollowLink(at, walk, name, info, plantedLink);
    }
    if (last && walk.toFile) {
        walk.fileName = name;
        return true;
    }
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
        if (walk.kept)
            return Fault(walk, name, "it is not a folder (a file stands there)");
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
        return walk.kept ? Fault(walk, name, std::string("it cannot be opened: ") + strerror(errno))
                         : false;
    }
    at.Reset(next);
    walk.way += "/" + name;
    return true;
}

// Walks the names of walk from '/'; the folder reached is returned open with lastFlags.
int WalkFromTop(WALK& walk, bool followLast, int lastFlags, std::string* plantedLink)
{
    plantedLink->clear();
    CHeldFd at(open("/", (walk.names.empty() ? lastFlags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
    while (at.Get() >= 0 && !walk.names.empty()) {
        if (!Step(at, walk, followLast, lastFlags, plantedLink))
            return -1;
    }
    // The last name was "." or "..", a link that led to '/', or a file's: held as a path only.
    if (at.Get() >= 0 && (fcntl(at.Get(), F_GETFL) & O_PATH) != 0)
        at.Reset(openat(at.Get(), ".", lastFlags | O_DIRECTORY | O_CLOEXEC));
    return at.Release();
}

// The walk of an absolute path's names; false (errno set) for a path that is not absolute.
bool WalkOf(const std::string& path, WALK* walk)
{
    if (path.empty() || path[0] != '/') {
        errno = EINVAL;
        return false;
    }
    walk->names = NamesOf(path);
    return true;
}

// Walks the names of path; the folder reached is returned open with lastFlags.
int Walk(const std::string& path, bool followLast, int lastFlags, std::string* plantedLink)
{
    plantedLink->clear();
    WALK walk;
    return WalkOf(path, &walk) ? WalkFromTop(walk, followLast, lastFlags, plantedLink) : -1;
}

// Walks to the folder that holds the file path stands for, a link at its own name followed
// as any other; *name is the file's name in that folder.
int WalkToFolderOfFile(const std::string& path, std::string* name, std::string* plantedLink)
{
    plantedLink->clear();
    WALK walk;
    walk.toFile = true;
    if (!WalkOf(path, &walk))
        return -1;
    const int folder = WalkFromTop(walk, true, O_PATH, plantedLink);
    *name = walk.fileName;
    return folder;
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

int OpenFolderOfFileByTrustedWay(const std::string& path, std::string* way, std::string* name,
                                 std::string* plantedLink)
{
    plantedLink->clear();
    WALK walk;
    walk.toFile = true;
    walk.newFile = true;
    if (!WalkOf(path, &walk))
        return -1;
    CHeldFd folder(WalkFromTop(walk, true, O_PATH, plantedLink));
    if (folder.Get() < 0)
        return -1;
    if (walk.fileName.empty()) {
        errno = EISDIR;
        return -1;
    }
    // Opened to be synced; a folder the user may not list is held as a path only.
    const int readable = openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0)
        folder.Reset(readable);
    *way = walk.way.empty() ? "/" : walk.way;
    *name = walk.fileName;
    return folder.Release();
}

int OpenFolderByKeptWay(const std::string& path, std::string* faultFolder, std::string* fault)
{
    WALK walk;
    walk.kept = true;
    std::string plantedLink;
    const int folder = WalkOf(path, &walk)
                           ? WalkFromTop(walk, true, O_RDONLY | O_NONBLOCK, &plantedLink)
                           : -1;
    if (folder < 0 && walk.fault.empty())
        Fault(walk, std::string(), std::string("it cannot be reached: ") + strerror(errno));
    *faultFolder = walk.faultFolder;
    *fault = walk.fault;
    return folder;
}
