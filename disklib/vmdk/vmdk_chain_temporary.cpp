// The temporaries of a chain operation: complete copies of files in use, and the new
// descriptor text written into them only after it has been checked.
#include "disklib/vmdk/vmdk_chain_parts.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/vmdk_chain.h"

namespace {

// Largest embedded descriptor area a header may declare.
const u32 kMaxAreaBytes = VMDK_MAX_EMBEDDED_DESCRIPTOR_SECTORS * VMDK_SECTOR_SIZE;

// Bytes of the embedded descriptor area of the sparse file at path.
int EmbeddedAreaBytes(const char* path, u32* bytes)
{
    FILE* file = NULL;
    if (!FileOpen(path, true, &file)) {
        return DISK_ERR_OPEN;
    }
    u8 raw[VMDK_SPARSE_HEADER_BYTES];
    bool read = FileReadAt(file, 0, sizeof(raw), raw);
    FileClose(file);
    if (!read) {
        return DISK_ERR_READ;
    }
    VMDK_SPARSE_HEADER header;
    VmdkSparseHeaderDecode(raw, &header);
    if (!VmdkSparseHeaderIsValid(&header) || (u32)header.descriptorOffset != 1) {
        return DISK_ERR_FORMAT;
    }
    *bytes = (u32)header.descriptorSize * VMDK_SECTOR_SIZE;
    if (*bytes > kMaxAreaBytes) {
        *bytes = kMaxAreaBytes;
    }
    return DISK_OK;
}

bool SameLayout(const VMDK_DESCRIPTOR* a, const VMDK_DESCRIPTOR* b)
{
    if (a->split != b->split || a->flat != b->flat || a->extentCount != b->extentCount) {
        return false;
    }
    for (u32 i = 0; i < a->extentCount; ++i) {
        if (a->extents[i].sectors != b->extents[i].sectors) {
            return false;
        }
    }
    return true;
}

}  // namespace

int VmdkChainCopyToTemporary(const FILE_REPLACE_ENTRY* entry, PROGRESS_CALLBACK progress,
                             void* user)
{
    const char* target = entry->target.data;
    const char* temporary = entry->temporary.data;
    if (!FileHasWriteBit(target)) {
        return DISK_ERR_READ_ONLY;
    }
    // Whatever stands under the temporary name (a file of a change made elsewhere, a link
    // someone planted) is not this operation's: it is left alone and the operation stops.
    if (FileNameTaken(temporary)) {
        return DISK_ERR_CREATE;
    }
    PROGRESS_PERCENT_CONTEXT context = {progress, user};
    int copied = FileCopyWithProgress(target, temporary, VmdkProgressPercent, &context);
    if (copied == 0) {
        return DISK_OK;
    }
    // The record only ever holds complete copies; a partial one goes at once.
    if (FileExists(temporary)) {
        FileRemoveMade(temporary);
    }
    return copied == 1 ? DISK_CANCELLED : DISK_ERR_CREATE;
}

int VmdkChainCheckNewText(const char* diskPath, const VMDK_DESCRIPTOR* old,
                          const TEXT_VIEW* text)
{
    if (text->length > VMDK_DESCRIPTOR_MAX_BYTES ||
        (text->length > 0 && memchr(text->data, 0, text->length) != NULL)) {
        return DISK_ERR_FORMAT;
    }
    if (VmdkChainIsEmbedded(old)) {
        u32 areaBytes = 0;
        int result = EmbeddedAreaBytes(diskPath, &areaBytes);
        if (result != DISK_OK) {
            return result;
        }
        if (text->length > areaBytes) {
            return DISK_ERR_FORMAT;
        }
    }
    VMDK_DESCRIPTOR* parsed = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (parsed == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    VmdkDescriptorReset(parsed);
    bool fits = VmdkParseDescriptor(parsed, text) && SameLayout(parsed, old);
    MemFree(parsed);
    return fits ? DISK_OK : DISK_ERR_FORMAT;
}

int VmdkChainStoreText(const VMDK_DESCRIPTOR* old, const TEXT_VIEW* text, FILE_REPLACE_SLOT* slot)
{
    const char* temporary = slot->entry.temporary.data;
    if (!VmdkChainIsEmbedded(old)) {
        if (!FileHasWriteBit(slot->entry.target.data)) {
            return DISK_ERR_READ_ONLY;
        }
        if (FileNameTaken(temporary)) {
            return DISK_ERR_CREATE;
        }
        int result = VmdkWriteDescriptorFile(temporary, text);
        if (FileExists(temporary)) {
            slot->active = 1;
        }
        return result;
    }
    slot->active = 1;
    FILE* file = NULL;
    if (!FileOpen(temporary, false, &file)) {
        return DISK_ERR_OPEN;
    }
    int result = VmdkWriteEmbeddedDescriptor(file, text);
    if (!FileClose(file) && result == DISK_OK) {
        result = DISK_ERR_WRITE;
    }
    return result;
}
