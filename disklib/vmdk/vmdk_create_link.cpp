// The parent link that a descriptor change would write, checked before anything is written:
// a link that the disk cannot follow leaves it unopenable, and a link back to the disk itself
// makes every read of it loop.
#include "disklib/vmdk/vmdk_create_parts.h"

#include <cstring>
#include <sys/stat.h>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "disklib/vmdk/vmdk_parent_link.h"

namespace {

struct LINK_PATHS {
    char changed[VMDK_PATH_CAPACITY];   // the new link, resolved
    char current[VMDK_PATH_CAPACITY];   // the link the disk has now, resolved
};

// True when path is one of the disk's own files: its descriptor or one of its extents.
bool IsOwnFile(const VMDK_DISK* disk, const char* path)
{
    if (disk->path.length > 0 && FileIsSameFile(disk->pathStorage, path)) {
        return true;
    }
    struct stat target;
    if (stat(path, &target) != 0) {
        return false;
    }
    for (u32 i = 0; i < disk->extentCount; ++i) {
        FILE* file = disk->flat ? disk->flatExtents[i].file : disk->sparseExtents[i].file;
        u64 device = 0;
        u64 inode = 0;
        if (file != NULL && FileGetIdentity(file, &device, &inode) &&
            device == (u64)target.st_dev && inode == (u64)target.st_ino) {
            return true;
        }
    }
    return false;
}

// The new link must name a path that fits and is valid, and not this disk.
int CheckNotSelf(const VMDK_DISK* disk, const TEXT_VIEW* descriptorPath,
                 const VMDK_DESCRIPTOR* changed, TEXT_BUFFER* resolved)
{
    int result = VmdkResolveParentPath(descriptorPath, changed, resolved);
    if (result == DISK_OK) {
        result = VmdkCheckNotSelf(descriptorPath, resolved);
    }
    if (result == DISK_OK && disk->path.length > 0) {
        TEXT_VIEW openedBy;
        TextBufferView(&disk->path, &openedBy);
        result = VmdkCheckNotSelf(&openedBy, resolved);
    }
    if (result == DISK_OK && IsOwnFile(disk, resolved->data)) {
        result = DISK_ERR_FORMAT;
    }
    return result;
}

// The link as the disk has it now, resolved against the path it was opened by; false when it
// has none that resolves.
bool ResolveCurrent(const VMDK_DISK* disk, TEXT_BUFFER* out)
{
    TEXT_VIEW openedBy;
    TextBufferView(&disk->path, &openedBy);
    return disk->descriptor.hasParent && openedBy.length > 0 &&
           VmdkResolveParentPath(&openedBy, &disk->descriptor, out) == DISK_OK;
}

// A new parent must open the way the disk will open it (read-only, through detection, its own
// chain bounded), and its chain must not come back through this disk's files.
int CheckNewParent(const VMDK_DISK* disk, const char* descriptorPath, const char* parentPath)
{
    int result = VmdkCheckChainDepth(parentPath);
    if (result != DISK_OK) {
        return result;
    }
    DISK_HANDLE parent;
    ImageHandleInit(&parent);
    result = ImageOpenByPath(&parent, parentPath, true);
    if (result != DISK_OK) {
        return result;
    }
    bool loops = VmdkImageUsesFile(&parent, descriptorPath) ||
                 (disk->path.length > 0 && VmdkImageUsesFile(&parent, disk->pathStorage));
    for (u32 i = 0; i < disk->extentCount && !loops; ++i) {
        loops = VmdkImageUsesFile(&parent, disk->flat ? disk->flatExtents[i].pathStorage
                                                      : disk->sparseExtents[i].pathStorage);
    }
    ImageClose(&parent);
    return loops ? DISK_ERR_FORMAT : DISK_OK;
}

}  // namespace

int VmdkCheckChangedLink(const VMDK_DISK* disk, const char* descriptorPath,
                         const VMDK_DESCRIPTOR* changed)
{
    if (!changed->hasParent) {
        return DISK_OK;
    }
    LINK_PATHS* paths = (LINK_PATHS*)MemAlloc(sizeof(LINK_PATHS));
    if (paths == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TEXT_VIEW pathView;
    TextViewFromString(&pathView, descriptorPath);
    TEXT_BUFFER changedPath;
    TEXT_BUFFER currentPath;
    TextBufferInit(&changedPath, paths->changed, 0, VMDK_PATH_CAPACITY);
    TextBufferInit(&currentPath, paths->current, 0, VMDK_PATH_CAPACITY);
    int result = CheckNotSelf(disk, &pathView, changed, &changedPath);
    // A link written again as it stands is kept even when its parent is missing now.
    bool unchanged = result == DISK_OK && ResolveCurrent(disk, &currentPath) &&
                     strcmp(paths->changed, paths->current) == 0;
    if (result == DISK_OK && !unchanged) {
        result = CheckNewParent(disk, descriptorPath, paths->changed);
    }
    MemFree(paths);
    return result;
}
