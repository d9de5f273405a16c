// An open hosted sparse extent: one file of a VMDK disk that stores only the grains ever
// written, found through a grain directory and grain tables of 512 entries.
#ifndef DISKLIB_VMDK_SPARSE_EXTENT_H
#define DISKLIB_VMDK_SPARSE_EXTENT_H

#include <cstdio>

#include <zlib.h>

#include "disklib/base/text_view_types.h"
#include "disklib/base/types.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/sparse_header.h"

enum { VMDK_PATH_CAPACITY = 4096 };

// currentTable when no table is held in memory.
const u32 VMDK_NO_TABLE = 0xFFFFFFFFu;
// A grain table entry that names no sector: a grain of zeros when the header has the
// zeroed-grain flag, else a grain never written.
const u32 VMDK_GRAIN_ENTRY_ZEROED = 1;

struct VMDK_SPARSE_EXTENT {
    FILE* file;
    VMDK_SPARSE_HEADER header;
    u32 sectors;                // the extent's size from the descriptor
    u32 tableCount;
    u32* directory;
    u32* redundantDirectory;    // NULL without a redundant directory
    u32 currentTable;           // index of the table in memory, VMDK_NO_TABLE when none
    u32* table;                 // 0: hole, 1: zeros (with zeroedGrains), else a sector
    u32* redundantTable;        // present with a redundant directory
    u32 nextFreeSector;         // where the next new grain goes; 0 when grains are never added
    u8 readOnly;
    u64 entryLimit;             // table entries (and their grains) must end at or below it
    DISK_HANDLE* parent;        // not owned; NULL reads holes as zeros
    u32 firstSector;            // where the extent starts within the disk
    u8 compressed;              // flags bit 16
    u8 zeroedGrains;            // flags bit 2: tables keep entries of 1 (grains of zeros)
    u8 streamLayout;            // the directory was found through the footer
    u8 ownsInflater;
    z_stream* inflater;
    u32 grainSize;              // sectors per grain
    u32 grainBytes;
    u8* compressedBuffer;       // 2 x grainBytes, compressed grains only
    u8* grainCache;             // grainBytes, the last inflated grain
    i32 cachedGrain;            // index within the current table of the cached grain, -1 none
    TEXT_BUFFER path;
    char pathStorage[VMDK_PATH_CAPACITY];
};

void VmdkSparseExtentInit(VMDK_SPARSE_EXTENT* extent);
void VmdkSparseExtentClose(VMDK_SPARSE_EXTENT* extent);

// Opens and checks an extent file of `sectors` sectors. separateDescriptor tells that the
// disk's descriptor lives in a file of its own (then the header's descriptor fields are not
// required to be empty). inflater: an inflate stream already initialised with
// VmdkGrainInflaterInit and shared by the disk's extents, or NULL to let the extent keep its
// own. On failure the extent is closed again.
int VmdkSparseExtentOpen(VMDK_SPARSE_EXTENT* extent, const char* path, bool readOnly,
                         bool separateDescriptor, DISK_HANDLE* parent, z_stream* inflater,
                         u32 firstSector, u32 sectors);

// Byte ranges relative to the extent.
int VmdkSparseRead(VMDK_SPARSE_EXTENT* extent, u64 byteOffset, u32 length, void* out);
int VmdkSparseWrite(VMDK_SPARSE_EXTENT* extent, u64 byteOffset, u32 length, const void* data);

// Appends a whole grain (grainBytes) at the end of the file and points entry entryIndex of
// the current table at it. Only plain extents of the normal layout take new grains.
int VmdkSparseAppendGrain(VMDK_SPARSE_EXTENT* extent, u32 entryIndex, const u8* grainData);

// *unused = 1 when every sector of the range is not used by the volumes' file systems
// (volumes may be NULL) or is all zero; holes ask the parent with the progress pair.
int VmdkSparseIsRangeUnused(VMDK_SPARSE_EXTENT* extent, const VOLUME_LIST* volumes,
                            u32 firstSector, u32 count, u8* unused,
                            IMAGE_PROGRESS_FUNCTION progress, void* progressContext);
// *hole = 1 when no grain overlapping the range is allocated in this extent.
int VmdkSparseIsRangeUnallocated(VMDK_SPARSE_EXTENT* extent, u32 firstSector, u32 count,
                                 u8* hole);

#endif
