#include "disklib/vmdk/descriptor.h"

const char* VmdkEncodingName(u32) { return "UTF-8"; }
const char* VmdkAdapterName(i32) { return "lsilogic"; }
const char* VmdkHwVersionName(i32) { return "10"; }
i32 VmdkHwVersionIndex(u32) { return 7; }
int VmdkCreateTypeFromText(const TEXT_VIEW*, TEXT_ENCODING) { return VMDK_CREATE_UNKNOWN; }
const char* VmdkCreateTypeName(int) { return NULL; }
void VmdkDescriptorGeometry(const DISK_GEOMETRY*, i32, u32* cylinders, u32* heads, u32* sectors)
{
    *cylinders = 0;
    *heads = 16;
    *sectors = 63;
}
