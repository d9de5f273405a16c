/*
 * Reads what a name holds now through lstat or fstatat and packs device, inode, size and
 * nanosecond modification time into a FILE_IDENTITY, with a flag saying whether the file system
 * keeps its inode numbers. Equality and IsStillMadeFile compare inodes exactly only where that
 * flag allows, and otherwise fall back to size and a time within FILE_TIME_TOLERANCE_NS.
 * MakeTimeDistinct builds on both: it reads two identities, moves the newer file's time when they
 * compare equal, and reads them again to confirm.
 */
#include "vmtree/durable/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disklib/base/folder_held.h"
#include "vmtree/support/file_system_kind.h"

namespace {

FILE_IDENTITY FromStat(const struct stat64& info, bool stable)
{
    FILE_IDENTITY identity;
    identity.device = (u64)info.st_dev;
    identity.inode = (u64)info.st_ino;
    identity.size = (u64)info.st_size;
    // Seconds and nanoseconds folded into one count: 3 s and 500 ns give 3000000500.
    identity.modifiedNs = (u64)info.st_mtim.tv_sec * 1000000000u + (u64)info.st_mtim.tv_nsec;
    identity.stableInode = stable;
    return identity;
}

u64 Distance(u64 a, u64 b)
{
    return a > b ? a - b : b - a;
}

}  // namespace

bool FILE_IDENTITY::operator==(const FILE_IDENTITY& other) const
{
    // One side holding a file and the other nothing (inode 0) never compares equal, whatever the
    // other fields hold.
    if ((inode != 0) != (other.inode != 0))
        return false;
    if (stableInode && other.stableInode)
        return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    // Without stable inodes, times 1.5 s apart with the same size count as one file.
    return size == other.size && Distance(modifiedNs, other.modifiedNs) < FILE_TIME_TOLERANCE_NS;
}

bool IsStillMadeFile(const FILE_IDENTITY& now, const FILE_IDENTITY& was)
{
    if (now.inode == 0 || was.inode == 0)
        return false;
    if (now.stableInode)
        return now.inode == was.inode;
    // Only now's flag decides. The new file may be up to the tolerance older than the record,
    // because a coarse clock can round its time down.
    return now.modifiedNs + FILE_TIME_TOLERANCE_NS >= was.modifiedNs;
}

FILE_IDENTITY IdentityOf(const std::string& path)
{
    // Inside a held-folder scope the name is looked at in the folder the operation holds,
    // as the file layer reaches it, never through a folder swapped in since.
    FOLDER_PLACE place;
    // A place that cannot be worked out reads as nothing there (inode 0).
    if (!FolderHeldPlace(path.c_str(), &place))
        return FILE_IDENTITY();
    // AT_FDCWD means no folder is held, so the path is looked at directly.
    if (place.folderFd != AT_FDCWD)
        return IdentityAt(place.folderFd, place.name);
    struct stat64 info;
    if (lstat64(path.c_str(), &info) != 0)
        return FILE_IDENTITY();
    return FromStat(info, HasStableInodes(path));
}

FILE_IDENTITY IdentityAt(int folderFd, const std::string& name)
{
    struct stat64 info;
    if (fstatat64(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return FILE_IDENTITY();
    return FromStat(info, FolderHasStableInodes(folderFd));
}

bool MakeTimeDistinct(const std::string& newer, const std::string& older)
{
    const FILE_IDENTITY now = IdentityOf(newer);
    const FILE_IDENTITY old = IdentityOf(older);
    // Identities that already differ, or that can be told apart by a stable inode, need no change.
    if (now.inode == 0 || old.inode == 0 || !(now == old) || now.stableInode)
        return true;
    // Twice the tolerance: a time kept in two-second steps still differs after rounding.
    const u64 moved = old.modifiedNs + 2 * FILE_TIME_TOLERANCE_NS;
    const int fd = open(newer.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Only the modification time is set; UTIME_OMIT leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)(moved / 1000000000u);
    times[1].tv_nsec = (long)(moved % 1000000000u);
    const bool done = futimens(fd, times) == 0 && fsync(fd) == 0;
    close(fd);
    // Read back, because the file system may store the time rounded.
    return done && !(IdentityOf(newer) == IdentityOf(older));
}
