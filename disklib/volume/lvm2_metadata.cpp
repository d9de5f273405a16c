// Parser of the LVM2 metadata text. Only the keys the reader needs are kept; every other
// key ("format", "tags", "allocation_policy", ...) and every unknown section is skipped,
// so metadata written by newer tools still reads. A known key twice in a block, a bad
// number or a block beyond its capacity fails the whole parse.
#include <cstddef>
#include <cstring>

#include "disklib/base/text_view.h"
#include "disklib/volume/lvm2.h"

enum { LVM_KEY_TEXT, LVM_KEY_NUMBER, LVM_KEY_DROP };

// A key of a block: where its value goes inside the block's record.
struct LVM_KEY {
    const char* name;
    u8 kind;
    size_t offset;   // of a TEXT_VIEW (text) or u32 (number) in the record
};

#define LVM_TEXT_KEY(name, record, field) {name, LVM_KEY_TEXT, offsetof(record, field)}
#define LVM_NUMBER_KEY(name, record, field) {name, LVM_KEY_NUMBER, offsetof(record, field)}
#define LVM_DROP_KEY(name) {name, LVM_KEY_DROP, 0}

static const LVM_KEY kTopKeys[] = {
    LVM_TEXT_KEY("contents", LVM_METADATA, contents),
    LVM_NUMBER_KEY("version", LVM_METADATA, version),
    LVM_TEXT_KEY("description", LVM_METADATA, description),
    LVM_TEXT_KEY("creation_host", LVM_METADATA, creationHost),
    LVM_NUMBER_KEY("creation_time", LVM_METADATA, creationTime)};
static const u32 kTopRequired = 1u << 1;   // version

static const LVM_KEY kGroupKeys[] = {
    LVM_TEXT_KEY("id", LVM_VOLUME_GROUP, id),
    LVM_TEXT_KEY("status", LVM_VOLUME_GROUP, status),
    LVM_NUMBER_KEY("seqno", LVM_VOLUME_GROUP, seqno),
    LVM_NUMBER_KEY("extent_size", LVM_VOLUME_GROUP, extentSize),
    LVM_NUMBER_KEY("max_lv", LVM_VOLUME_GROUP, maxLv),
    LVM_NUMBER_KEY("max_pv", LVM_VOLUME_GROUP, maxPv),
    LVM_NUMBER_KEY("metadata_copies", LVM_VOLUME_GROUP, metadataCopies),
    LVM_DROP_KEY("flags")};
static const u32 kGroupRequired = 1u << 3;   // extent_size

static const LVM_KEY kPhysicalKeys[] = {
    LVM_TEXT_KEY("id", LVM_PHYSICAL_VOLUME, id),
    LVM_TEXT_KEY("device", LVM_PHYSICAL_VOLUME, device),
    LVM_TEXT_KEY("status", LVM_PHYSICAL_VOLUME, status),
    LVM_NUMBER_KEY("dev_size", LVM_PHYSICAL_VOLUME, devSize),
    LVM_NUMBER_KEY("pe_start", LVM_PHYSICAL_VOLUME, peStart),
    LVM_NUMBER_KEY("pe_count", LVM_PHYSICAL_VOLUME, peCount),
    LVM_DROP_KEY("flags")};
static const u32 kPhysicalRequired = (1u << 0) | (1u << 3) | (1u << 4) | (1u << 5);

static const LVM_KEY kLogicalKeys[] = {
    LVM_TEXT_KEY("id", LVM_LOGICAL_VOLUME, id),
    LVM_TEXT_KEY("status", LVM_LOGICAL_VOLUME, status),
    LVM_NUMBER_KEY("segment_count", LVM_LOGICAL_VOLUME, segmentCount),
    LVM_DROP_KEY("flags"),
    LVM_DROP_KEY("creation_host"),
    LVM_DROP_KEY("creation_time")};
static const u32 kLogicalRequired = 1u << 2;   // segment_count

static const LVM_KEY kSegmentKeys[] = {
    LVM_NUMBER_KEY("start_extent", LVM_SEGMENT, startExtent),
    LVM_NUMBER_KEY("extent_count", LVM_SEGMENT, extentCount),
    LVM_NUMBER_KEY("stripe_count", LVM_SEGMENT, stripeCount),
    LVM_TEXT_KEY("type", LVM_SEGMENT, type)};
static const u32 kSegmentRequired = 0x0F;   // and the stripes list

#undef LVM_TEXT_KEY
#undef LVM_NUMBER_KEY
#undef LVM_DROP_KEY

#define LVM_KEY_COUNT(keys) static_cast<u32>(sizeof(keys) / sizeof((keys)[0]))

static bool NameIs(const TEXT_VIEW* name, const char* literal)
{
    return TextViewEqualsAscii(name, literal, 0xFFFFFFFF, false) == 0;
}

static bool PeekIs(const TEXT_VIEW* text, char c)
{
    return text->length > 0 && text->data[0] == c;
}

static void Consume(TEXT_VIEW* text)
{
    text->data += 1;
    text->length -= 1;
}

// Skips blanks; then the next character must be c, which is consumed.
static bool Expect(TEXT_VIEW* text, char c)
{
    LvmSkipBlanks(text);
    if (!PeekIs(text, c)) {
        return false;
    }
    Consume(text);
    return true;
}

static bool ParseNumber(const TEXT_VIEW* value, u32* number)
{
    return value->length > 0 && TextParseU32(value, number);
}

// After "{": skips to the matching "}", stepping over quoted text and comments.
static bool SkipSection(TEXT_VIEW* text)
{
    u32 depth = 1;
    while (depth > 0) {
        LvmSkipBlanks(text);
        if (text->length == 0) {
            return false;
        }
        char c = text->data[0];
        Consume(text);
        if (c == '"') {
            TEXT_VIEW quoted;
            if (!LvmReadQuotedValue(text, &quoted)) {
                return false;
            }
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    return true;
}

// A key this reader does not use: "= value" or a "{ section }".
static bool SkipUnknown(TEXT_VIEW* text)
{
    LvmSkipBlanks(text);
    if (PeekIs(text, '{')) {
        Consume(text);
        return SkipSection(text);
    }
    TEXT_VIEW value;
    return LvmReadValue(text, &value);
}

// 1 when name is one of keys (its value stored into record), 0 when it is not, -1 on a
// repeated key or a bad value.
static int ReadKnownKey(TEXT_VIEW* text, const TEXT_VIEW* name, const LVM_KEY* keys,
                        u32 keyCount, void* record, u32* seen)
{
    for (u32 i = 0; i < keyCount; ++i) {
        if (!NameIs(name, keys[i].name)) {
            continue;
        }
        if ((*seen & (1u << i)) != 0) {
            return -1;
        }
        *seen |= 1u << i;
        TEXT_VIEW value;
        if (!LvmReadValue(text, &value)) {
            return -1;
        }
        u8* field = static_cast<u8*>(record) + keys[i].offset;
        if (keys[i].kind == LVM_KEY_TEXT) {
            memcpy(field, &value, sizeof(value));
        } else if (keys[i].kind == LVM_KEY_NUMBER) {
            u32 number;
            if (!ParseNumber(&value, &number)) {
                return -1;
            }
            memcpy(field, &number, sizeof(number));
        }
        return 1;
    }
    return 0;
}

// Handles a name that is none of the block's keys; NULL skips it as unknown.
typedef bool (*LVM_OTHER_NAME)(TEXT_VIEW* text, const TEXT_VIEW* name, void* record);

// Reads the keys of a block up to its "}" (consumed), or up to the end of the text for
// the top level.
static bool ParseBlock(TEXT_VIEW* text, bool topLevel, const LVM_KEY* keys, u32 keyCount,
                       void* record, u32* seen, LVM_OTHER_NAME other)
{
    for (;;) {
        LvmSkipBlanks(text);
        if (text->length == 0) {
            return topLevel;
        }
        if (!topLevel && PeekIs(text, '}')) {
            Consume(text);
            return true;
        }
        TEXT_VIEW name;
        LvmReadName(text, &name);
        if (name.length == 0) {
            return false;
        }
        int known = ReadKnownKey(text, &name, keys, keyCount, record, seen);
        if (known < 0) {
            return false;
        }
        if (known == 0 && !(other != NULL ? other(text, &name, record) : SkipUnknown(text))) {
            return false;
        }
    }
}

// True when a "{" follows (consumed): the name opens a block of its own.
static bool OpensBlock(TEXT_VIEW* text)
{
    LvmSkipBlanks(text);
    if (!PeekIs(text, '{')) {
        return false;
    }
    Consume(text);
    return true;
}

// stripes = [ "pv0", 0, "pv1", 100 ]: name and start extent pairs.
static bool ParseStripes(TEXT_VIEW* text, LVM_SEGMENT* segment)
{
    if (!Expect(text, '=') || !Expect(text, '[')) {
        return false;
    }
    if (Expect(text, ']')) {
        return true;
    }
    for (;;) {
        if (segment->stripePairs == LVM_MAX_ITEMS) {
            return false;
        }
        LVM_STRIPE* stripe = &segment->stripes[segment->stripePairs];
        if (!LvmReadListItem(text, &stripe->physicalVolume) || !Expect(text, ',')) {
            return false;
        }
        TEXT_VIEW start;
        if (!LvmReadListItem(text, &start) ||
            !ParseNumber(&start, &stripe->startExtent)) {
            return false;
        }
        ++segment->stripePairs;
        if (Expect(text, ']')) {
            return true;
        }
        if (!Expect(text, ',')) {
            return false;
        }
    }
}

static bool SegmentOtherName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    if (!NameIs(name, "stripes")) {
        return SkipUnknown(text);
    }
    LVM_SEGMENT* segment = static_cast<LVM_SEGMENT*>(record);
    if (segment->hasStripes || !ParseStripes(text, segment)) {
        return false;
    }
    segment->hasStripes = 1;
    return true;
}

static bool ParseSegment(TEXT_VIEW* text, LVM_SEGMENT* segment)
{
    u32 seen = 0;
    return ParseBlock(text, false, kSegmentKeys, LVM_KEY_COUNT(kSegmentKeys), segment, &seen,
                      SegmentOtherName) &&
           (seen & kSegmentRequired) == kSegmentRequired && segment->hasStripes &&
           segment->stripePairs == segment->stripeCount;
}

// Any other name with a block of its own is a segment.
static bool LogicalOtherName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    if (!OpensBlock(text)) {
        return SkipUnknown(text);
    }
    LVM_LOGICAL_VOLUME* volume = static_cast<LVM_LOGICAL_VOLUME*>(record);
    if (volume->segmentBlocks == LVM_MAX_ITEMS) {
        return false;
    }
    LVM_SEGMENT* segment = &volume->segments[volume->segmentBlocks++];
    segment->name = *name;
    return ParseSegment(text, segment);
}

static bool ParseLogicalVolume(TEXT_VIEW* text, LVM_LOGICAL_VOLUME* volume)
{
    u32 seen = 0;
    return ParseBlock(text, false, kLogicalKeys, LVM_KEY_COUNT(kLogicalKeys), volume, &seen,
                      LogicalOtherName) &&
           (seen & kLogicalRequired) == kLogicalRequired &&
           volume->segmentBlocks == volume->segmentCount;
}

static bool ParsePhysicalVolume(TEXT_VIEW* text, LVM_PHYSICAL_VOLUME* volume)
{
    u32 seen = 0;
    return ParseBlock(text, false, kPhysicalKeys, LVM_KEY_COUNT(kPhysicalKeys), volume, &seen,
                      NULL) &&
           (seen & kPhysicalRequired) == kPhysicalRequired;
}

// Every name in "physical_volumes {" is a physical volume with its block.
static bool PhysicalListName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    LVM_VOLUME_GROUP* group = static_cast<LVM_VOLUME_GROUP*>(record);
    if (!OpensBlock(text) || group->physicalVolumeCount == LVM_MAX_ITEMS) {
        return false;
    }
    LVM_PHYSICAL_VOLUME* volume = &group->physicalVolumes[group->physicalVolumeCount++];
    volume->name = *name;
    return ParsePhysicalVolume(text, volume);
}

static bool LogicalListName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    LVM_VOLUME_GROUP* group = static_cast<LVM_VOLUME_GROUP*>(record);
    if (!OpensBlock(text) || group->logicalVolumeCount == LVM_MAX_ITEMS) {
        return false;
    }
    LVM_LOGICAL_VOLUME* volume = &group->logicalVolumes[group->logicalVolumeCount++];
    volume->name = *name;
    return ParseLogicalVolume(text, volume);
}

// The two lists of a group. A second list block could not say which one holds the
// volumes, so it is refused.
static bool GroupOtherName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    LVM_VOLUME_GROUP* group = static_cast<LVM_VOLUME_GROUP*>(record);
    LVM_OTHER_NAME entry;
    u8* had;
    if (NameIs(name, "physical_volumes")) {
        entry = PhysicalListName;
        had = &group->hasPhysicalList;
    } else if (NameIs(name, "logical_volumes")) {
        entry = LogicalListName;
        had = &group->hasLogicalList;
    } else {
        return SkipUnknown(text);
    }
    if (*had || !OpensBlock(text)) {
        return false;
    }
    *had = 1;
    u32 seen = 0;
    return ParseBlock(text, false, NULL, 0, group, &seen, entry);
}

static bool ParseVolumeGroup(TEXT_VIEW* text, LVM_VOLUME_GROUP* group)
{
    u32 seen = 0;
    return ParseBlock(text, false, kGroupKeys, LVM_KEY_COUNT(kGroupKeys), group, &seen,
                      GroupOtherName) &&
           (seen & kGroupRequired) == kGroupRequired;
}

// At the top level any other name with a block is a volume group.
static bool TopOtherName(TEXT_VIEW* text, const TEXT_VIEW* name, void* record)
{
    if (!OpensBlock(text)) {
        return SkipUnknown(text);
    }
    LVM_METADATA* metadata = static_cast<LVM_METADATA*>(record);
    if (metadata->volumeGroupCount == LVM_MAX_ITEMS) {
        return false;
    }
    LVM_VOLUME_GROUP* group = &metadata->volumeGroups[metadata->volumeGroupCount++];
    group->name = *name;
    return ParseVolumeGroup(text, group);
}

void LvmMetadataInit(LVM_METADATA* metadata)
{
    memset(metadata, 0, sizeof(*metadata));
}

bool LvmParseMetadata(LVM_METADATA* metadata, const TEXT_VIEW* text, TEXT_ENCODING encoding)
{
    if (encoding != TEXT_ENC_UTF8) {
        return false;
    }
    TEXT_VIEW rest = *text;
    u32 seen = 0;
    return ParseBlock(&rest, true, kTopKeys, LVM_KEY_COUNT(kTopKeys), metadata, &seen,
                      TopOtherName) &&
           (seen & kTopRequired) == kTopRequired;
}
