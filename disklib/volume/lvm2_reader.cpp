// Reads an LVM2 physical volume into partition entries: label, physical-volume header,
// metadata-area header, metadata text, then the acceptance of its layout.
#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/text_view.h"
#include "disklib/volume/lvm2.h"

static const u32 kSectorSize = PARTITION_SECTOR_SIZE;
static const u64 kMaxByteOffset = 0x7FFFFFFFFFFFFFFFull;

// Label (one of sectors 0 to 3 of the volume):
//    0  u8[8]  "LABELONE"
//    8  u64    number of the sector holding the label (0 to 3)
//   16  u32    LvmCrc32 over bytes 20 to 511
//   20  u32    offset of the physical-volume header within this sector
//   24  u8[8]  "LVM2 001"
static bool LvmLabelAccepted(const u8* sector, u32 index, u32* headerOffset)
{
    if (memcmp(sector, "LABELONE", 8) != 0 || LoadLe64(sector + 8) != index ||
        memcmp(sector + 24, "LVM2 001", 8) != 0 ||
        LoadLe32(sector + 16) != LvmCrc32(LVM_CRC_INITIAL, sector + 20, kSectorSize - 20)) {
        return false;
    }
    *headerOffset = LoadLe32(sector + 20);
    return true;
}

// Physical-volume header (at label sector x 512 + header offset):
//    0  u8[32] UUID without hyphens
//   32  u64    device size
//   40  u64,u64  data area {offset, size}; offset not 0
//   56  u64,u64  end of the data-area list; offset 0
//   72  u64,u64  metadata area {offset, size}; both not 0
//   88  u64,u64  end of the metadata-area list; offset 0
static const u32 kPvHeaderSize = 104;

struct LVM_PV_HEADER {
    u8 uuid[LVM_UUID_LENGTH];
    u64 metadataOffset;
    u64 metadataSize;
};

static bool LvmDecodePvHeader(const u8* bytes, LVM_PV_HEADER* header)
{
    memcpy(header->uuid, bytes, LVM_UUID_LENGTH);
    header->metadataOffset = LoadLe64(bytes + 72);
    header->metadataSize = LoadLe64(bytes + 80);
    return LoadLe64(bytes + 40) != 0 && LoadLe64(bytes + 56) == 0 &&
           header->metadataOffset != 0 && header->metadataSize != 0 &&
           LoadLe64(bytes + 88) == 0;
}

// Metadata-area header (512 bytes at the metadata area's offset):
//    0  u32     LvmCrc32 over bytes 4 to 511
//    4  u8[16]  magic " LVM2 x[5A%r0N*>"
//   20  u32     version 1
//   24  u64     start, equal to the metadata area's offset
//   32  u64     size, equal to the metadata area's size
//   40  u64     text offset within the area, not 0
//   48  u64     text size, 1 to 2,048
//   56  u32     text checksum (not checked)
//   60  u32     flags (not used)
struct LVM_TEXT_LOCATION {
    u64 offset;
    u32 size;
};

static bool LvmDecodeAreaHeader(const u8* bytes, const LVM_PV_HEADER* pv,
                                LVM_TEXT_LOCATION* location)
{
    u64 textSize = LoadLe64(bytes + 48);
    if (LoadLe32(bytes) != LvmCrc32(LVM_CRC_INITIAL, bytes + 4, kSectorSize - 4) ||
        memcmp(bytes + 4, " LVM2 x[5A%r0N*>", 16) != 0 || LoadLe32(bytes + 20) != 1 ||
        LoadLe64(bytes + 24) != pv->metadataOffset || LoadLe64(bytes + 32) != pv->metadataSize ||
        LoadLe64(bytes + 40) == 0 || textSize == 0 || textSize > LVM_MAX_TEXT_SIZE) {
        return false;
    }
    location->offset = LoadLe64(bytes + 40);
    location->size = static_cast<u32>(textSize);
    return true;
}

// base + offset as a byte position the image accepts; false when it does not fit.
static bool AddByteOffset(u64 base, u64 offset, u64* sum)
{
    if (base > kMaxByteOffset || offset > kMaxByteOffset - base) {
        return false;
    }
    *sum = base + offset;
    return true;
}

// The metadata area is a ring after its header: text that runs past the area's end
// continues right after the header.
static int LvmReadText(DISK_HANDLE* handle, u64 areaStart, const LVM_PV_HEADER* pv,
                       const LVM_TEXT_LOCATION* location, u8* text)
{
    u64 areaSize = pv->metadataSize;
    if (location->offset < kSectorSize || location->offset >= areaSize) {
        return DISK_ERR_STRUCTURE;
    }
    u64 firstPart = areaSize - location->offset;
    u32 head = firstPart < location->size ? static_cast<u32>(firstPart) : location->size;
    u32 wrapped = location->size - head;
    if (wrapped > 0 && !RangeFits(kSectorSize, wrapped, areaSize)) {
        return DISK_ERR_STRUCTURE;
    }
    u64 position;
    if (!AddByteOffset(areaStart, location->offset, &position)) {
        return DISK_ERR_STRUCTURE;
    }
    int result = ImageRead(handle, position, head, text);
    if (result == DISK_OK && wrapped > 0) {
        result = ImageRead(handle, areaStart + kSectorSize, wrapped, text + head);
    }
    return result;
}

// The physical volume's id is the label UUID in groups of 6-4-4-4-4-4-6 characters.
static bool LvmIdMatchesUuid(const TEXT_VIEW* id, const u8* uuid)
{
    static const u32 kGroupEnds[] = {6, 10, 14, 18, 22, 26};
    if (id->length != LVM_UUID_LENGTH + 6) {
        return false;
    }
    u32 position = 0;
    u32 group = 0;
    for (u32 i = 0; i < LVM_UUID_LENGTH; ++i) {
        if (group < 6 && i == kGroupEnds[group]) {
            ++position;   // the hyphen
            ++group;
        }
        if (static_cast<u8>(id->data[position]) != uuid[i]) {
            return false;
        }
        ++position;
    }
    return true;
}

static bool ViewsEqual(const TEXT_VIEW* a, const TEXT_VIEW* b)
{
    return TextViewCompareWhole(a, b, TEXT_ENC_UTF8) == 0;
}

// The one linear segment of a logical volume as a sector range of the disk.
static bool LvmVolumeRange(const LVM_VOLUME_GROUP* group, const LVM_LOGICAL_VOLUME* volume,
                           u32 firstSector, PARTITION_ENTRY* entry)
{
    const LVM_PHYSICAL_VOLUME* pv = &group->physicalVolumes[0];
    const LVM_SEGMENT* segment = &volume->segments[0];
    if (volume->segmentCount != 1 || segment->startExtent != 0 ||
        TextViewEqualsAscii(&segment->type, "striped", 0xFFFFFFFF, false) != 0 ||
        segment->stripeCount != 1 || !ViewsEqual(&segment->stripes[0].physicalVolume, &pv->name)) {
        return false;
    }
    u64 startExtent = segment->stripes[0].startExtent;
    if (!RangeFits(startExtent, segment->extentCount, pv->peCount)) {
        return false;
    }
    u64 first = static_cast<u64>(firstSector) + pv->peStart +
                static_cast<u64>(group->extentSize) * startExtent;
    u64 sectors = static_cast<u64>(group->extentSize) * segment->extentCount;
    if (first > 0xFFFFFFFFull || sectors > 0xFFFFFFFFull) {
        return false;
    }
    memset(entry, 0, sizeof(*entry));
    entry->firstSector = static_cast<u32>(first);
    entry->sectorCount = static_cast<u32>(sectors);
    return true;
}

// Checks the whole layout before anything is appended.
static int LvmAcceptAndAppend(const LVM_METADATA* metadata, const LVM_PV_HEADER* pv,
                              u32 firstSector, u32 maximum, u32* count, PARTITION_ENTRY* array)
{
    if (metadata->volumeGroupCount != 1) {
        return DISK_ERR_STRUCTURE;
    }
    const LVM_VOLUME_GROUP* group = &metadata->volumeGroups[0];
    if (group->physicalVolumeCount != 1 ||
        !LvmIdMatchesUuid(&group->physicalVolumes[0].id, pv->uuid)) {
        return DISK_ERR_STRUCTURE;
    }
    PARTITION_ENTRY entries[LVM_MAX_ITEMS];
    for (u32 i = 0; i < group->logicalVolumeCount; ++i) {
        if (!LvmVolumeRange(group, &group->logicalVolumes[i], firstSector, &entries[i])) {
            return DISK_ERR_STRUCTURE;
        }
    }
    for (u32 i = 0; i < group->logicalVolumeCount && *count < maximum; ++i) {
        PartitionEntryAppend(array, count, &entries[i]);
    }
    return DISK_OK;
}

static int LvmFindLabel(const u8* head, u32* headerOffset)
{
    for (u32 i = 0; i < 4; ++i) {
        u32 offset;
        if (LvmLabelAccepted(head + i * kSectorSize, i, &offset)) {
            if (!RangeFits(static_cast<u64>(i) * kSectorSize + offset, kPvHeaderSize,
                           LVM_LABEL_SCAN_BYTES)) {
                return DISK_ERR_STRUCTURE;
            }
            *headerOffset = i * kSectorSize + offset;
            return DISK_OK;
        }
    }
    return DISK_ERR_STRUCTURE;
}

int LvmReadPartitions(DISK_HANDLE* handle, u32 firstSector, u32 maximum, u32* count,
                      PARTITION_ENTRY* array)
{
    u64 volumeStart = static_cast<u64>(firstSector) * kSectorSize;
    u8 head[LVM_LABEL_SCAN_BYTES];
    int result = ImageRead(handle, volumeStart, LVM_LABEL_SCAN_BYTES, head);
    if (result != DISK_OK) {
        return result;
    }
    u32 headerOffset;
    LVM_PV_HEADER pv;
    if (LvmFindLabel(head, &headerOffset) != DISK_OK ||
        !LvmDecodePvHeader(head + headerOffset, &pv)) {
        return DISK_ERR_STRUCTURE;
    }
    u64 areaStart;
    if (!AddByteOffset(volumeStart, pv.metadataOffset, &areaStart)) {
        return DISK_ERR_STRUCTURE;
    }
    u8 areaHeader[PARTITION_SECTOR_SIZE];
    result = ImageRead(handle, areaStart, kSectorSize, areaHeader);
    if (result != DISK_OK) {
        return result;
    }
    LVM_TEXT_LOCATION location;
    if (!LvmDecodeAreaHeader(areaHeader, &pv, &location)) {
        return DISK_ERR_STRUCTURE;
    }
    u8 text[LVM_MAX_TEXT_SIZE];
    result = LvmReadText(handle, areaStart, &pv, &location, text);
    if (result != DISK_OK) {
        return result;
    }
    i32 end;
    if (!TextFindCharUtf8(reinterpret_cast<const char*>(text), location.size,
                          TextEmptyString(), &end)) {
        return DISK_ERR_STRUCTURE;
    }
    TEXT_VIEW view = {reinterpret_cast<const char*>(text),
                      end < 0 ? location.size : static_cast<u32>(end)};
    LVM_METADATA metadata;
    LvmMetadataInit(&metadata);
    if (!LvmParseMetadata(&metadata, &view, TEXT_ENC_UTF8)) {
        return DISK_ERR_STRUCTURE;
    }
    return LvmAcceptAndAppend(&metadata, &pv, firstSector, maximum, count, array);
}
