// Grain tables of an open sparse extent: loading with checks against the file, reconciling
// the redundant copy, and storing entries back.
#ifndef DISKLIB_VMDK_GRAIN_TABLE_H
#define DISKLIB_VMDK_GRAIN_TABLE_H

#include "disklib/vmdk/sparse_extent.h"

// Whether an entry of a loaded table names a grain's sector: neither a hole (0) nor a grain
// of zeros (1, kept only in extents with the zeroed-grain flag).
inline bool VmdkGrainEntryHasSector(u32 entry)
{
    return entry > VMDK_GRAIN_ENTRY_ZEROED;
}

// Makes table index the current table, every entry checked and reconciled with its
// redundant copy. The cached inflated grain is forgotten when the table changes.
// A span without a table (directory entry 0) is DISK_ERR_FORMAT.
int VmdkSparseLoadGrainTable(VMDK_SPARSE_EXTENT* extent, u32 index);
// The same from table bytes read already: primary from the directory's table, redundant
// (ignored without a redundant directory) from the redundant one's.
int VmdkSparseLoadGrainTableFrom(VMDK_SPARSE_EXTENT* extent, u32 index, const u8* primary,
                                 const u8* redundant);

// Checks every directory entry: a table must lie inside the file and must not overlap the
// header, the descriptor or the grains. DISK_OK or DISK_ERR_FORMAT.
int VmdkSparseCheckDirectory(const VMDK_SPARSE_EXTENT* extent, const u32* directory,
                             u64 fileSectors);

// Writes one entry of the current table (in memory and both copies on disk).
int VmdkSparseStoreTableEntry(VMDK_SPARSE_EXTENT* extent, u32 entryIndex, u32 value);
// Writes the whole current table to both copies on disk.
int VmdkSparseStoreTable(VMDK_SPARSE_EXTENT* extent);

#endif
