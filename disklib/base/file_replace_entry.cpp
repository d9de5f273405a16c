// One file replacement: the target moved aside, the temporary renamed onto it.
#include "disklib/base/file_replace.h"

void FileReplaceEntryInit(FILE_REPLACE_ENTRY* entry)
{
    entry->target.data = entry->targetStorage;
    entry->target.length = 0;
    entry->target.capacity = FILE_REPLACE_PATH_CAPACITY;
    entry->temporary.data = entry->temporaryStorage;
    entry->temporary.length = 0;
    entry->temporary.capacity = FILE_REPLACE_PATH_CAPACITY;
}

bool FileReplaceEntrySetPaths(FILE_REPLACE_ENTRY*, const TEXT_VIEW*, const TEXT_VIEW*)
{
    return false;
}

int FileReplaceEntryCommit(FILE_REPLACE_ENTRY*, const TEXT_VIEW*, bool, bool)
{
    return DISK_ERR_UNSUPPORTED;
}

int FileReplaceEntryRollback(FILE_REPLACE_ENTRY*)
{
    return DISK_ERR_UNSUPPORTED;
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
