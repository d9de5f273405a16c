// Telling a file from another one across a crash: what a name held when a change was recorded,
// compared with what it holds when the change is finished or undone, perhaps after the file
// system was mounted again.
//
// Where a file system keeps its inode numbers (ext4, XFS, btrfs, ...) a file is its inode,
// size and modification time. FAT, exFAT, network shares and FUSE file systems may number
// their files anew at each mount (exFAT through FUSE gave a file inode 40, then 4), so there
// a file is its size and modification time only, the time within the two seconds FAT keeps.
// A change that must later tell its new file from the old one on such a file system gives the
// new one a modification time apart from the old one's (MakeTimeDistinct).
#ifndef VMTREE_DURABLE_FILE_IDENTITY_H
#define VMTREE_DURABLE_FILE_IDENTITY_H

#include <string>

#include "disklib/base/types.h"
#include "vmtree/support/file_system_kind.h"

// A name as lstat saw it; inode 0: nothing was there.
struct FILE_IDENTITY {
    u64 device = 0;
    u64 inode = 0;
    u64 size = 0;
    u64 modifiedNs = 0;
    // The inode was read off a file system that keeps inode numbers across mounts (an
    // identity read back from a record says so too: the one it is compared with decides).
    bool stableInode = true;

    // The device is not compared: its number can change when the file system is mounted
    // again (a disk attached elsewhere, a loop device, a btrfs subvolume), as after the power
    // loss a record is for.
    bool operator==(const FILE_IDENTITY& other) const;
};

// What is under path now (the name itself, a link is not followed), in its held folder inside
// a held-folder scope (folder_held.h).
FILE_IDENTITY IdentityOf(const std::string& path);
// The same for the name in the open folder.
FILE_IDENTITY IdentityAt(int folderFd, const std::string& name);

// A file a change made, recorded as was once made (and again as its data was written): the
// name still holds it when a file is there and, where inodes are stable, its inode is the
// recorded one (size and time change as data goes in). Where they are not, a file cannot be
// told from one made later under the same name: one not older than the recorded one is taken
// for it (only a file removed while its record stayed, then made again by another run, could
// be mistaken for it).
bool IsStillMadeFile(const FILE_IDENTITY& now, const FILE_IDENTITY& was);

// Modification times closer than this are one time where inodes are not stable.
const u64 FILE_TIME_TOLERANCE_NS = 2000000000ull;

// Where newer and older (regular files) could not be told apart by their identities, moves
// newer's modification time past older's tolerance and syncs it; true when they can be told
// apart now.
bool MakeTimeDistinct(const std::string& newer, const std::string& older);

#endif
