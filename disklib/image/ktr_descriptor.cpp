// The KTR descriptor: where it lies beside the image, and its six tokens.
#include "disklib/base/file.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/image/ktr_image.h"

namespace {

enum { KTR_PATH_CAPACITY = 4096, KTR_NUMBER_COUNT = 5 };

// The next token must exist: an empty or all-blank rest is a missing token.
bool NextToken(TEXT_VIEW* rest, TEXT_VIEW* token)
{
    bool onlyBlanks = false;
    return TextViewNextToken(rest, token, rest, &onlyBlanks) && !onlyBlanks;
}

bool RestIsBlank(const TEXT_VIEW* rest)
{
    TEXT_VIEW token;
    TEXT_VIEW after;
    bool onlyBlanks = false;
    return TextViewNextToken(rest, &token, &after, &onlyBlanks) && onlyBlanks;
}

// Reads the whole descriptor (at most KTR_DESCRIPTOR_MAX_BYTES) into text; *length = bytes read.
int ReadDescriptorFile(const char* path, char* text, u32* length)
{
    FILE* file = NULL;
    if (!FileOpen(path, true, &file))
        return DISK_ERR_ARGUMENT;
    u64 size = 0;
    int result = DISK_OK;
    if (!FileGetSize(file, &size))
        result = DISK_ERR_SIZE;
    else if (size > KTR_DESCRIPTOR_MAX_BYTES)
        result = DISK_ERR_FORMAT;
    else if (!FileReadAt(file, 0, (u32)size, text))
        result = DISK_ERR_READ;
    FileClose(file);
    *length = (u32)size;
    return result;
}

} // namespace

bool KtrDescriptorPath(const char* imagePath, TEXT_BUFFER* out)
{
    TEXT_VIEW path;
    TEXT_VIEW folder;
    TEXT_VIEW base;
    TextViewFromString(&path, imagePath);
    TextViewSplitFileName(&path, &folder, &base, NULL);
    // Folder and base name are contiguous at the start of the path.
    TEXT_VIEW stem = {path.data, folder.length + base.length};
    TEXT_VIEW extension = {".ktr", 4};
    return TextBufferAssign(out, &stem) && TextBufferAppend(out, &extension) &&
           TextBufferTerminate(out);
}

//  token 1   a word beginning with "KTR"
//  token 2   data offset: byte of the data file where sector 0 starts
//  token 3   total sectors
//  token 4   heads
//  token 5   sectors per track
//  token 6   bytes per sector
// Tokens are separated by spaces or tabs and may be double-quoted; the numbers are unsigned
// decimals that fit 32 bits; nothing else may follow.
int KtrDescriptorParse(const TEXT_VIEW* text, u32* dataOffset, DISK_GEOMETRY* geometry)
{
    i32 end = -1;
    if (!TextFindCharUtf8(text->data, text->length, TextEmptyString(), &end))
        return DISK_ERR_FORMAT;
    TEXT_VIEW rest = {text->data, end >= 0 ? (u32)end : text->length};
    TEXT_VIEW token;
    if (!NextToken(&rest, &token) || TextViewEqualsAscii(&token, "KTR", 3, false) != 0)
        return DISK_ERR_FORMAT;
    u32 numbers[KTR_NUMBER_COUNT];
    for (u32 i = 0; i < KTR_NUMBER_COUNT; i++) {
        if (!NextToken(&rest, &token) || !TextParseU32(&token, &numbers[i]))
            return DISK_ERR_FORMAT;
    }
    if (!RestIsBlank(&rest))
        return DISK_ERR_FORMAT;
    *dataOffset = numbers[0];
    geometry->totalSectors = numbers[1];
    geometry->heads = numbers[2];
    geometry->sectorsPerTrack = numbers[3];
    geometry->bytesPerSector = numbers[4];
    return DISK_OK;
}

int KtrImageOpen(KTR_IMAGE* image, const char* imagePath, bool readOnly)
{
    char pathStorage[KTR_PATH_CAPACITY];
    TEXT_BUFFER descriptorPath;
    TextBufferInit(&descriptorPath, pathStorage, 0, sizeof(pathStorage));
    if (!KtrDescriptorPath(imagePath, &descriptorPath))
        return DISK_ERR_ARGUMENT;
    char text[KTR_DESCRIPTOR_MAX_BYTES];
    u32 length = 0;
    int result = ReadDescriptorFile(descriptorPath.data, text, &length);
    if (result != DISK_OK)
        return result;
    TEXT_VIEW view = {text, length};
    u32 dataOffset = 0;
    DISK_GEOMETRY geometry;
    result = KtrDescriptorParse(&view, &dataOffset, &geometry);
    if (result != DISK_OK)
        return result;
    return KtrImageOpenData(image, imagePath, readOnly, dataOffset, &geometry);
}
