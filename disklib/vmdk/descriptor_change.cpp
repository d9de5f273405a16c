// Change sets: clearing, allocation, and setting an extent slot with its own copy of the name.
#include "disklib/vmdk/descriptor_change.h"

#include <cstring>

#include "disklib/base/memory.h"

void VmdkChangeParamClear(VMWARE_VMDK_CHANGE_PARAM* change)
{
    // The path is saved and put back after the zeroing, so clearing never loses it.
    const char* path = change->descriptorPath;
    memset(change, 0, sizeof(*change));
    change->descriptorPath = path;
}

VMWARE_VMDK_CHANGE_PARAM* VmdkChangeParamAlloc()
{
    VMWARE_VMDK_CHANGE_PARAM* change =
        (VMWARE_VMDK_CHANGE_PARAM*)MemAlloc(sizeof(VMWARE_VMDK_CHANGE_PARAM));
    if (change != NULL) {
        // This is set before clearing because VmdkChangeParamClear reads the field first, and
        // fresh MemAlloc memory is not initialised.
        change->descriptorPath = NULL;
        VmdkChangeParamClear(change);
    }
    return change;
}

bool VmdkChangeSetExtent(VMWARE_VMDK_CHANGE_PARAM* change, u32 index, u32 sectors,
                         const TEXT_VIEW* fileName, bool makeSparse)
{
    // A name of exactly VMDK_CHANGE_NAME_BYTES still fits; no terminator is stored, since fileName
    // carries its length.
    if (index >= VMDK_MAX_EXTENTS || fileName->length > VMDK_CHANGE_NAME_BYTES) {
        return false;
    }
    VMDK_CHANGE_EXTENT_SLOT* slot = &change->extents[index];
    if (fileName->length > 0) {
        // memmove also allows fileName to point into this slot's own storage already.
        memmove(slot->nameStorage, fileName->data, fileName->length);
    }
    slot->fileName.data = slot->nameStorage;
    slot->fileName.length = fileName->length;
    slot->sectors = sectors;
    slot->makeSparse = makeSparse ? 1 : 0;
    slot->set = 1;
    return true;
}
