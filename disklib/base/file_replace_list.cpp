// Lists and groups of file replacements, committed or rolled back as a whole.
#include <new>

#include "disklib/base/file_replace.h"
#include "disklib/base/memory.h"

namespace {

// Also resets count to 0, so a list that a commit or rollback has freed can be reserved, committed
// or rolled back again without reaching freed memory.
void ListFree(FILE_REPLACE_LIST* list)
{
    MemFree(list->items);
    list->items = NULL;
    list->count = 0;
}

void GroupFree(FILE_REPLACE_GROUP* group)
{
    MemFree(group->items);
    group->items = NULL;
    group->count = 0;
}

} // namespace

void FileReplaceListInit(FILE_REPLACE_LIST* list)
{
    list->count = 0;
    list->items = NULL;
}

bool FileReplaceListReserve(FILE_REPLACE_LIST* list, u32 n)
{
    ListFree(list);
    FILE_REPLACE_ENTRY* items =
        static_cast<FILE_REPLACE_ENTRY*>(MemAllocArray(n, sizeof(FILE_REPLACE_ENTRY)));
    if (items == NULL)
        return false;
    for (u32 i = 0; i < n; i++)
        FileReplaceEntryInit(new (&items[i]) FILE_REPLACE_ENTRY);
    // count stays 0: the filler raises it past an entry only once that entry's temporary exists,
    // so commit and rollback never see a half-filled entry.
    list->items = items;
    return true;
}

int FileReplaceListCommit(FILE_REPLACE_LIST* list, const TEXT_VIEW* suffix, bool removeOld,
                          bool removeVariant)
{
    int result = DISK_OK;
    // Stops at the first failure: with count 3 and entry 1 failing, entry 2 is never committed and
    // entry 1's error is returned.
    for (u32 i = 0; i < list->count && result == DISK_OK; i++)
        result = FileReplaceEntryCommit(&list->items[i], suffix, removeOld, removeVariant);
    ListFree(list);
    return result;
}

int FileReplaceListRollback(FILE_REPLACE_LIST* list)
{
    // A failed removal must not leave the later temporaries behind.
    int first = DISK_OK;
    // Every entry is tried even after a failure; results 0, DISK_ERR_CREATE, DISK_ERR_ARGUMENT
    // return DISK_ERR_CREATE.
    for (u32 i = 0; i < list->count; i++) {
        int result = FileReplaceEntryRollback(&list->items[i]);
        if (first == DISK_OK)
            first = result;
    }
    ListFree(list);
    return first;
}

void FileReplaceGroupInit(FILE_REPLACE_GROUP* group)
{
    group->count = 0;
    group->items = NULL;
}

bool FileReplaceGroupReserve(FILE_REPLACE_GROUP* group, u32 n)
{
    GroupFree(group);
    FILE_REPLACE_SLOT* items =
        static_cast<FILE_REPLACE_SLOT*>(MemAllocArray(n, sizeof(FILE_REPLACE_SLOT)));
    if (items == NULL)
        return false;
    for (u32 i = 0; i < n; i++)
        FileReplaceSlotInit(new (&items[i]) FILE_REPLACE_SLOT);
    group->items = items;
    return true;
}

int FileReplaceGroupCommit(FILE_REPLACE_GROUP* group, const TEXT_VIEW* suffix, bool removeOld,
                           bool removeVariant)
{
    int result = DISK_OK;
    for (u32 i = 0; i < group->count && result == DISK_OK; i++)
        result = FileReplaceSlotCommit(&group->items[i], suffix, removeOld, removeVariant);
    GroupFree(group);
    return result;
}

int FileReplaceGroupRollback(FILE_REPLACE_GROUP* group)
{
    int first = DISK_OK;
    for (u32 i = 0; i < group->count; i++) {
        int result = FileReplaceSlotRollback(&group->items[i]);
        if (first == DISK_OK)
            first = result;
    }
    GroupFree(group);
    return first;
}
