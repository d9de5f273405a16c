// The descriptor and extent files of one VMDK chain operation, replaced together.
#include "disklib/base/file_replace.h"
#include "disklib/base/memory.h"

namespace {

void SetEmpty(VMDK_FILE_SET* set)
{
    set->descriptor.active = 0;
    MemFree(set->extents.items);
    FileReplaceListInit(&set->extents);
}

} // namespace

void VmdkFileSetInit(VMDK_FILE_SET* set)
{
    FileReplaceSlotInit(&set->descriptor);
    FileReplaceListInit(&set->extents);
}

int VmdkFileSetCommit(VMDK_FILE_SET* set, const TEXT_VIEW* suffix, bool removeVariant)
{
    // The new descriptor may name extents or a parent that only the new extents fit, so it
    // takes its place last: a failure before it leaves the old descriptor over extents whose
    // new content reads the same through it.
    int result = FileReplaceListCommit(&set->extents, suffix, true, removeVariant);
    if (result == DISK_OK)
        result = FileReplaceSlotCommit(&set->descriptor, suffix, true, removeVariant);
    SetEmpty(set);
    return result;
}

int VmdkFileSetRollback(VMDK_FILE_SET* set)
{
    int result = FileReplaceSlotRollback(&set->descriptor);
    int extents = FileReplaceListRollback(&set->extents);
    if (result == DISK_OK)
        result = extents;
    SetEmpty(set);
    return result;
}

int VmdkFileSetUndo(VMDK_FILE_SET* set)
{
    int result = FileReplaceSlotRollback(&set->descriptor);
    if (result != DISK_OK)
        return result;
    return FileReplaceListRollback(&set->extents);
}
