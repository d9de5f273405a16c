// The files the disk library will write for a new disk, known before it writes any of them,
// so that the node operations can check every one of them first.
#ifndef VMTREE_NODEOPS_NEW_DISK_FILES_H
#define VMTREE_NODEOPS_NEW_DISK_FILES_H

#include <string>
#include <vector>

#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_generate.h"

struct VMDK_DISK;

// The files of a new child of parent at childPath: its descriptor file and, for a split
// parent, one extent per parent extent ("-s001" and so on). False when a name does not fit.
bool ChildDiskFiles(VMDK_DISK* parent, const std::wstring& childPath,
                    std::vector<std::wstring>& files);

// For a copy of the VMDK source: an adapter type or hardware version index of -1 in param is
// replaced by the one the source chain holds (unchanged when the chain has none).
void KeepSourceDiskValues(DISK_HANDLE* source, VMDK_NEW_DISK_PARAM* param);

// The files of a copy of source at destination as VmdkCreateFromImage will name them: the
// descriptor file and any extent files of their own. The library's result code.
int CopyDiskFiles(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* param,
                  const std::wstring& destination, std::vector<std::wstring>& files);

#endif
