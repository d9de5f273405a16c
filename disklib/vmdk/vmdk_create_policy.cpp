// Choosing what a copy looks like: the caller's description, or for a VMDK source one made
// from the source's extents with the hardware version and adapter settled by the policy.
#include "disklib/vmdk/vmdk_create_parts.h"

#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

bool IsAdapter(i32 value)
{
    return value >= VMDK_ADAPTER_IDE && value <= VMDK_ADAPTER_LSILOGIC;
}

bool IsHwVersion(i32 value)
{
    return value >= 0 && value < VMDK_HW_VERSION_INDEX_COUNT;
}

void SetIndex(VMDK_CHANGE_INDEX* key, i32 value)
{
    key->set = 1;
    key->remove = 0;
    key->value = value;
}

// Kept from the source chain (the change holds what the parents had, the descriptor what the
// source has); with VMDK_COPY_KEEP_OR_PARAM the parameter stands in where both lack it.
bool KeepValue(VMDK_CHANGE_INDEX* key, i32 own, i32 fallback, bool useFallback,
               bool (*valid)(i32), i32* value)
{
    *value = key->set && !key->remove ? key->value : own;
    if (!valid(*value) && useFallback && valid(fallback)) {
        SetIndex(key, fallback);
        *value = fallback;
    }
    return valid(*value);
}

int SettleValues(VMDK_DISK* disk, const VMDK_NEW_DISK_PARAM* param,
                 VMWARE_VMDK_CHANGE_PARAM* change, VMDK_NEW_DISK_PARAM* description)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(disk);
    if (disk->parent != NULL && disk->parent->type == DISK_TYPE_VMDK) {
        // A parent chain that meets another kind of image only inherits what it reached.
        VmdkInheritChanges(static_cast<VMDK_DISK*>(disk->parent->impl), own, change);
    }
    i32 hwVersion = param->hwVersionIndex;
    i32 adapter = param->adapterType;
    if (param->policy == VMDK_COPY_PARAM || param->policy == VMDK_COPY_PARAM_VMDK_ONLY) {
        if (!IsHwVersion(hwVersion) || !IsAdapter(adapter)) {
            return DISK_ERR_ARGUMENT;
        }
        SetIndex(&change->hwVersion, hwVersion);
        SetIndex(&change->adapterType, adapter);
    } else {
        bool fallback = param->policy == VMDK_COPY_KEEP_OR_PARAM;
        if (!KeepValue(&change->hwVersion, own->hwVersionIndex, param->hwVersionIndex, fallback,
                       IsHwVersion, &hwVersion) ||
            !KeepValue(&change->adapterType, own->adapterType, param->adapterType, fallback,
                       IsAdapter, &adapter)) {
            return DISK_ERR_ARGUMENT;
        }
    }
    description->hwVersionIndex = hwVersion;
    description->adapterType = adapter;
    return DISK_OK;
}

// One new sparse extent per source extent, named later.
VMDK_NEW_DISK_PARAM* DescribeVmdkCopy(VMDK_DISK* disk, const VMDK_NEW_DISK_PARAM* param)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(disk);
    VMDK_NEW_DISK_PARAM* description = VmdkNewDiskParamAlloc(own->extentCount);
    if (description == NULL) {
        return NULL;
    }
    description->policy = param->policy;
    description->split = own->extentCount > 1;
    description->extentKind = VMDK_NEW_EXTENT_SPARSE;
    // A split copy is never stream-optimized; a stream-optimized one always compresses.
    description->streamOptimized = !description->split && param->streamOptimized;
    description->compressed = description->streamOptimized;
    description->adapterType = param->adapterType;
    description->hwVersionIndex = param->hwVersionIndex;
    description->descriptorEncoding = param->descriptorEncoding;
    VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    for (u32 i = 0; i < own->extentCount; ++i) {
        extents[i].name[0] = 0;
        extents[i].sectors = own->extents[i].sectors;
    }
    return description;
}

}  // namespace

int VmdkChooseCopyDescription(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* param,
                              VMWARE_VMDK_CHANGE_PARAM* change,
                              VMDK_NEW_DISK_PARAM** description, bool* rewrite)
{
    *description = NULL;
    *rewrite = false;
    if (param->policy >= VMDK_COPY_POLICY_COUNT) {
        return DISK_ERR_ARGUMENT;
    }
    bool isVmdk = source->type == DISK_TYPE_VMDK && source->impl != NULL;
    if (!isVmdk && (param->policy == VMDK_COPY_KEEP || param->policy == VMDK_COPY_PARAM_VMDK_ONLY)) {
        return DISK_ERR_ARGUMENT;
    }
    if (param->policy == VMDK_COPY_GENERATE || !isVmdk) {
        *description = VmdkNewDiskParamCopy(param);
        if (*description == NULL) {
            return DISK_ERR_NO_MEMORY;
        }
        // The stream layout holds compressed grains only.
        if ((*description)->streamOptimized) {
            (*description)->compressed = 1;
        }
        return DISK_OK;
    }
    VMDK_DISK* disk = static_cast<VMDK_DISK*>(source->impl);
    *description = DescribeVmdkCopy(disk, param);
    if (*description == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    int result = SettleValues(disk, param, change, *description);
    if (result != DISK_OK) {
        MemFree(*description);
        *description = NULL;
        return result;
    }
    *rewrite = true;
    return DISK_OK;
}
