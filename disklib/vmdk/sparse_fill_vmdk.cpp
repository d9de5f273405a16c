/*
 * Fills a sparse extent's holes from a parent VMDK disk by giving the fill loop that disk as its
 * source. A range counts as held only when one of the parent's own extents allocates it. Data is
 * read through VmdkRead.
 */
#include "disklib/vmdk/sparse_fill.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

// The parent disk holds a grain when one of its own extents has it allocated.
int DiskHolds(void* source, u32 firstSector, u32 count, u8* holds)
{
    u8 hole = 1;
    int result = VmdkIsRangeUnallocated(static_cast<VMDK_DISK*>(source), NULL, firstSector,
                                        count, &hole);
    *holds = !hole;
    return result;
}

int DiskRead(void* source, u64 offset, u32 length, void* out)
{
    return VmdkRead(static_cast<VMDK_DISK*>(source), offset, length, out);
}

} // namespace

int VmdkSparseFillFromVmdk(VMDK_SPARSE_EXTENT* extent, VMDK_DISK* parent, u32 firstSector,
                           PROGRESS_CALLBACK progress, void* user, u32 progressTotal)
{
    VMDK_FILL_SOURCE source = {DiskHolds, DiskRead, parent};
    return VmdkSparseFill(extent, &source, firstSector, progress, user, progressTotal);
}
