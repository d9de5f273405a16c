// The fixed words of descriptor texts: encoding, adapter, virtual hardware version and
// createType names, and the geometry values a new descriptor carries.
#include "disklib/vmdk/descriptor.h"

#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_text.h"

namespace {

// virtualHWVersion text per index; index 7 also stands for every number not listed.
const char* const kHwVersionNames[VMDK_HW_VERSION_INDEX_COUNT] = {
    "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
const i32 kHwVersionOther = 7;

// createType spellings in VMDK_CREATE_* order.
const char* const kCreateTypeNames[] = {
    "monolithicSparse", "streamOptimized",    "twoGbMaxExtentSparse",
    "monolithicFlat",   "twoGbMaxExtentFlat", "vmfs"};
const int kCreateTypeCount = sizeof(kCreateTypeNames) / sizeof(kCreateTypeNames[0]);

const u32 kDefaultHeads = 16;
const u32 kDefaultSectorsPerTrack = 63;
const u32 kIdeMaxCylinders = 16383;

}  // namespace

const char* VmdkEncodingName(u32 kind)
{
    return kind == VMDK_ENCODING_SHIFT_JIS ? "Shift_JIS" : "UTF-8";
}

const char* VmdkAdapterName(i32 index)
{
    if (index == VMDK_ADAPTER_IDE) {
        return "ide";
    }
    return index == VMDK_ADAPTER_BUSLOGIC ? "buslogic" : "lsilogic";
}

const char* VmdkHwVersionName(i32 index)
{
    if (index < 0 || index >= VMDK_HW_VERSION_INDEX_COUNT) {
        return kHwVersionNames[kHwVersionOther];
    }
    return kHwVersionNames[index];
}

i32 VmdkHwVersionIndex(u32 version)
{
    if (version == 0) {
        return -1;
    }
    if (version >= 3 && version <= 9) {
        return (i32)(version - 3);
    }
    if (version == 11 || version == 12) {
        return (i32)(version - 3);
    }
    return kHwVersionOther;
}

int VmdkCreateTypeFromText(const TEXT_VIEW* value, TEXT_ENCODING enc)
{
    for (int kind = 0; kind < kCreateTypeCount; ++kind) {
        if (VmdkKeyIs(value, kCreateTypeNames[kind], enc)) {
            return kind;
        }
    }
    return VMDK_CREATE_UNKNOWN;
}

const char* VmdkCreateTypeName(int kind)
{
    if (kind < 0 || kind >= kCreateTypeCount) {
        return NULL;
    }
    return kCreateTypeNames[kind];
}

void VmdkDescriptorGeometry(const DISK_GEOMETRY* geometry, i32 adapterType, u32* cylinders,
                            u32* heads, u32* sectors)
{
    // A geometry without heads or sectors per track (a child's, a zero disk's) has no
    // cylinders of its own: the base-disk defaults stand in for both.
    bool usable = geometry->heads != 0 && geometry->sectorsPerTrack != 0;
    *heads = usable ? geometry->heads : kDefaultHeads;
    *sectors = usable ? geometry->sectorsPerTrack : kDefaultSectorsPerTrack;
    *cylinders = geometry->totalSectors / *heads / *sectors;
    if (adapterType == VMDK_ADAPTER_IDE && *cylinders > kIdeMaxCylinders) {
        *cylinders = kIdeMaxCylinders;
    }
}
