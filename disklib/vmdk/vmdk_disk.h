// An open VMDK disk: its descriptor, its extents (all flat or all sparse) laid end to end, and
// for a child disk its parent opened read-only as any image. The implementation behind
// DISK_HANDLE type 0.
#ifndef DISKLIB_VMDK_VMDK_DISK_H
#define DISKLIB_VMDK_VMDK_DISK_H

#include <zlib.h>

#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor.h"
#include "disklib/vmdk/descriptor_change.h"
#include "disklib/vmdk/flat_extent.h"
#include "disklib/vmdk/sparse_extent.h"

// Parent links followed at most; a longer chain (or a loop) does not open.
enum { VMDK_MAX_CHAIN_DEPTH = 64 };

struct VMDK_DISK {
    DISK_GEOMETRY geometry;
    u32 extentCount;
    u32 flat;                            // copied from the descriptor
    VMDK_SPARSE_EXTENT* sparseExtents;   // extentCount of them when flat is 0
    VMDK_FLAT_EXTENT* flatExtents;       // extentCount of them when flat is 1
    u8 parentMissing;                    // a parent link, but no parent opened
    DISK_HANDLE* parent;                 // owned; NULL for a base disk or a missing parent
    z_stream inflater;                   // shared by the sparse extents
    u8 inflaterReady;
    VMDK_DESCRIPTOR descriptor;          // views point into descriptorText
    TEXT_BUFFER descriptorText;          // MemAlloc'ed by the descriptor reader, owned
    TEXT_BUFFER path;                    // the descriptor file's UTF-8 path
    char pathStorage[VMDK_PATH_CAPACITY];
};

VMDK_DISK* VmdkDiskAlloc();
void VmdkDiskInit(VMDK_DISK* disk);

// Opens the disk whose descriptor (or monolithic sparse file) is path. extentPaths, when not
// NULL, replaces the extent paths of the descriptor (one per extent). parentMode is one of
// VMDK_PARENT_*. On failure the disk is back in its initialised state.
int VmdkOpen(VMDK_DISK* disk, const char* path, bool readOnly, const TEXT_VIEW* extentPaths,
             int parentMode);
int VmdkOpenFile(VMDK_DISK* disk, const char* path, bool readOnly, int parentMode);
int VmdkOpenWithExtentPaths(VMDK_DISK* disk, const char* path, bool readOnly,
                            const TEXT_VIEW* extentPaths);
void VmdkClose(VMDK_DISK* disk);
// DISK_ERR_FORMAT when two sparse extents of the open disk are one file (a writable disk
// must not have them: both would append grains at the same place).
int VmdkCheckDistinctExtentFiles(const VMDK_DISK* disk);

void VmdkGetGeometry(const VMDK_DISK* disk, DISK_GEOMETRY* out);
// Index of the extent holding sector: the last one whose first sector is not above it;
// -1 without extents.
i32 VmdkFindExtent(const VMDK_DISK* disk, u32 sector);
int VmdkRead(VMDK_DISK* disk, u64 offset, u32 length, void* out);
int VmdkWrite(VMDK_DISK* disk, u64 offset, u32 length, const void* data);
int VmdkIsRangeUnused(VMDK_DISK* disk, const VOLUME_LIST* volumes, u32 firstSector, u32 count,
                      u8* unused, IMAGE_PROGRESS_FUNCTION progress, void* progressContext);
bool VmdkIsSelfContained(const VMDK_DISK* disk);
bool VmdkHasParent(const VMDK_DISK* disk);
int VmdkIsRangeUnallocated(VMDK_DISK* disk, const VOLUME_LIST* volumes, u32 firstSector,
                           u32 count, u8* hole);
VMDK_DESCRIPTOR* VmdkGetDescriptor(VMDK_DISK* disk);

// Completes a change set for target with the keys that the disk (and its VMDK ancestors)
// have and target lacks. False when the chain meets a parent that is not a VMDK disk.
bool VmdkInheritChanges(VMDK_DISK* disk, const VMDK_DESCRIPTOR* target,
                        VMWARE_VMDK_CHANGE_PARAM* change);

#endif
