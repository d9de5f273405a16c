// What a file system can be trusted to keep: the same inode number for a file across mounts
// and cache drops, and owners that say who made a file.
#ifndef VMTREE_SUPPORT_FILE_SYSTEM_KIND_H
#define VMTREE_SUPPORT_FILE_SYSTEM_KIND_H

#include <string>

// False where the file system may give a file another inode number when it is mounted again
// or its caches are dropped (FAT, exFAT, FUSE, network shares). For a path that is missing,
// its folder is asked; true when neither can be asked.
bool HasStableInodes(const std::string& path);
bool FolderHasStableInodes(int folderFd);

// False where a file's owner and mode prove nothing about who made it: every file shows the
// owner chosen at mount time (FAT, exFAT, NTFS, FUSE, SMB shares, 9p, VirtualBox shares) and anyone with the
// drive could have written it elsewhere. False too when the file system cannot be asked.
// NFS keeps owners: whether it keeps inode numbers is the other question, asked apart.
bool FolderFdKeepsOwners(int folderFd);

// The same two questions for a statfs f_type.
bool FileSystemTypeKeepsOwners(unsigned long statfsType);
bool FileSystemTypeHasStableInodes(unsigned long statfsType);

#endif
