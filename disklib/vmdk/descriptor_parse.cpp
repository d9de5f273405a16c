#include "disklib/vmdk/descriptor.h"

void VmdkDescriptorReset(VMDK_DESCRIPTOR*) {}
bool VmdkParseDescriptor(VMDK_DESCRIPTOR*, const TEXT_VIEW*) { return false; }
int VmdkParseDescriptorResult(VMDK_DESCRIPTOR*, const TEXT_VIEW*) { return DISK_ERR_READ; }
