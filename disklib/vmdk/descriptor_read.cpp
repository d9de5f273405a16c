// Finds the descriptor text of a .vmdk file (embedded in a sparse extent, or the whole file),
// checks its characters and parses it.
#include "disklib/vmdk/descriptor.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/sparse_header.h"

namespace {

const u64 kEmbeddedStart = VMDK_SECTOR_SIZE;

void ClearText(TEXT_BUFFER* text)
{
    text->data = NULL;
    text->length = 0;
    text->capacity = 0;
}

// Where the descriptor lies: after a valid sparse header, its embedded area; otherwise the whole
// file is text.
int LocateDescriptor(FILE* file, u64 fileSize, u64* start, u64* length, bool* embedded)
{
    u8 sector[VMDK_SECTOR_SIZE];
    memset(sector, 0, sizeof(sector));
    u32 headLength = fileSize < VMDK_SECTOR_SIZE ? (u32)fileSize : (u32)VMDK_SECTOR_SIZE;
    if (!FileReadAt(file, 0, headLength, sector)) {
        return DISK_ERR_READ;
    }
    VMDK_SPARSE_HEADER header;
    VmdkSparseHeaderDecode(sector, &header);
    *embedded = fileSize >= VMDK_SECTOR_SIZE && VmdkSparseHeaderIsValid(&header);
    if (*embedded) {
        u32 sectors = (u32)header.descriptorSize;   // the header check looks at the low 32 bits
        if (sectors == 0) {
            return DISK_ERR_FORMAT;
        }
        *start = kEmbeddedStart;
        *length = (u64)sectors * VMDK_SECTOR_SIZE;
    } else {
        *start = 0;
        *length = fileSize;
    }
    return *length > VMDK_DESCRIPTOR_MAX_BYTES ? DISK_ERR_FORMAT : DISK_OK;
}

// The text ends at its first NUL; up to there it must be valid Shift_JIS or valid UTF-8.
int MeasureText(const char* data, u32 length, u32* textLength)
{
    i32 nul = -1;
    if (!TextFindChar(data, length, TextEmptyString(), &nul, TEXT_ENC_SHIFT_JIS) &&
        !TextFindChar(data, length, TextEmptyString(), &nul, TEXT_ENC_UTF8)) {
        return DISK_ERR_FORMAT;
    }
    *textLength = nul < 0 ? length : (u32)nul;
    return DISK_OK;
}

int LoadDescriptor(FILE* file, VMDK_DESCRIPTOR* out, TEXT_BUFFER* text)
{
    u64 fileSize = 0;
    if (!FileGetSize(file, &fileSize)) {
        return DISK_ERR_SIZE;
    }
    u64 start = 0;
    u64 length = 0;
    bool embedded = false;
    int result = LocateDescriptor(file, fileSize, &start, &length, &embedded);
    if (result != DISK_OK) {
        return result;
    }
    text->data = (char*)MemAlloc((u32)length);
    if (text->data == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    text->capacity = (u32)length;
    if (length > 0 && !FileReadAt(file, start, (u32)length, text->data)) {
        return DISK_ERR_READ;
    }
    result = MeasureText(text->data, (u32)length, &text->length);
    if (result != DISK_OK) {
        return result;
    }
    VmdkDescriptorReset(out);
    TEXT_VIEW view = {text->data, text->length};
    result = VmdkParseDescriptorResult(out, &view);
    if (result != DISK_OK) {
        return result;
    }
    // A split disk's extents are files of their own: it cannot live inside one extent.
    return embedded && out->split ? DISK_ERR_FORMAT : DISK_OK;
}

}  // namespace

int VmdkReadDescriptor(FILE* file, VMDK_DESCRIPTOR* out, TEXT_BUFFER* text)
{
    ClearText(text);
    int result = LoadDescriptor(file, out, text);
    if (result != DISK_OK) {
        MemFree(text->data);
        ClearText(text);
    }
    return result;
}
