#include "disklib/vmdk/descriptor_change.h"

void VmdkChangeParamClear(VMWARE_VMDK_CHANGE_PARAM*) {}
VMWARE_VMDK_CHANGE_PARAM* VmdkChangeParamAlloc() { return NULL; }
bool VmdkChangeSetExtent(VMWARE_VMDK_CHANGE_PARAM*, u32, u32, const TEXT_VIEW*, bool)
{
    return false;
}
