/*
 * Creates a new extent file by one of three routes: directly at a path, as the temporary of a
 * file-replacement slot, or as a name inside an open folder. VMDK_EXTENT_TARGET carries the
 * choice, and VmdkCreateExtentAt dispatches on its folderFd.
 */
#include "disklib/vmdk/extent_file.h"

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/text_encoding.h"
#include "disklib/base/text_view.h"

int VmdkCreateExtentFile(const char* path, FILE_REPLACE_SLOT* slot, FILE** file)
{
    if (slot == NULL)
        return FileCreateTold(path, 0666, file) ? DISK_OK : DISK_ERR_CREATE;
    TEXT_VIEW target;
    TextViewFromString(&target, path);
    // The slot's names are set before any file exists, so names that do not fit fail with nothing
    // created.
    if (!FileReplaceEntrySetPaths(&slot->entry, &target, TextTempSuffix(TEXT_ENC_UTF8)))
        return DISK_ERR_ARGUMENT;
    // FileCreate makes the temporary new: whatever stands under its name is left alone.
    if (!FileCreateTold(slot->entry.temporary.data, 0666, file))
        return DISK_ERR_CREATE;
    // The slot is marked active only after the temporary exists, so a failed create leaves it
    // inactive.
    slot->active = 1;
    return DISK_OK;
}

VMDK_EXTENT_TARGET VmdkExtentTargetAtPath(const char* path, FILE_REPLACE_SLOT* slot)
{
    VMDK_EXTENT_TARGET target = {path, slot, -1, 0666};
    return target;
}

int VmdkCreateExtentAt(const VMDK_EXTENT_TARGET* target, FILE** file)
{
    // A negative folderFd selects the path route; otherwise the slot is ignored.
    if (target->folderFd < 0)
        return VmdkCreateExtentFile(target->path, target->slot, file);
    return FileCreateAt(target->folderFd, target->path, target->mode, file) ? DISK_OK
                                                                            : DISK_ERR_CREATE;
}
