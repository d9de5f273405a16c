/*
 * Classifies the file system holding a path or an open folder by statfs's f_type, using the named
 * constants. RenumbersFiles decides whether inode numbers can be relied on; HasNoOwners decides
 * whether files keep their owners. When statfs fails, the inode checks assume stable inodes, while
 * FolderFdKeepsOwners assumes owners are not kept.
 */
#include "vmtree/support/file_system_kind.h"

#include <sys/statfs.h>

namespace {

// Magic numbers of statfs's f_type.
const unsigned long kFat = 0x4d44;
const unsigned long kExfat = 0x2011BAB0;
const unsigned long kFuse = 0x65735546;
const unsigned long kNtfs = 0x5346544e;      // the old kernel driver
const unsigned long kNtfs3 = 0x7366746e;
const unsigned long kCifs = 0xFF534D42;
const unsigned long kSmb2 = 0xFE534D42;
const unsigned long kSmb = 0x517B;
const unsigned long kNfs = 0x6969;
const unsigned long kV9fs = 0x01021997;
const unsigned long kVboxsf = 0x786f4256;

unsigned long TypeOf(const struct statfs& info)
{
    // Keeps only the low 32 bits, so a sign-extended f_type still equals its constant.
    return (unsigned long)info.f_type & 0xFFFFFFFFul;
}

bool RenumbersFiles(unsigned long type)
{
    switch (type) {
    case kFat: case kExfat: case kFuse: case kCifs: case kSmb2: case kSmb: case kV9fs:
    case kVboxsf:
        return true;
    default:
        return false;
    }
}

bool HasNoOwners(unsigned long type)
{
    switch (type) {
    case kFat: case kExfat: case kFuse: case kNtfs: case kNtfs3: case kCifs: case kSmb2:
    case kSmb: case kV9fs: case kVboxsf:
        return true;
    // The server keeps each file's owner as the account that made it, as a local disk does: a
    // home folder on NFS holds the user's links as the user's.
    case kNfs:
    default:
        return false;
    }
}

// For example, "a/b" gives "a", "/x" gives "/", and "x" gives ".".
std::string FolderOfPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool HasStableInodes(const std::string& path)
{
    struct statfs info;
    // A path that does not exist yet is judged by its folder. When both calls fail, the inodes are
    // taken as stable.
    if (statfs(path.c_str(), &info) != 0 && statfs(FolderOfPath(path).c_str(), &info) != 0)
        return true;
    return !RenumbersFiles(TypeOf(info));
}

bool FolderHasStableInodes(int folderFd)
{
    struct statfs info;
    return fstatfs(folderFd, &info) != 0 || !RenumbersFiles(TypeOf(info));
}

bool FolderFdKeepsOwners(int folderFd)
{
    struct statfs info;
    // A failed fstatfs counts as a file system that does not keep owners.
    return fstatfs(folderFd, &info) == 0 && !HasNoOwners(TypeOf(info));
}

bool FileSystemTypeKeepsOwners(unsigned long statfsType)
{
    return !HasNoOwners(statfsType & 0xFFFFFFFFul);
}

bool FileSystemTypeHasStableInodes(unsigned long statfsType)
{
    return !RenumbersFiles(statfsType & 0xFFFFFFFFul);
}
