// Writing a new sparse extent file from any source image, in the normal or the
// stream-optimized layout, with plain or deflate-compressed grains.
#ifndef DISKLIB_VMDK_SPARSE_CREATE_H
#define DISKLIB_VMDK_SPARSE_CREATE_H

#include "disklib/base/file_replace.h"
#include "disklib/base/types.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/extent_file.h"

// Writes sectors sectors of source, from sourceFirstSector on, into a new extent file.
// descriptor (descriptorSectors x 512 bytes, at most 64 sectors) is embedded at sector 1 when
// given. With a slot the file is created as path + "_temp" and the slot records the pair and
// is marked active. Spans and grains that the source does not use (or, with sourceHasParent,
// does not hold itself) stay holes. The callback may be NULL; it gets
// (sectors done from sourceFirstSector, progressTotal). Returns DISK_OK, DISK_CANCELLED or an
// error; a partly written file stays for the caller to remove.
int VmdkSparseExtentCreate(const char* path, DISK_HANDLE* source, const VOLUME_LIST* volumes,
                           FILE_REPLACE_SLOT* slot, u32 descriptorSectors,
                           const char* descriptor, i32 hwVersionIndex, u32 sourceFirstSector,
                           u32 sectors, bool sourceHasParent, bool compressed,
                           bool streamOptimized, PROGRESS_CALLBACK progress, void* user,
                           u32 progressTotal);
// The same into target (extent_file.h): a path, or a name in an open folder.
int VmdkSparseExtentCreateAt(const VMDK_EXTENT_TARGET* target, DISK_HANDLE* source,
                             const VOLUME_LIST* volumes, u32 descriptorSectors,
                             const char* descriptor, i32 hwVersionIndex, u32 sourceFirstSector,
                             u32 sectors, bool sourceHasParent, bool compressed,
                             bool streamOptimized, PROGRESS_CALLBACK progress, void* user,
                             u32 progressTotal);

#endif
