// Chooses the kind of image from its path: ".vmdk" opens as a VMDK disk; every other
// file (and a ".vmdk" that fails for another reason than a missing file) opens only
// when a KTR descriptor describes it.
#include "disklib/base/text_view.h"
#include "disklib/image/disk_handle.h"
#include "disklib/image/image_kinds.h"

static bool PathHasVmdkExtension(const char* path)
{
    TEXT_VIEW whole;
    TEXT_VIEW extension;
    TextViewFromString(&whole, path);
    TextViewSplitFileName(&whole, NULL, NULL, &extension);
    return TextViewEqualsAscii(&extension, "vmdk", 0xFFFFFFFF, true) == 0;
}

int ImageOpenKtr(DISK_HANDLE* handle, const char* path, bool readOnly)
{
    if (handle->impl != NULL || path == NULL) {
        return DISK_ERR_ARGUMENT;
    }
    void* impl = NULL;
    int result = ImageKtrOpen(&impl, path, readOnly);
    if (result != DISK_OK) {
        return result;
    }
    handle->type = DISK_TYPE_KTR;
    handle->impl = impl;
    return DISK_OK;
}

int ImageOpenByPathEx(DISK_HANDLE* handle, const char* path, bool readOnly, int parentMode)
{
    if (handle->impl != NULL || path == NULL) {
        return DISK_ERR_ARGUMENT;
    }
    // Container kinds such as vhd, vdi or qcow are not read by this library: like any
    // other extension they go to the KTR probe, which a raw image beside a descriptor passes.
    if (PathHasVmdkExtension(path)) {
        void* impl = NULL;
        int result = ImageVmdkOpen(&impl, path, readOnly, parentMode);
        if (result == DISK_OK) {
            handle->type = DISK_TYPE_VMDK;
            handle->impl = impl;
            return DISK_OK;
        }
        if (result == DISK_ERR_OPEN) {
            return DISK_ERR_OPEN;
        }
    }
    int result = ImageOpenKtr(handle, path, readOnly);
    if (result == DISK_OK || result == DISK_ERR_OPEN) {
        return result;
    }
    return DISK_ERR_ARGUMENT;
}

int ImageOpenByPath(DISK_HANDLE* handle, const char* path, bool readOnly)
{
    return ImageOpenByPathEx(handle, path, readOnly, VMDK_PARENT_REQUIRED);
}
