// The VMDK descriptor text: its line grammar, the parsed form, and the reader that finds the
// text in a descriptor file or inside a monolithic sparse extent.
//
// A descriptor is parsed in UTF-8 until an "encoding" line switches the rest of the text to
// Shift_JIS. Keys and keywords compare without regard to ASCII case. The parsed descriptor owns
// nothing: its views point into the caller's text, which must outlive it.
#ifndef DISKLIB_VMDK_DESCRIPTOR_H
#define DISKLIB_VMDK_DESCRIPTOR_H

#include <cstdio>

#include "disklib/base/text_encoding.h"

struct DISK_GEOMETRY;

enum {
    VMDK_MAX_EXTENTS = 1000,
    // Largest descriptor text read from a file of its own.
    VMDK_DESCRIPTOR_MAX_BYTES = 131072,
    VMDK_EXTENT_SPARSE = 0,
    VMDK_EXTENT_FLAT = 1          // "FLAT" and "VMFS"
};

// Encoding kinds of the "encoding" line (also the values of a change set's encoding).
enum {
    VMDK_ENCODING_NONE = 0,
    VMDK_ENCODING_SHIFT_JIS = 1,
    VMDK_ENCODING_UTF8 = 2,
    VMDK_ENCODING_OTHER = 3       // any other name: the text stays in the encoding in force
};

// Adapter indexes of ddb.adapterType.
enum {
    VMDK_ADAPTER_ABSENT = -1,
    VMDK_ADAPTER_IDE = 0,
    VMDK_ADAPTER_BUSLOGIC = 1,
    VMDK_ADAPTER_LSILOGIC = 2
};

// virtualHWVersion indexes: 0..6 are versions 3..9, 7 stands for 10 and every unlisted number,
// 8 is 11, 9 is 12. Indexes 0..2 (versions before 6) round sparse capacities.
enum {
    VMDK_HW_VERSION_ABSENT = -1,
    VMDK_HW_VERSION_INDEX_COUNT = 10
};

// The createType values this library accepts, as returned by VmdkCreateTypeFromText.
enum {
    VMDK_CREATE_UNKNOWN = -1,
    VMDK_CREATE_MONOLITHIC_SPARSE = 0,
    VMDK_CREATE_STREAM_OPTIMIZED = 1,
    VMDK_CREATE_TWO_GB_SPARSE = 2,     // "twoGbMaxExtentSparse"
    VMDK_CREATE_MONOLITHIC_FLAT = 3,
    VMDK_CREATE_TWO_GB_FLAT = 4,       // "twoGbMaxExtentFlat"
    VMDK_CREATE_VMFS = 5
};

// One extent line.
struct VMDK_EXTENT_ENTRY {
    u32 sectors;           // size in 512-byte sectors
    TEXT_VIEW fileName;    // the quoted name without its quotes, in the descriptor's encoding
    u32 type;              // VMDK_EXTENT_SPARSE or VMDK_EXTENT_FLAT
    u64 offset;            // the optional fifth field in sectors, 0 when absent
};

struct VMDK_DESCRIPTOR {
    u32 split;             // several extent files (twoGbMaxExtent*, vmfs)
    u32 flat;              // flat extents (monolithicFlat, twoGbMaxExtentFlat, vmfs)
    u32 hasParent;         // a child disk (parentFileNameHint present)
    u32 extentCount;       // 0..VMDK_MAX_EXTENTS; the sizes add up to at most 0xFFFFFFFF
    VMDK_EXTENT_ENTRY extents[VMDK_MAX_EXTENTS];
    u8 encodingAbsent;     // 1 until an "encoding" line is seen
    TEXT_VIEW encodingName;
    u32 encodingKind;      // VMDK_ENCODING_*
    TEXT_ENCODING textEncoding;   // in force at the end of the text (UTF-8 or Shift_JIS)
    TEXT_VIEW cid;
    TEXT_VIEW parentCid;
    TEXT_VIEW createType;
    TEXT_VIEW parentFileNameHint;  // trimmed of blanks at both ends
    i32 hwVersionIndex;    // VMDK_HW_VERSION_ABSENT or 0..9
    u8 uuidAbsent;         // 1 until a "ddb.uuid" line is seen
    TEXT_VIEW uuid;
    u32 cylinders;
    u32 heads;
    u32 sectors;
    i32 adapterType;       // VMDK_ADAPTER_*
};

// Empties the descriptor (no extents, every value absent). Callers reset before parsing.
void VmdkDescriptorReset(VMDK_DESCRIPTOR* descriptor);

// ---- Line grammar (every output pointer may be NULL) ----

// True when the line holds only blanks or its first non-blank character is '#'.
bool VmdkLineIsBlank(const TEXT_VIEW* line, TEXT_ENCODING enc);
// Splits `lead key separator value trail`; quotedMode 1 accepts only a double-quoted value
// (the quotes are not part of it), quotedMode 0 only a bare one. False: not a key line.
bool VmdkSplitKeyValue(const TEXT_VIEW* line, TEXT_VIEW* lead, TEXT_VIEW* key,
                       TEXT_VIEW* separator, TEXT_VIEW* value, TEXT_VIEW* trail,
                       bool quotedMode, TEXT_ENCODING enc);
// Splits `lead access blanks1 size blanks2 type blanks3 "name" blanks4 offset trail`.
// False: not an extent line.
bool VmdkSplitExtentLine(const TEXT_VIEW* line, TEXT_VIEW* lead, TEXT_VIEW* access,
                         TEXT_VIEW* blanks1, TEXT_VIEW* size, TEXT_VIEW* blanks2,
                         TEXT_VIEW* type, TEXT_VIEW* blanks3, TEXT_VIEW* name,
                         TEXT_VIEW* blanks4, TEXT_VIEW* offset, TEXT_VIEW* trail,
                         TEXT_ENCODING enc);

// ---- Parsing and reading ----

// Parses the whole text into the descriptor (reset it first). False when any rule is broken;
// the descriptor then holds what was parsed up to the offending line.
bool VmdkParseDescriptor(VMDK_DESCRIPTOR* descriptor, const TEXT_VIEW* text);
// The same with the reason: DISK_OK; DISK_ERR_FORMAT when an extent number is out of range (a
// size beyond u32, an offset whose byte position needs more than 63 bits, sizes that add up
// beyond 0xFFFFFFFF sectors); DISK_ERR_READ for every other broken rule.
int VmdkParseDescriptorResult(VMDK_DESCRIPTOR* descriptor, const TEXT_VIEW* text);

// Finds, checks and parses the descriptor of an open .vmdk file: the embedded descriptor of a
// sparse extent, or else the whole file (at most VMDK_DESCRIPTOR_MAX_BYTES). On success `text`
// holds a MemAlloc'ed buffer (data; length = the text up to its first NUL; capacity = bytes
// read) into which the descriptor's views point; the caller MemFrees text->data when done.
// Errors: DISK_ERR_SIZE, DISK_ERR_READ (short read, text that does not parse),
// DISK_ERR_FORMAT (too large, invalid characters, numbers out of range, an embedded
// descriptor of a split disk, descriptorSize 0), DISK_ERR_NO_MEMORY. On failure text is empty.
int VmdkReadDescriptor(FILE* file, VMDK_DESCRIPTOR* out, TEXT_BUFFER* text);

// ---- Names and values ----

// "Shift_JIS" for VMDK_ENCODING_SHIFT_JIS, "UTF-8" for every other kind.
const char* VmdkEncodingName(u32 kind);
// "ide", "buslogic", or "lsilogic" for every other index.
const char* VmdkAdapterName(i32 index);
// "3".."9", "10", "11", "12" for indexes 0..9; "10" for any other index.
const char* VmdkHwVersionName(i32 index);
// The index of a virtualHWVersion number; -1 for 0 (which no descriptor may hold).
i32 VmdkHwVersionIndex(u32 version);
// VMDK_CREATE_* of a createType value, ignoring ASCII case; VMDK_CREATE_UNKNOWN otherwise.
int VmdkCreateTypeFromText(const TEXT_VIEW* value, TEXT_ENCODING enc);
// The canonical spelling of a VMDK_CREATE_* value; NULL for an unknown one.
const char* VmdkCreateTypeName(int kind);

// The ddb.geometry values of a disk of this geometry: heads and sectors per track as given (16
// and 63 when either of them is 0, so nothing divides by zero), cylinders = total / heads /
// sectors, at most 16,383 for an ide adapter.
void VmdkDescriptorGeometry(const DISK_GEOMETRY* geometry, i32 adapterType, u32* cylinders,
                            u32* heads, u32* sectors);

#endif
