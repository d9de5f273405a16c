// CDiskImage, the holder of one disk-library image handle that closes it when it goes out of
// scope, and the openers by wide path.
#ifndef VMTREE_SUPPORT_DISK_IMAGE_HOLDER_H
#define VMTREE_SUPPORT_DISK_IMAGE_HOLDER_H

#include <string>

#include "disklib/image/disk_handle.h"

class CDiskImage {
public:
    CDiskImage() { ImageHandleInit(&handle_); }
    ~CDiskImage() { ImageClose(&handle_); }
    CDiskImage(const CDiskImage&) = delete;
    CDiskImage& operator=(const CDiskImage&) = delete;

    // Closing twice, or closing and destroying later, is harmless.
    void Close() { ImageClose(&handle_); }
    bool IsOpen() const { return handle_.impl != NULL; }
    // The handle itself: its type (DISK_TYPE_VMDK = 0) and its implementation (for a VMDK,
    // the open VMDK_DISK).
    DISK_HANDLE* Handle() { return &handle_; }
    const DISK_HANDLE* Handle() const { return &handle_; }

private:
    DISK_HANDLE handle_;
};

// Opens the image at path (the kind chosen by the extension, a parent disk required) and
// returns DISK_OK or the library's error code. An open holder is closed first; on failure
// the holder is closed.
int OpenDiskImage(CDiskImage& image, const std::wstring& path, bool readOnly);
// The same with parentMode one of VMDK_PARENT_REQUIRED, _OPTIONAL or _SKIP.
int OpenDiskImageEx(CDiskImage& image, const std::wstring& path, bool readOnly, int parentMode);

#endif
