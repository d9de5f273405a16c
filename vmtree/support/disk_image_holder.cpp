#include "vmtree/support/disk_image_holder.h"

#include "vmtree/support/utf8_buffer.h"

int OpenDiskImage(CDiskImage& image, const std::wstring& path, bool readOnly)
{
    return OpenDiskImageEx(image, path, readOnly, VMDK_PARENT_REQUIRED);
}

int OpenDiskImageEx(CDiskImage& image, const std::wstring& path, bool readOnly, int parentMode)
{
    CUtf8Buffer utf8(path);
    // The library refuses a handle that still holds an image.
    image.Close();
    return ImageOpenByPathEx(image.Handle(), utf8.Data(), readOnly, parentMode);
}
