// Chooses the kind of image from its path: ".vmdk" opens as a VMDK disk; every other
// file (and a ".vmdk" that fails for another reason than a missing file) opens only
// when a KTR descriptor describes it.
#include <cstring>

#include "disklib/image/disk_handle.h"
#include "disklib/image/image_kinds.h"

// The text after the last '.' of the file name (after the last '/'); empty when the
// name has no '.'.
static const char* PathExtension(const char* path)
{
    const char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    const char* dot = strrchr(name, '.');
    return dot != NULL ? dot + 1 : name + strlen(name);
}

static bool AsciiEqualNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb) {
            return false;
        }
    }
    return *a == *b;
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
    if (AsciiEqualNoCase(PathExtension(path), "vmdk")) {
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
