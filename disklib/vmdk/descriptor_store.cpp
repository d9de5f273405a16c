#include "disklib/vmdk/descriptor_store.h"

int VmdkWriteEmbeddedDescriptor(FILE*, const TEXT_VIEW*) { return DISK_ERR_FORMAT; }
int VmdkWriteDescriptorFile(const char*, const TEXT_VIEW*) { return DISK_ERR_FORMAT; }
