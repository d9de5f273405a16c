// A flat extent: a plain file that holds a run of the disk's sectors at a byte offset.
#ifndef DISKLIB_VMDK_FLAT_EXTENT_H
#define DISKLIB_VMDK_FLAT_EXTENT_H

#include <cstdio>

#include "disklib/base/file_replace.h"
#include "disklib/base/text_view_types.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/extent_file.h"
#include "disklib/vmdk/sparse_extent.h"

struct VMDK_FLAT_EXTENT {
    FILE* file;
    u64 offset;        // byte position of the extent's first sector in the file
    u32 sectors;
    u32 firstSector;   // where the extent starts within the disk
    TEXT_BUFFER path;
    char pathStorage[VMDK_PATH_CAPACITY];
};

void VmdkFlatExtentInit(VMDK_FLAT_EXTENT* extent);
void VmdkFlatExtentClose(VMDK_FLAT_EXTENT* extent);
// DISK_ERR_OPEN, DISK_ERR_SIZE, DISK_ERR_FORMAT (file shorter than byteOffset + sectors x 512),
// DISK_ERR_ARGUMENT (path too long); on failure the extent is closed.
int VmdkFlatExtentOpen(VMDK_FLAT_EXTENT* extent, const char* path, bool readOnly,
                       u64 byteOffset, u32 firstSector, u32 sectors);
int VmdkFlatExtentRead(VMDK_FLAT_EXTENT* extent, u64 position, u32 length, void* out);
int VmdkFlatExtentWrite(VMDK_FLAT_EXTENT* extent, u64 position, u32 length, const void* data);
// *unused = 1 when every sector of the range is all zero (the volume list is not consulted).
int VmdkFlatExtentIsRangeUnused(VMDK_FLAT_EXTENT* extent, const VOLUME_LIST* volumes,
                                u64 firstSector, u32 count, u8* unused);

// Creates a flat extent file holding sectors sectors of source from sourceFirstSector on.
// With a slot the file is path + "_temp" and the slot is filled and marked active. The
// callback may be NULL. DISK_OK, DISK_CANCELLED or an error; a partial file stays.
int VmdkWriteFlatExtent(const char* path, DISK_HANDLE* source, FILE_REPLACE_SLOT* slot,
                        u32 sourceFirstSector, u32 sectors, PROGRESS_CALLBACK progress,
                        void* user, u32 progressTotal);
// The same into target (extent_file.h): a path, or a name in an open folder.
int VmdkWriteFlatExtentAt(const VMDK_EXTENT_TARGET* target, DISK_HANDLE* source,
                          u32 sourceFirstSector, u32 sectors, PROGRESS_CALLBACK progress,
                          void* user, u32 progressTotal);

#endif
