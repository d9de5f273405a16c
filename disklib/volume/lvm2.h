// LVM2 physical volumes: the label, the physical-volume and metadata-area headers, and
// the text metadata, turned into one partition entry per logical volume. Only one volume
// group on this one physical volume, with linear single-segment logical volumes, is read.
#ifndef DISKLIB_VOLUME_LVM2_H
#define DISKLIB_VOLUME_LVM2_H

#include "disklib/base/text_encoding.h"
#include "disklib/base/types.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/partition_table.h"

enum {
    LVM_MAX_ITEMS = 4,              // volume groups, PVs, LVs, segments, stripes per block
    LVM_LABEL_SCAN_BYTES = 2048,    // sectors 0 to 3 of the physical volume
    LVM_MAX_TEXT_SIZE = 2048,
    LVM_UUID_LENGTH = 32,
    LVM_CRC_INITIAL = 0xF597A6CF
};

struct LVM_STRIPE {
    TEXT_VIEW physicalVolume;
    u32 startExtent;
};

struct LVM_SEGMENT {
    TEXT_VIEW name;
    u32 startExtent;
    u32 extentCount;
    TEXT_VIEW type;
    u32 stripeCount;
    u8 hasStripes;                  // the stripes list was read
    u32 stripePairs;                // pairs read from it
    LVM_STRIPE stripes[LVM_MAX_ITEMS];
};

struct LVM_LOGICAL_VOLUME {
    TEXT_VIEW name;
    TEXT_VIEW id;
    TEXT_VIEW status;
    u32 segmentCount;               // the segment_count key
    u32 segmentBlocks;              // segment blocks read
    LVM_SEGMENT segments[LVM_MAX_ITEMS];
};

struct LVM_PHYSICAL_VOLUME {
    TEXT_VIEW name;
    TEXT_VIEW id;
    TEXT_VIEW device;
    TEXT_VIEW status;
    u32 devSize;
    u32 peStart;                    // sectors
    u32 peCount;
};

struct LVM_VOLUME_GROUP {
    TEXT_VIEW name;
    TEXT_VIEW id;
    u32 seqno;
    TEXT_VIEW status;               // raw list text
    u32 extentSize;                 // sectors
    u32 maxLv;
    u32 maxPv;
    u32 metadataCopies;
    u32 physicalVolumeCount;
    LVM_PHYSICAL_VOLUME physicalVolumes[LVM_MAX_ITEMS];
    u32 logicalVolumeCount;
    LVM_LOGICAL_VOLUME logicalVolumes[LVM_MAX_ITEMS];
    u8 hasPhysicalList;             // "physical_volumes" block read
    u8 hasLogicalList;
};

struct LVM_METADATA {
    u32 volumeGroupCount;
    LVM_VOLUME_GROUP volumeGroups[LVM_MAX_ITEMS];
    TEXT_VIEW contents;
    u32 version;
    TEXT_VIEW description;
    TEXT_VIEW creationHost;
    u32 creationTime;
};

// Appends one type-0 entry per logical volume of the physical volume that starts at
// firstSector (array NULL: count only), stopping at maximum. 0, a read error, or
// DISK_ERR_STRUCTURE for anything not readable or not accepted.
int LvmReadPartitions(DISK_HANDLE* handle, u32 firstSector, u32 maximum, u32* count,
                      PARTITION_ENTRY* array);

// The CRC-32 of LVM2 (reflected 0xEDB88320, no final inversion), four bits at a time.
u32 LvmCrc32(u32 initial, const u8* data, u32 length);

void LvmMetadataInit(LVM_METADATA* metadata);
// Parses the metadata text (views into it are kept); false when it is not accepted.
bool LvmParseMetadata(LVM_METADATA* metadata, const TEXT_VIEW* text, TEXT_ENCODING encoding);

// Tokenizer: each consumes from the front of *text.
// Skips space, tab, CR, LF and "#" comments up to the line end.
void LvmSkipBlanks(TEXT_VIEW* text);
// A name: ASCII letter or "_", then letters, digits or "_" (may be empty).
void LvmReadName(TEXT_VIEW* text, TEXT_VIEW* name);
// After an opening quote: the text to the closing quote (consumed); false at a line end
// or the end of the text before it.
bool LvmReadQuotedValue(TEXT_VIEW* text, TEXT_VIEW* value);
// The text up to the first character of stopSet or the end; false at a '"' or '='.
bool LvmReadBareValue(TEXT_VIEW* text, const char* stopSet, TEXT_VIEW* value);
// After blanks, one list item: quoted, or bare up to a blank, "#", "]" or ",".
bool LvmReadListItem(TEXT_VIEW* text, TEXT_VIEW* item);
// "= value": quoted, bare, or a "[...]" list whose raw inner text is the value.
bool LvmReadValue(TEXT_VIEW* text, TEXT_VIEW* value);

#endif
