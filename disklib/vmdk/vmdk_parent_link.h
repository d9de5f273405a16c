// Following the parent link of a child disk: the parent's path from parentFileNameHint, and
// a bound on the length of a chain so that loops of links end.
#ifndef DISKLIB_VMDK_VMDK_PARENT_LINK_H
#define DISKLIB_VMDK_VMDK_PARENT_LINK_H

#include "disklib/vmdk/descriptor.h"

// The hint of a child descriptor resolved against the folder of childPath (UTF-8, '/' style,
// normalised, terminated) into out (capacity VMDK_PATH_CAPACITY). DISK_ERR_FORMAT when the hint
// is not a valid path or does not resolve.
int VmdkResolveParentPath(const TEXT_VIEW* childPath, const VMDK_DESCRIPTOR* descriptor,
                          TEXT_BUFFER* out);
// DISK_ERR_FORMAT when the hint leads back to the child itself (same normalised path or the
// same file).
int VmdkCheckNotSelf(const TEXT_VIEW* childPath, const TEXT_BUFFER* parentPath);
// Follows the parent links from the disk at path by reading descriptors only:
// DISK_ERR_FORMAT when no base disk comes within VMDK_MAX_CHAIN_DEPTH links (a loop or a
// chain too long to open). Links that cannot be followed end the walk with DISK_OK; opening
// the disks reports them.
int VmdkCheckChainDepth(const char* path);

#endif
