// Where the data of one grain of a sparse extent is: nowhere (a hole), a plain grain or a
// compressed grain, found through the directory and the current grain table.
#ifndef DISKLIB_VMDK_GRAIN_LOCATION_H
#define DISKLIB_VMDK_GRAIN_LOCATION_H

#include "disklib/vmdk/sparse_extent.h"

enum {
    VMDK_GRAIN_HOLE = 0,        // no table or a zero entry: parent or zeros
    VMDK_GRAIN_PLAIN = 1,
    VMDK_GRAIN_COMPRESSED = 2,
    VMDK_GRAIN_ZEROED = 3       // entry 1 with the zeroed-grain flag: zeros, never the parent
};

struct VMDK_GRAIN_LOCATION {
    u32 kind;     // VMDK_GRAIN_*
    u32 sector;   // the grain's sector in the file (plain and compressed), else 0
    u8 hasTable;  // the grain's span has a grain table
};

// The piece of a byte range that falls into one grain: the grain at position, the offset in
// it and the bytes up to its end or to the end of the range.
struct VMDK_GRAIN_PIECE {
    u32 grain;
    u32 offset;
    u32 length;
};

void VmdkSparseGrainPiece(const VMDK_SPARSE_EXTENT* extent, u64 position, u32 remaining,
                          VMDK_GRAIN_PIECE* out);
// Bytes of the extent that a grain holds: a whole grain except for the extent's last one.
u32 VmdkSparseGrainBytesInExtent(const VMDK_SPARSE_EXTENT* extent, u32 grain);

// Loads the grain's table when needed (grain = index of the grain within the extent).
int VmdkSparseLocateGrain(VMDK_SPARSE_EXTENT* extent, u32 grain, VMDK_GRAIN_LOCATION* out);

// Grows *length (bytes, starting with the first grain's piece) over the following grains
// while they continue the run that `first` starts: holes after a hole, zeroed grains after a
// zeroed grain, plain grains stored right after each other. Never beyond `limit` bytes.
int VmdkSparseExtendRun(VMDK_SPARSE_EXTENT* extent, u32 grain,
                        const VMDK_GRAIN_LOCATION* first, u32 limit, u32* length);

#endif
