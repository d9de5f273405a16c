// Questions about a machine's disk, answered from its VMDK descriptor: is it a child disk,
// where is its parent, and is it too large to be handled.
#ifndef VMTREE_VMX_VMX_DISK_QUERY_H
#define VMTREE_VMX_VMX_DISK_QUERY_H

#include <string>

#include "disklib/base/types.h"

// *hasParent = 1 for a child disk, 0 for a base disk; false when the descriptor cannot be read.
bool IsChildDisk(const std::wstring& vmdkPath, u32* hasParent);

// 0: parentPath = the parent disk's absolute, normalised path (its hint taken against the
// folder of vmdkPath); 1: a base disk; -1: the descriptor cannot be read or its hint is not a
// valid path. parentPath changes only on 0.
int GetParentDiskPath(const std::wstring& vmdkPath, std::wstring& parentPath);

// True when the descriptor gives the disk 2 TiB or more (DISK_ERR_TOO_LARGE).
bool IsDiskTooLarge(const std::wstring& vmdkPath);

#endif
