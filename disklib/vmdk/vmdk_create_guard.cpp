// Whether a file about to be created is one that an open image reads: creating it would
// truncate the source. Files are compared by device and inode, so links and differently
// spelled paths are caught; a path that does not exist cannot be a source file.
#include "disklib/vmdk/vmdk_create_parts.h"

#include <sys/stat.h>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_view.h"
#include "disklib/image/ktr_image.h"
#include "disklib/image/resized_view.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

// True only for an open, non-NULL file whose fstat succeeds and whose device and inode match
// target.
bool SameOpenFile(FILE* file, const struct stat& target)
{
    struct stat info;
    return file != NULL && fstat(fileno(file), &info) == 0 && info.st_dev == target.st_dev &&
           info.st_ino == target.st_ino;
}

// Declared ahead because DiskUses and ImageUses call each other along the parent chain.
bool DiskUses(const VMDK_DISK* disk, const char* path, const struct stat& target,
              bool withDescriptor);

// VMDK images recurse through DiskUses with their descriptor included; KTR images check only their
// data file. A resized view is replaced by its parent and the loop goes on, and unknown types give
// false.
bool ImageUses(const DISK_HANDLE* image, const char* path, const struct stat& target)
{
    // Images nest (a child's parent, a view's parent) only as deep as a chain opens.
    for (u32 depth = 0; image != NULL && image->impl != NULL && depth <= VMDK_MAX_CHAIN_DEPTH;
         ++depth) {
        switch (image->type) {
        case DISK_TYPE_VMDK:
            return DiskUses(static_cast<const VMDK_DISK*>(image->impl), path, target, true);
        case DISK_TYPE_KTR:
            return SameOpenFile(static_cast<const KTR_IMAGE*>(image->impl)->dataFile, target);
        case DISK_TYPE_RESIZED:
            image = static_cast<const RESIZED_VIEW*>(image->impl)->parent;
            break;
        default:
            return false;
        }
    }
    return false;
}

bool DiskUses(const VMDK_DISK* disk, const char* path, const struct stat& target,
              bool withDescriptor)
{
    // The descriptor is compared by path through FileIsSameFile. Extents are compared through
    // their open handles.
    if (withDescriptor && disk->path.length > 0 && FileIsSameFile(disk->pathStorage, path)) {
        return true;
    }
    for (u32 i = 0; i < disk->extentCount; ++i) {
        // Which array is read depends on disk->flat.
        FILE* file = disk->flat ? disk->flatExtents[i].file : disk->sparseExtents[i].file;
        if (SameOpenFile(file, target)) {
            return true;
        }
    }
    // Parents are checked through ImageUses, which always includes their descriptors, even when
    // withDescriptor is false for this disk.
    return ImageUses(disk->parent, path, target);
}

}  // namespace

bool VmdkImageUsesFile(const DISK_HANDLE* image, const char* path)
{
    struct stat target;
    // A path that cannot be stat'ed gives false. Its identity is taken once here and passed down
    // the chain.
    if (stat(path, &target) != 0) {
        return false;
    }
    return ImageUses(image, path, target);
}

bool VmdkDiskUsesFile(const VMDK_DISK* disk, const char* path)
{
    struct stat target;
    if (stat(path, &target) != 0) {
        return false;
    }
    return DiskUses(disk, path, target, true);
}

bool VmdkDiskDataUsesFile(const VMDK_DISK* disk, const char* path)
{
    struct stat target;
    if (stat(path, &target) != 0) {
        return false;
    }
    // Passing false skips only this disk's own descriptor.
    return DiskUses(disk, path, target, false);
}

int VmdkCheckNewFiles(const char* destination, const VMDK_NEW_DISK_PARAM* description,
                      VMDK_FILE_USE_TEST uses, const void* reader)
{
    // The descriptor path is tested first, and for an embedded disk it is the only file.
    if (uses(reader, destination)) {
        return DISK_ERR_ARGUMENT;
    }
    if (VmdkNewDiskIsEmbedded(description)) {
        return DISK_OK;
    }
    char* path = (char*)MemAlloc(VMDK_NEW_NAME_BYTES);
    if (path == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TEXT_VIEW view;
    TEXT_VIEW ownName;
    TextViewFromString(&view, destination);
    TextViewSplitPath(&view, NULL, &ownName, TEXT_ENC_UTF8);
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    int result = DISK_OK;
    for (u32 i = 0; i < description->extentCount && result == DISK_OK; ++i) {
        TextViewFromString(&view, extents[i].name);
        // An extent named like the destination would overwrite the descriptor. With destination
        // /d/a.vmdk, extent a.vmdk is refused, and a-flat.vmdk is tested as the sibling path built
        // from it.
        if (TextViewCompareWhole(&view, &ownName, TEXT_ENC_UTF8) == 0 ||
            !VmdkSiblingPath(destination, extents[i].name, path, VMDK_NEW_NAME_BYTES) ||
            uses(reader, path)) {
            result = DISK_ERR_ARGUMENT;
        }
    }
    // Freed on every path out of the loop.
    MemFree(path);
    return result;
}
