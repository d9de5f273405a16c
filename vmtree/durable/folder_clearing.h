// Emptying and removing a staging folder through its own descriptor: a name swapped for a link
// to another folder meanwhile never gets that folder's files removed.
#ifndef VMTREE_DURABLE_FOLDER_CLEARING_H
#define VMTREE_DURABLE_FOLDER_CLEARING_H

#include <sys/stat.h>

#include <string>

// Same device and inode.
bool SameDeviceAndInode(const struct stat& first, const struct stat& second);
// Removes every entry of the open folder but folders (a link goes as a link); false when
// something is left.
bool EmptyFolder(int folderFd);
// Nothing but "." and ".." in the open folder (false when it cannot be listed).
bool FolderIsEmpty(int folderFd);
// Removes the folder name in parentFd only while that name still is the (empty) folder
// identity describes.
bool RemoveFolderIfSame(int parentFd, const std::string& name, const struct stat& identity);

#endif
