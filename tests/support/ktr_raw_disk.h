// Opens a raw disk image file as a DISK_HANDLE through a KTR descriptor written beside it.
// Header-only so that the library symbols it uses resolve in the test's own link line.
#ifndef TESTS_SUPPORT_KTR_RAW_DISK_H
#define TESTS_SUPPORT_KTR_RAW_DISK_H

#include <filesystem>
#include <string>

#include "disklib/image/disk_handle.h"
#include "tests/support/temp_dir.h"

// Path of the descriptor that describes imagePath: its extension replaced by ".ktr".
inline std::string KtrDescriptorPath(const std::string& imagePath)
{
    size_t slash = imagePath.rfind('/');
    size_t dot = imagePath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return imagePath + ".ktr";
    return imagePath.substr(0, dot) + ".ktr";
}

// Writes the descriptor for a file of whole 512-byte sectors and opens it read-only.
inline int KtrRawDiskOpen(const std::string& imagePath, DISK_HANDLE* handle)
{
    std::error_code error;
    unsigned long long sectors = std::filesystem::file_size(imagePath, error) / 512;
    if (error)
        return DISK_ERR_OPEN;
    WriteFileText(KtrDescriptorPath(imagePath), "KTR 0 " + std::to_string(sectors) + " 255 63 512");
    ImageHandleInit(handle);
    return ImageOpenKtr(handle, imagePath.c_str(), true);
}

// Writes a disk image at diskPath holding the file volumePath from offsetMiB on, with the
// space before it zero and the copy kept sparse. True on success.
inline bool WriteDiskWithVolume(const std::string& diskPath, const std::string& volumePath,
                                unsigned offsetMiB)
{
    return RunCommand("truncate -s " + std::to_string(offsetMiB) + "M " + ShellQuote(diskPath) +
                      " && dd if=" + ShellQuote(volumePath) + " of=" + ShellQuote(diskPath) +
                      " bs=1M seek=" + std::to_string(offsetMiB) +
                      " conv=sparse,notrunc status=none") == 0;
}

#endif
