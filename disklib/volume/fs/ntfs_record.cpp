// MFT records: update sequence fixup and the attributes the NTFS reader follows.
#include "disklib/base/byte_order.h"
#include "disklib/volume/fs/ntfs_reader.h"

#include <cstring>

namespace {

const u32 kStride = 512;
const u32 kAttrStandardInformation = 0x10;
const u32 kAttrFileName = 0x30;
const u32 kAttrData = 0x80;
const u32 kAttrEnd = 0xFFFFFFFF;
// A non-resident attribute without a name keeps its run list right after its header.
const u32 kUnnamedRunListOffset = 64;

// Attribute header: type (u32) at 0, length (u32) at 4, non-resident flag at 8.
// Resident: value offset (u16) at 20. Non-resident: first VCN (u64) at 16, run list
// offset (u16) at 32.
struct NTFS_ATTRIBUTE {
    u32 offset;  // in the record
    u32 type;
    u32 length;
    bool nonResident;
};

bool NtfsAttributeAt(const u8* record, u32 recordSize, u32 offset, NTFS_ATTRIBUTE* attribute)
{
    if (offset > recordSize || recordSize - offset < 24)
        return false;
    attribute->offset = offset;
    attribute->type = LoadLe32(record + offset);
    attribute->length = LoadLe32(record + offset + 4);
    attribute->nonResident = record[offset + 8] != 0;
    return attribute->length >= 24 && attribute->length <= recordSize - offset;
}

// The $FILE_NAME value holds the name length (UTF-16 units) at 64 and the name at 66.
bool NtfsFileNameIs(const u8* record, const NTFS_ATTRIBUTE* attribute, const char* name)
{
    const u8* base = record + attribute->offset;
    u32 valueOffset = LoadLe16(base + 20);
    if (valueOffset > attribute->length || attribute->length - valueOffset < 66)
        return false;
    u32 nameLength = base[valueOffset + 64];
    if (nameLength != strlen(name) || attribute->length - valueOffset - 66 < 2 * nameLength)
        return false;
    for (u32 i = 0; i < nameLength; i++) {
        if (LoadLe16(base + valueOffset + 66 + 2 * i) != (u8)name[i])
            return false;
    }
    return true;
}

// Record header ("FILE" record): magic at 0, update sequence offset (u16) at 4, update
// sequence count (u16) at 6, offset of the first attribute (u16) at 20. Checks the header
// and the first two attributes, $STANDARD_INFORMATION and $FILE_NAME with the given name;
// *fileName gets the latter.
int NtfsCheckRecordName(u8* record, u32 recordSize, const char* name, NTFS_ATTRIBUTE* fileName)
{
    if (memcmp(record, "FILE", 4) != 0)
        return DISK_ERR_NTFS;
    u16 usaOffset = LoadLe16(record + 4);
    u16 usaCount = LoadLe16(record + 6);
    if ((u32)usaOffset + 2u * usaCount > 510 || usaCount == 0 ||
        usaCount - 1u != recordSize / kStride || recordSize % kStride != 0)
        return DISK_ERR_NTFS;
    if (!NtfsApplyFixup(record, usaOffset, usaCount))
        return DISK_ERR_NTFS;
    NTFS_ATTRIBUTE info;
    if (!NtfsAttributeAt(record, recordSize, LoadLe16(record + 20), &info) ||
        info.type != kAttrStandardInformation || info.nonResident)
        return DISK_ERR_NTFS;
    if (!NtfsAttributeAt(record, recordSize, info.offset + info.length, fileName) ||
        fileName->type != kAttrFileName || fileName->nonResident ||
        !NtfsFileNameIs(record, fileName, name))
        return DISK_ERR_NTFS;
    return DISK_OK;
}

}  // namespace

bool NtfsApplyFixup(u8* record, u16 usaOffset, u16 usaCount)
{
    u16 sequence = LoadLe16(record + usaOffset);
    for (u32 i = 0; i + 1 < usaCount; i++) {
        if (LoadLe16(record + i * kStride + 510) != sequence)
            return false;  // a torn write: the sector is older or newer than the record
    }
    for (u32 i = 0; i + 1 < usaCount; i++)
        memcpy(record + i * kStride + 510, record + usaOffset + 2 * (i + 1), 2);
    return true;
}

int NtfsCheckRecord(u8* record, u32 recordSize, const char* name, NTFS_DATA_RUNS* data)
{
    NTFS_ATTRIBUTE fileName, stream;
    int result = NtfsCheckRecordName(record, recordSize, name, &fileName);
    if (result != DISK_OK)
        return result;
    if (!NtfsAttributeAt(record, recordSize, fileName.offset + fileName.length, &stream) ||
        stream.type != kAttrData || !stream.nonResident ||
        stream.length <= kUnnamedRunListOffset)
        return DISK_ERR_NTFS;
    // Runs that start at a later cluster of the stream, or a run list elsewhere than
    // after the header, are not the layout read here.
    const u8* base = record + stream.offset;
    if (LoadLe64(base + 16) != 0 || LoadLe16(base + 32) != kUnnamedRunListOffset)
        return DISK_ERR_NTFS;
    data->offset = stream.offset + kUnnamedRunListOffset;
    data->available = stream.length - kUnnamedRunListOffset;
    return DISK_OK;
}

int NtfsFindResidentValue(u8* record, u32 recordSize, const char* name, u32 type,
                          NTFS_RESIDENT_VALUE* value)
{
    NTFS_ATTRIBUTE attribute;
    int result = NtfsCheckRecordName(record, recordSize, name, &attribute);
    if (result != DISK_OK)
        return result;
    // Attributes follow one another in type order up to the end marker; every length is
    // at least a header, so the walk ends inside the record.
    u32 offset = attribute.offset + attribute.length;
    while (offset <= recordSize - 4 && LoadLe32(record + offset) != kAttrEnd) {
        if (!NtfsAttributeAt(record, recordSize, offset, &attribute))
            return DISK_ERR_NTFS;
        if (attribute.type == type) {
            // Resident value: length (u32) at 16, offset (u16) at 20 of the attribute.
            u32 valueLength = LoadLe32(record + offset + 16);
            u32 valueOffset = LoadLe16(record + offset + 20);
            if (attribute.nonResident || valueOffset > attribute.length ||
                valueLength > attribute.length - valueOffset)
                return DISK_ERR_NTFS;
            value->offset = offset + valueOffset;
            value->length = valueLength;
            return DISK_OK;
        }
        offset += attribute.length;
    }
    return DISK_ERR_NTFS;
}
