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

// displaced = target + FILE_REPLACE_DELETE_SUFFIX, the name the prepare keeps free.
bool BuildDeletePath(const TEXT_BUFFER* target, TEXT_BUFFER* displaced)
{
    TEXT_VIEW suffix;
    TextViewFromString(&suffix, FILE_REPLACE_DELETE_SUFFIX);
    return BuildDisplacedPath(target, &suffix, displaced);
}

// The name an existing target's old content takes during the commit must be free before any
// rename: anything there (a file, link, FIFO or folder) may be another change's, so it stays
// and stops the change while nothing is changed yet. A displaced name whose target is missing
// may hold the only copy (a commit cut short without hard links): kept, and not in the way.
bool FreeDisplacedName(const TEXT_BUFFER* target)
{
    if (!FileExists(target->data))
        return true;
    char displacedStorage[FILE_REPLACE_PATH_CAPACITY];
    TEXT_BUFFER displaced;
    BufferInit(&displaced, displacedStorage);
    return BuildDeletePath(target, &displaced) && !FileNameTaken(displaced.data);
}

bool DisplacedNameTaken(const TEXT_BUFFER* target)
{
    char displacedStorage[FILE_REPLACE_PATH_CAPACITY];
    TEXT_BUFFER displaced;
    BufferInit(&displaced, displacedStorage);
    return BuildDeletePath(target, &displaced) && FileNameTaken(displaced.data);
}

} // namespace

void FileReplaceEntryInit(FILE_REPLACE_ENTRY* entry)
{
    BufferInit(&entry->target, entry->targetStorage);
    BufferInit(&entry->temporary, entry->temporaryStorage);
    entry->temporaryDevice = 0;
    entry->temporaryInode = 0;
}

bool FileReplaceEntrySetPaths(FILE_REPLACE_ENTRY* entry, const TEXT_VIEW* target,
                              const TEXT_VIEW* suffix)
{
    entry->temporaryDevice = 0;
    entry->temporaryInode = 0;
    if (TextBufferAssign(&entry->target, target) && TextBufferTerminate(&entry->target) &&
        TextBufferAssignPair(&entry->temporary, target, suffix) &&
        TextBufferTerminate(&entry->temporary))
        return true;
    entry->target.length = 0;
    entry->temporary.length = 0;
    return false;
}

int FileReplaceEntryPrepare(FILE_REPLACE_ENTRY* entry)
{
    if (entry->target.length == 0 || entry->temporary.length == 0)
        return DISK_OK;
    if (!TerminatePaths(entry))
        return DISK_ERR_ARGUMENT;
    if (!FreeDisplacedName(&entry->target))
        return DISK_ERR_CREATE;
    // The new file takes the place of the old one with its mode, owner and group, so a
    // private disk never comes back readable by everyone; its content must be on the disk
    // before a name points at it, or a power loss right after the commit can leave an empty
    // target.
    const char* model = FileExists(entry->target.data) ? entry->target.data : NULL;
    return FileSettleNew(entry->temporary.data, model, &entry->temporaryDevice,
                         &entry->temporaryInode)
               ? DISK_OK
               : DISK_ERR_CREATE;
}

int FileReplaceEntryCheckTemporary(const FILE_REPLACE_ENTRY* entry)
{
    if (entry->temporary.length == 0)
        return DISK_OK;
    if (entry->temporaryInode == 0 ||
        !FileHasIdentity(entry->temporary.data, entry->temporaryDevice, entry->temporaryInode))
        return DISK_ERR_CREATE;
    return DISK_OK;
}

FILE_REPLACE_OBSTACLE FileReplaceEntryFindObstacle(const FILE_REPLACE_ENTRY* entry)
{
    if (entry->target.length == 0)
        return FILE_REPLACE_NO_OBSTACLE;
    if (FileExists(entry->target.data) && DisplacedNameTaken(&entry->target))
        return FILE_REPLACE_DISPLACED_TAKEN;
    if (entry->temporary.length == 0)
        return FILE_REPLACE_NO_OBSTACLE;
    bool swapped = entry->temporaryInode != 0
                       ? FileReplaceEntryCheckTemporary(entry) != DISK_OK
                       : !FileIsSoleRegular(entry->temporary.data);
    return swapped ? FILE_REPLACE_TEMPORARY_SWAPPED : FILE_REPLACE_NO_OBSTACLE;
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
    int result = FileReplaceEntryPrepare(entry);
    if (result != DISK_OK)
        return result;
    // Last look before the rename: a temporary swapped since the prepare is never moved in.
    if (FileReplaceEntryCheckTemporary(entry) != DISK_OK)
        return DISK_ERR_CREATE;

    const char* target = entry->target.data;
    const bool hasTemporary = entry->temporary.length != 0;
    // The old file keeps a second name first, and the new one takes the target's name in
    // one rename: at no moment is the target missing. Only a file system without hard links
    // moves the old file aside, leaving a moment without a target.
    bool existed = FileExists(target);
    bool movedAside = false;
    if (existed) {
        // Whatever stands under the displaced name is not this commit's: it stays, and the
        // commit does not begin.
        if (FileNameTaken(displaced.data))
            return DISK_ERR_CREATE;
        int linked = FileLink(target, displaced.data);
        if (linked < 0 || (linked == 1 && !FileRename(target, displaced.data)))
            return DISK_ERR_CREATE;
        movedAside = linked == 1;
    }
    // The temporary moves in only as the very file the prepare saw (looked at again right
    // before the rename, and the target right after it).
    const int renamed =
        hasTemporary ? FileRenameIdentity(entry->temporary.data, target, entry->temporaryDevice,
                                          entry->temporaryInode)
                     : -1;
    bool replaced = hasTemporary ? renamed == 0 : !existed || movedAside || FileRemove(target);
    if (!replaced) {
        // Without its new content the target keeps its old one under its own name, also
        // over a file swapped in for the temporary in the moment before its rename.
        if (movedAside || (existed && renamed == 1))
            FileRename(displaced.data, target);
        else if (existed)
            FileRemove(displaced.data);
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
    // Only the file this change made: one someone put under the temporary's name stays.
    if (!FileRemoveMade(entry->temporary.data))
        return DISK_ERR_CREATE;
    // The file the prepare saw is gone; a temporary made again under the name is a new one.
    entry->temporaryDevice = 0;
    entry->temporaryInode = 0;
    return DISK_OK;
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
