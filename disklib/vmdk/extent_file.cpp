#include "disklib/vmdk/extent_file.h"

#include "disklib/base/file.h"
#include "disklib/base/text_encoding.h"
#include "disklib/base/text_view.h"

int VmdkCreateExtentFile(const char* path, FILE_REPLACE_SLOT* slot, FILE** file)
{
    if (slot == NULL)
        return FileCreate(path, file) ? DISK_OK : DISK_ERR_CREATE;
    TEXT_VIEW target;
    TextViewFromString(&target, path);
    if (!FileReplaceEntrySetPaths(&slot->entry, &target, TextTempSuffix(TEXT_ENC_UTF8)))
        return DISK_ERR_ARGUMENT;
    // FileCreate makes the temporary new: whatever stands under its name is left alone.
    if (!FileCreate(slot->entry.temporary.data, file))
        return DISK_ERR_CREATE;
    slot->active = 1;
    return DISK_OK;
}
