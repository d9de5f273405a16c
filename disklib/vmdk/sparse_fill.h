// Grain copying between a sparse extent and the disks around it: filling the extent's holes
// from its parent, and copying its grains into another image. Used by the chain operations.
#ifndef DISKLIB_VMDK_SPARSE_FILL_H
#define DISKLIB_VMDK_SPARSE_FILL_H

#include "disklib/vmdk/sparse_extent.h"

struct VMDK_DISK;

// Writes into each unallocated grain the parent's data where the parent uses it
// (parentFirstSector: the parent's sector of the extent's first sector).
int VmdkSparseFillFromImage(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* parent,
                            u32 parentFirstSector, PROGRESS_CALLBACK progress, void* user,
                            u32 progressTotal);
// Writes into each unallocated grain the parent disk's data where the parent holds the grain
// in its own extents; the rest keeps falling through to the parent's parent.
int VmdkSparseFillFromVmdk(VMDK_SPARSE_EXTENT* extent, VMDK_DISK* parent, u32 firstSector,
                           PROGRESS_CALLBACK progress, void* user, u32 progressTotal);
// Writes every allocated grain of the extent into target at firstSector + its position.
int VmdkSparseCommitToImage(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* target, u32 firstSector,
                            PROGRESS_CALLBACK progress, void* user, u32 progressTotal);

// The source side of a fill: whether it holds data for a range, and reading it.
struct VMDK_FILL_SOURCE {
    int (*holds)(void* source, u32 firstSector, u32 count, u8* holds);
    int (*read)(void* source, u64 offset, u32 length, void* out);
    void* source;
};

// The fill loop behind both fills. Every callback may be NULL.
int VmdkSparseFill(VMDK_SPARSE_EXTENT* extent, const VMDK_FILL_SOURCE* source,
                   u32 sourceFirstSector, PROGRESS_CALLBACK progress, void* user,
                   u32 progressTotal);

#endif
