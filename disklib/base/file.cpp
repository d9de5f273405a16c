#include "disklib/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disklib/base/folder_held.h"
#include "disklib/base/iterators.h"
#include "disklib/base/memory.h"

// Calls that take a path get the place's (folder_held.h): inside a scope, the name below the
// held folder's descriptor, so they act in that folder as their *at forms would.
namespace {

// fstatat on the place path is reached (folder_held.h); flags as fstatat's.
bool StatAt(const char* path, int flags, struct stat64* info)
{
    FOLDER_PLACE place;
    return FolderHeldPlace(path, &place) && fstatat64(place.folderFd, place.name, info, flags) == 0;
}

// True when info is of the regular file device and inode.
bool IsFileOf(const struct stat64& info, u64 device, u64 inode)
{
    return S_ISREG(info.st_mode) && (u64)info.st_dev == device && (u64)info.st_ino == inode;
}

// fseeko64 takes a signed offset: positions at or above 2^63 cannot be addressed.
bool SeekTo(FILE* file, u64 offset)
{
    if (offset > (u64)INT64_MAX)
        return false;
    return fseeko64(file, (off64_t)offset, SEEK_SET) == 0;
}

// A name given relative to AT_FDCWD (a path) is reached through its held folder: *folderFd and
// *name then point at place's.
bool PlaceInFolder(int* folderFd, const char** name, FOLDER_PLACE* place)
{
    if (*folderFd != AT_FDCWD)
        return true;
    if (!FolderHeldPlace(*name, place))
        return false;
    *folderFd = place->folderFd;
    *name = place->name;
    return true;
}

// Opens the file this process made at path for changing its access: never through a link,
// never a FIFO's wait, and only a regular file with a single name (a second name would be
// someone else's file). -1 when it is anything else.
int OpenOwnFile(int folderFd, const char* path, struct stat64* info)
{
    int fd = openat(folderFd, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat64(fd, info) == 0 && S_ISREG(info->st_mode) && info->st_nlink == 1)
        return fd;
    close(fd);
    return -1;
}

// Everything through one descriptor, so what is changed is the file that was checked.
bool ChangeOwnFile(int fd, const char* model, bool sync)
{
    struct stat64 access;
    if (model != NULL) {
        if (!StatAt(model, 0, &access))
            return false;
        // The owner and group only where this process may give them; the mode always.
        if (fchown(fd, access.st_uid, access.st_gid) != 0) {
            // A file that keeps this process's owner keeps the mode below all the same.
        }
        if (fchmod(fd, access.st_mode & 07777) != 0)
            return false;
    }
    // File systems that cannot sync at all say so with EINVAL; nothing more can be done there.
    return !sync || fsync(fd) == 0 || errno == EINVAL;
}

bool SettleOwnFile(const char* path, const char* model, bool sync, u64* device, u64* inode)
{
    struct stat64 info;
    FOLDER_PLACE place;
    int fd = FolderHeldPlace(path, &place) ? OpenOwnFile(place.folderFd, place.name, &info) : -1;
    if (fd < 0)
        return false;
    bool expected = *inode == 0 || ((u64)info.st_dev == *device && (u64)info.st_ino == *inode);
    bool changed = expected && ChangeOwnFile(fd, model, sync);
    bool closed = close(fd) == 0;
    if (!changed || !closed)
        return false;
    *device = (u64)info.st_dev;
    *inode = (u64)info.st_ino;
    return true;
}

} // namespace

int FileOpenRegularFd(const char* path, int flags)
{
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come; O_NOCTTY
    // keeps a terminal from becoming this process's.
    const bool writes = (flags & O_ACCMODE) != O_RDONLY;
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return -1;
    // Inside a scope a file is written only under its own name, never through a link
    // someone put there.
    if (writes && place.folderFd != AT_FDCWD)
        flags |= O_NOFOLLOW;
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open64(place.path, flags);
    if (fd < 0)
        return -1;
    struct stat64 info;
    if (fstat64(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Inside a scope only a file made there is written again, and only while its name still
    // leads to that very file.
    if (writes && !FolderHeldMayWrite(fd)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    // Reads of a regular file never block; the flag goes only so that nothing else sees it.
    int status = fcntl(fd, F_GETFL);
    if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool FileOpen(const char* path, bool readOnly, FILE** out)
{
    int fd = FileOpenRegularFd(path, readOnly ? O_RDONLY : O_RDWR);
    if (fd < 0)
        return false;
    FILE* file = fdopen(fd, readOnly ? "rb" : "r+b");
    if (file == NULL) {
        close(fd);
        return false;
    }
    *out = file;
    return true;
}

bool FileCreate(const char* path, FILE** out)
{
    return FileCreateWithMode(path, 0666, out);
}

bool FileCreateWithMode(const char* path, u32 mode, FILE** out)
{
    return FileCreateAt(AT_FDCWD, path, mode, out);
}

bool FileCreateAt(int folderFd, const char* name, u32 mode, FILE** out)
{
    // Never through a name someone planted: a link there is refused, not followed, and an
    // existing file is not taken over.
    FOLDER_PLACE place;
    if (!PlaceInFolder(&folderFd, &name, &place))
        return false;
    int fd = openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    (mode_t)(mode & 0777));
    if (fd < 0)
        return false;
    FolderHeldNoteMade(fd);
    FILE* file = fdopen(fd, "w+b");
    if (file == NULL) {
        close(fd);
        unlinkat(folderFd, name, 0);
        return false;
    }
    *out = file;
    return true;
}

bool FileWriteNewAt(int folderFd, const char* name, u32 mode, const void* data, u32 length)
{
    FILE* file = NULL;
    if (!FileCreateAt(folderFd, name, mode, &file))
        return false;
    bool written = FileWriteAt(file, 0, length, data) && fflush(file) == 0 &&
                   fsync(fileno(file)) == 0;
    if (FileClose(file) && written)
        return true;
    unlinkat(folderFd, name, 0);
    return false;
}

bool FileClose(FILE* file)
{
    if (file == NULL)
        return true;
    bool flushed = fflush(file) == 0;
    bool closed = fclose(file) == 0;
    return flushed && closed;
}

bool FileGetSize(FILE* file, u64* size)
{
    if (fseeko64(file, 0, SEEK_END) != 0)
        return false;
    off64_t position = ftello64(file);
    if (position < 0)
        return false;
    *size = (u64)position;
    return true;
}

bool FileReadAt(FILE* file, u64 offset, u32 length, void* buffer)
{
    if (!SeekTo(file, offset))
        return false;
    return fread(buffer, 1, length, file) == length;
}

bool FileRangeIsHole(FILE* file, u64 offset, u64 length)
{
    if (offset > (u64)INT64_MAX || length > (u64)INT64_MAX - offset)
        return false;
    // Written bytes still in the stream's buffer are data the file system cannot see yet.
    if (fflush(file) != 0)
        return false;
    off64_t data = lseek64(fileno(file), (off64_t)offset, SEEK_DATA);
    if (data < 0)
        return errno == ENXIO;   // nothing but a hole up to the end
    return (u64)data >= offset + length;
}

bool FileWriteAt(FILE* file, u64 offset, u32 length, const void* data)
{
    if (!SeekTo(file, offset))
        return false;
    // Flushed at once: a failure that stdio would meet only later (a full volume) belongs
    // to this write, not to a later read or to a close whose result nobody looks at.
    return fwrite(data, 1, length, file) == length && fflush(file) == 0;
}

bool FileSetSize(FILE* file, u64 size)
{
    if (size > (u64)INT64_MAX)
        return false;
    // Buffered bytes go out first, so that none lands beyond the new end afterwards.
    fflush(file);
    return ftruncate64(fileno(file), (off64_t)size) == 0;
}

bool FileSyncPath(const char* path)
{
    // A FIFO planted under the name must not hold the open until a writer comes.
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return false;
    int fd = openat(place.folderFd, place.name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // File systems that cannot sync at all say so with EINVAL; nothing more can be done there.
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    bool closed = close(fd) == 0;
    return synced && closed;
}

bool FileSyncFolderOf(const char* path)
{
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return false;
    if (place.folderFd != AT_FDCWD)
        return fsync(place.folderFd) == 0 || errno == EINVAL;
    const char* slash = std::strrchr(path, '/');
    if (slash == NULL)
        return FileSyncPath(".");
    char folder[4096];
    size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= sizeof(folder))
        return false;
    std::memcpy(folder, path, length);
    folder[length] = 0;
    return FileSyncPath(folder);
}

bool FileExists(const char* path)
{
    struct stat64 info;
    return StatAt(path, 0, &info);
}

bool FileRemove(const char* path)
{
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return false;
    return remove(place.path) == 0;
}

bool FileRemoveMade(const char* path)
{
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return false;
    if (place.folderFd == AT_FDCWD)
        return remove(path) == 0;
    // A name someone else swapped since the file was made leads to their file or link: it
    // stays. A link of this user's own goes as a leftover would (the link, never its target).
    struct stat64 info;
    if (fstatat64(place.folderFd, place.name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool ownLink = S_ISLNK(info.st_mode) && info.st_uid == geteuid();
    if (!ownLink && (!S_ISREG(info.st_mode) || !FolderHeldWasMade((u64)info.st_dev,
                                                                  (u64)info.st_ino,
                                                                  (u32)info.st_uid))) {
        errno = EPERM;
        return false;
    }
    return remove(place.path) == 0;
}

int FileRenameIdentity(const char* from, const char* to, u64 device, u64 inode)
{
    FOLDER_PLACE source;
    FOLDER_PLACE destination;
    if (inode == 0 || !FolderHeldPlace(from, &source) || !FolderHeldPlace(to, &destination))
        return -1;
    // Looked at in the held folder right before the rename; a swap in the moment between
    // the look and the rename shows in what the rename put under to, which the caller then
    // takes back.
    struct stat64 info;
    if (fstatat64(source.folderFd, source.name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !IsFileOf(info, device, inode) || rename(source.path, destination.path) != 0)
        return -1;
    return fstatat64(destination.folderFd, destination.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                   IsFileOf(info, device, inode)
               ? 0
               : 1;
}

bool FileRename(const char* from, const char* to)
{
    FOLDER_PLACE source;
    FOLDER_PLACE destination;
    if (!FolderHeldPlace(from, &source) || !FolderHeldPlace(to, &destination))
        return false;
    return rename(source.path, destination.path) == 0;
}

bool FileRemoveStale(const char* path)
{
    // unlink takes a symbolic link itself away, never the file it points to.
    FOLDER_PLACE place;
    if (!FolderHeldPlace(path, &place))
        return false;
    return unlink(place.path) == 0 || errno == ENOENT;
}

int FileLink(const char* existing, const char* newName)
{
    FOLDER_PLACE source;
    FOLDER_PLACE destination;
    if (!FolderHeldPlace(existing, &source) || !FolderHeldPlace(newName, &destination))
        return -1;
    if (link(source.path, destination.path) == 0)
        return 0;
    // FAT and exFAT have no hard links at all; other failures are real ones.
    return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ? 1 : -1;
}

bool FileHasWriteBit(const char* path)
{
    struct stat64 info;
    return !StatAt(path, 0, &info) || (info.st_mode & 0222) != 0;
}

bool FileCopyAccess(const char* from, const char* to)
{
    u64 device = 0;
    u64 inode = 0;
    return SettleOwnFile(to, from, false, &device, &inode);
}

bool FileSettleNew(const char* path, const char* model, u64* device, u64* inode)
{
    return SettleOwnFile(path, model, true, device, inode);
}

bool FileLimitAccessAt(int folderFd, const char* name, const char* model)
{
    struct stat64 access;
    if (!StatAt(model, 0, &access))
        return false;
    FOLDER_PLACE place;
    if (!PlaceInFolder(&folderFd, &name, &place))
        return false;
    struct stat64 info;
    int fd = OpenOwnFile(folderFd, name, &info);
    if (fd < 0)
        return false;
    // Nothing to take away leaves the mode alone: a file system with one mode for every file
    // (FAT, exFAT) refuses even a change to what it already shows.
    const mode_t kept = info.st_mode & access.st_mode & 07777;
    bool limited = kept == (info.st_mode & 07777) || fchmod(fd, kept) == 0;
    bool closed = close(fd) == 0;
    return limited && closed;
}

bool FileHasIdentity(const char* path, u64 device, u64 inode)
{
    struct stat64 info;
    return StatAt(path, AT_SYMLINK_NOFOLLOW, &info) && IsFileOf(info, device, inode);
}

bool FileIsSoleRegular(const char* path)
{
    struct stat64 info;
    return StatAt(path, AT_SYMLINK_NOFOLLOW, &info) && S_ISREG(info.st_mode) &&
           info.st_nlink == 1;
}

bool FileNameTaken(const char* path)
{
    struct stat64 info;
    return StatAt(path, AT_SYMLINK_NOFOLLOW, &info);
}

bool FileIsSameFile(const char* first, const char* second)
{
    struct stat64 a, b;
    if (!StatAt(first, 0, &a) || !StatAt(second, 0, &b))
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FileGetIdentity(FILE* file, u64* device, u64* inode)
{
    struct stat64 info;
    if (fstat64(fileno(file), &info) != 0)
        return false;
    *device = (u64)info.st_dev;
    *inode = (u64)info.st_ino;
    return true;
}

bool FileIsRegular(const char* path)
{
    struct stat64 info;
    return StatAt(path, 0, &info) && S_ISREG(info.st_mode);
}

bool FileIsNotRegular(const char* path)
{
    struct stat64 info;
    return StatAt(path, 0, &info) && !S_ISREG(info.st_mode);
}
