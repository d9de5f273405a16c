#include "disklib/vmdk/descriptor_generate.h"

u32 VmdkGenerateDescriptor(char*, u32, const VMDK_NEW_DISK_PARAM*, const DISK_GEOMETRY*,
                           TEXT_ENCODING)
{
    return 0;
}
