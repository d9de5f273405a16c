// One file replacement: the target moved aside, the temporary renamed onto it.
#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

namespace {

void BufferInit(TEXT_BUFFER* buffer, char* storage)
{
    TextBufferInit(buffer, storage, 0, FILE_REPLACE_PATH_CAPACITY);
}

// displaced = target + suffix, terminated; false when it does not fit.
bool BuildDisplacedPath(const TEXT_BUFFER* target, const TEXT_VIEW* suffix,
                        TEXT_BUFFER* displaced)
{
    TEXT_VIEW targetView;
    TextBufferView(target, &targetView);
    return TextBufferAssignPair(displaced, &targetView, suffix) && TextBufferTerminate(displaced);
}

// The file layer takes terminated strings; terminating here again costs nothing and keeps a
// filler that forgot it from renaming whatever name the stale bytes spell.
bool TerminatePaths(FILE_REPLACE_ENTRY* entry)
{
    return TextBufferTerminate(&entry->target) &&
           (entry->temporary.length == 0 || TextBufferTerminate(&entry->temporary));
}

} // namespace

void FileReplaceEntryInit(FILE_REPLACE_ENTRY* entry)
{
    BufferInit(&entry->target, entry->targetStorage);
    BufferInit(&entry->temporary, entry->temporaryStorage);
}

bool FileReplaceEntrySetPaths(FILE_REPLACE_ENTRY* entry, const TEXT_VIEW* target,
                              const TEXT_VIEW* suffix)
{
    if (TextBufferAssign(&entry->target, target) && TextBufferTerminate(&entry->target) &&
        TextBufferAssignPair(&entry->temporary, target, suffix) &&
        TextBufferTerminate(&entry->temporary))
        return true;
    entry->target.length = 0;
    entry->temporary.length = 0;
    return false;
}

int FileReplaceEntryCommit(FILE_REPLACE_ENTRY* entry, const TEXT_VIEW* suffix, bool removeOld,
                           bool removeVariant)
{
    // Both ways of removing the displaced file are the same here; the flag only travels.
    (void)removeVariant;
    if (entry->target.length == 0)
        return DISK_OK;
    char displacedStorage[FILE_REPLACE_PATH_CAPACITY];
    TEXT_BUFFER displaced;
    BufferInit(&displaced, displacedStorage);
    if (!TerminatePaths(entry) || !BuildDisplacedPath(&entry->target, suffix, &displaced))
        return DISK_ERR_ARGUMENT;

    const char* target = entry->target.data;
    // The new content must be on the disk before a name points at it and the old content
    // goes: otherwise a power loss right after the commit can leave an empty target.
    if (entry->temporary.length != 0 && !FileSyncPath(entry->temporary.data))
        return DISK_ERR_CREATE;
    bool existed = FileExists(target);
    if (existed && !FileRename(target, displaced.data))
        return DISK_ERR_CREATE;
    if (entry->temporary.length != 0 && !FileRename(entry->temporary.data, target)) {
        // Without its new content the target must at least keep its old one under its name.
        if (existed)
            FileRename(displaced.data, target);
        return DISK_ERR_CREATE;
    }
    FileSyncFolderOf(target);
    if (removeOld && existed && !FileRemove(displaced.data))
        return DISK_ERR_CREATE;
    return DISK_OK;
}

int FileReplaceEntryRollback(FILE_REPLACE_ENTRY* entry)
{
    if (entry->temporary.length == 0)
        return DISK_OK;
    if (!TextBufferTerminate(&entry->temporary))
        return DISK_ERR_ARGUMENT;
    return FileRemove(entry->temporary.data) ? DISK_OK : DISK_ERR_CREATE;
}

void FileReplaceSlotInit(FILE_REPLACE_SLOT* slot)
{
    slot->active = 0;
    FileReplaceEntryInit(&slot->entry);
}

int FileReplaceSlotCommit(FILE_REPLACE_SLOT* slot, const TEXT_VIEW* suffix, bool removeOld,
                          bool removeVariant)
{
    if (!slot->active)
        return DISK_OK;
    slot->active = 0;
    return FileReplaceEntryCommit(&slot->entry, suffix, removeOld, removeVariant);
}

int FileReplaceSlotRollback(FILE_REPLACE_SLOT* slot)
{
    if (!slot->active)
        return DISK_OK;
    slot->active = 0;
    return FileReplaceEntryRollback(&slot->entry);
}
