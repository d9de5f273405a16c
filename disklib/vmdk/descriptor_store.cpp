// Writing a finished descriptor text into a sparse extent's descriptor area or into a file of
// its own. The text is checked first, so a refused text leaves every file as it was.
#include "disklib/vmdk/descriptor_store.h"

#include <fcntl.h>

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor.h"
#include "disklib/vmdk/sparse_header.h"

namespace {

// An embedded area may only hold the descriptor of a disk that lives in a single file.
int CheckText(const TEXT_VIEW* text, u32 maxBytes, bool embedded)
{
    VMDK_DESCRIPTOR* parsed = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (parsed == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    int result = VmdkCheckDescriptorText(text, maxBytes, parsed);
    if (result == DISK_OK && embedded && parsed->split) {
        result = DISK_ERR_FORMAT;
    }
    MemFree(parsed);
    return result;
}

// Bytes of the embedded descriptor area of the extent, which must lie inside the file.
int EmbeddedArea(FILE* file, u32* areaBytes)
{
    u8 bytes[VMDK_SPARSE_HEADER_BYTES];
    if (!FileReadAt(file, 0, sizeof(bytes), bytes)) {
        return DISK_ERR_READ;
    }
    VMDK_SPARSE_HEADER header;
    VmdkSparseHeaderDecode(bytes, &header);
    u32 sectors = (u32)header.descriptorSize;
    if (!VmdkSparseHeaderIsValid(&header) || (u32)header.descriptorOffset != 1 || sectors == 0) {
        return DISK_ERR_FORMAT;
    }
    u64 fileSize = 0;
    if (!FileGetSize(file, &fileSize)) {
        return DISK_ERR_READ;
    }
    *areaBytes = sectors * VMDK_SECTOR_SIZE;
    return fileSize >= VMDK_SECTOR_SIZE + (u64)*areaBytes ? DISK_OK : DISK_ERR_FORMAT;
}

}  // namespace

int VmdkCheckDescriptorText(const TEXT_VIEW* text, u32 maxBytes, VMDK_DESCRIPTOR* parsed)
{
    // The reader stops at the first NUL, so none may be inside.
    if (text->length > maxBytes ||
        (text->length > 0 && memchr(text->data, 0, text->length) != NULL)) {
        return DISK_ERR_FORMAT;
    }
    VmdkDescriptorReset(parsed);
    return VmdkParseDescriptor(parsed, text) ? DISK_OK : DISK_ERR_FORMAT;
}

int VmdkWriteEmbeddedDescriptor(FILE* file, const TEXT_VIEW* text)
{
    u32 areaBytes = 0;
    int result = EmbeddedArea(file, &areaBytes);
    if (result != DISK_OK) {
        return result;
    }
    result = CheckText(text, areaBytes, true);
    if (result != DISK_OK) {
        return result;
    }
    u8* area = (u8*)MemAlloc(areaBytes);
    if (area == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    memset(area, 0, areaBytes);
    if (text->length > 0) {
        memcpy(area, text->data, text->length);
    }
    bool written = FileWriteAt(file, VMDK_SECTOR_SIZE, areaBytes, area);
    MemFree(area);
    return written ? DISK_OK : DISK_ERR_WRITE;
}

int VmdkWriteDescriptorFile(const char* path, const TEXT_VIEW* text)
{
    return VmdkWriteDescriptorFileAt(AT_FDCWD, path, 0666, text);
}

int VmdkWriteDescriptorFileAt(int folderFd, const char* name, u32 mode, const TEXT_VIEW* text)
{
    int result = CheckText(text, VMDK_DESCRIPTOR_MAX_BYTES, false);
    if (result != DISK_OK) {
        return result;
    }
    FILE* file = NULL;
    if (!FileCreateToldAt(folderFd, name, mode, &file)) {
        return DISK_ERR_CREATE;
    }
    bool written = text->length == 0 || FileWriteAt(file, 0, text->length, text->data);
    bool closed = FileClose(file);
    return written && closed ? DISK_OK : DISK_ERR_WRITE;
}
