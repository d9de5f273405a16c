// Changing the descriptor of an open disk. The new text is made and checked in memory first;
// a separate descriptor file is replaced whole by a rename, an embedded one written into its
// area in one piece, so a refused or failed change leaves the file as it was.
#include "disklib/vmdk/vmdk_create.h"

#include <cstdio>
#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/vmdk_create_parts.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

const u32 kApplyTextBytes = 32768;

// Writes the text beside path, then renames it over path.
int ReplaceDescriptorFile(VMDK_DISK* disk, const char* path, const TEXT_VIEW* text)
{
    // The file written must not be a file of the disk's data (a flat extent, a parent).
    if (VmdkDiskDataUsesFile(disk, path)) {
        return DISK_ERR_ARGUMENT;
    }
    char* temporary = (char*)MemAlloc(VMDK_PATH_CAPACITY);
    if (temporary == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TEXT_VIEW pathView;
    TEXT_VIEW suffix;
    TextViewFromString(&pathView, path);
    TextViewFromString(&suffix, FILE_REPLACE_TEMP_SUFFIX);
    TEXT_BUFFER name;
    TextBufferInit(&name, temporary, 0, VMDK_PATH_CAPACITY);
    int result = TextBufferAssignPair(&name, &pathView, &suffix) && TextBufferTerminate(&name)
                     ? DISK_OK
                     : DISK_ERR_ARGUMENT;
    // Whatever stands under the temporary name is not this change's: it is left alone.
    if (result == DISK_OK) {
        result = !FileNameTaken(temporary) ? VmdkWriteDescriptorFile(temporary, text)
                                           : DISK_ERR_CREATE;
    }
    // The new text keeps the old file's mode and reaches stable storage before it takes the
    // old one's name, so a crash never leaves an empty descriptor in its place; a temporary
    // someone swapped for a link or another file is neither changed nor moved in.
    u64 device = 0;
    u64 inode = 0;
    if (result == DISK_OK && (!FileSettleNew(temporary, path, &device, &inode) ||
                              FileRenameIdentity(temporary, path, device, inode) != 0)) {
        result = DISK_ERR_CREATE;
    }
    if (result == DISK_OK) {
        FileSyncFolderOf(path);
    }
    if (result != DISK_OK && result != DISK_ERR_ARGUMENT && FileExists(temporary)) {
        FileRemoveMade(temporary);
    }
    MemFree(temporary);
    return result;
}

// A disk open for writing is written through the file it has open, whatever its name has
// come to stand for since; a read-only one through its name opened again.
int WriteEmbedded(VMDK_DISK* disk, const TEXT_VIEW* text)
{
    if (disk->extentCount == 0 || disk->flat) {
        return DISK_ERR_FORMAT;
    }
    VMDK_SPARSE_EXTENT* extent = &disk->sparseExtents[0];
    if (!extent->readOnly && extent->file != NULL) {
        int result = VmdkWriteEmbeddedDescriptor(extent->file, text);
        return fflush(extent->file) == 0 || result != DISK_OK ? result : DISK_ERR_WRITE;
    }
    FILE* file = NULL;
    if (!FileOpen(extent->pathStorage, false, &file)) {
        return DISK_ERR_OPEN;
    }
    int result = VmdkWriteEmbeddedDescriptor(file, text);
    if (!FileClose(file) && result == DISK_OK) {
        result = DISK_ERR_WRITE;
    }
    return result;
}

}  // namespace

int VmdkApplyChanges(VMDK_DISK* disk, VMWARE_VMDK_CHANGE_PARAM* change, TEXT_ENCODING valueEnc,
                     TEXT_ENCODING outEnc)
{
    char* data = (char*)MemAlloc(kApplyTextBytes);
    VMDK_DESCRIPTOR* parsed = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (data == NULL || parsed == NULL) {
        MemFree(data);
        MemFree(parsed);
        return DISK_ERR_NO_MEMORY;
    }
    memset(data, 0, kApplyTextBytes);
    TEXT_BUFFER text;
    TextBufferInit(&text, data, 0, kApplyTextBytes);
    TEXT_VIEW source;
    TextBufferView(&disk->descriptorText, &source);
    int result = VmdkRewriteDescriptor(&source, disk->descriptor.textEncoding, &text, outEnc,
                                       change, valueEnc, TEXT_ENC_UTF8)
                     ? DISK_OK
                     : DISK_ERR_FORMAT;
    TEXT_VIEW view;
    TextBufferView(&text, &view);
    VmdkDescriptorReset(parsed);
    if (result == DISK_OK && !VmdkParseDescriptor(parsed, &view)) {
        result = DISK_ERR_FORMAT;
    }
    bool separate = disk->descriptor.split || disk->flat;
    // The text goes where the disk will be opened from; its parent link is checked from there.
    const char* path = separate ? change->descriptorPath : disk->pathStorage;
    if (result == DISK_OK && path == NULL) {
        result = DISK_ERR_ARGUMENT;
    }
    if (result == DISK_OK) {
        result = VmdkCheckChangedLink(disk, path, parsed);
    }
    if (result == DISK_OK && separate) {
        result = ReplaceDescriptorFile(disk, path, &view);
        if (result == DISK_OK) {
            VmdkClose(disk);
            result = VmdkOpenFile(disk, path, false, VMDK_PARENT_OPTIONAL);
        }
    } else if (result == DISK_OK) {
        result = WriteEmbedded(disk, &view);
        if (result == DISK_OK) {
            // The disk keeps the new text; its descriptor's views point into it.
            MemFree(disk->descriptorText.data);
            disk->descriptorText = text;
            disk->descriptor = *parsed;
            data = NULL;
        }
    }
    MemFree(data);
    MemFree(parsed);
    return result;
}
