// Where the metadata of an open sparse extent lies: the header with an embedded descriptor,
// the grain directories and every grain table. Writes change table entries and grains in
// place, so a table that shares a sector with other metadata, or a grain that does, would
// let a write destroy what the next open reads.
#ifndef DISKLIB_VMDK_SPARSE_METADATA_MAP_H
#define DISKLIB_VMDK_SPARSE_METADATA_MAP_H

#include "disklib/vmdk/sparse_extent.h"

enum { VMDK_METADATA_FIXED_RANGES = 3 };

struct VMDK_METADATA_MAP {
    // Header and descriptor, the directory and the redundant directory: [start, end).
    u64 fixedStart[VMDK_METADATA_FIXED_RANGES];
    u64 fixedEnd[VMDK_METADATA_FIXED_RANGES];
    u32 fixedCount;
    u32* tables;        // first sectors of the tables of both directories, ascending
    u32 tableCount;
};

void VmdkMetadataMapInit(VMDK_METADATA_MAP* map);
void VmdkMetadataMapFree(VMDK_METADATA_MAP* map);

// Collects the extent's metadata from its directories (read and bounds-checked already).
// DISK_ERR_FORMAT when a table overlaps another table, a directory, the header or the
// descriptor; DISK_ERR_NO_MEMORY. The map holds one u32 per table, as the directories do.
int VmdkMetadataMapBuild(const VMDK_SPARSE_EXTENT* extent, VMDK_METADATA_MAP* map);

// Whether sectors [start, start + count) touch any of the metadata.
bool VmdkMetadataMapOverlaps(const VMDK_METADATA_MAP* map, u64 start, u64 count);

#endif
