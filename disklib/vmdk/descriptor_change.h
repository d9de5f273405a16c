// Change sets for VMDK descriptors and the rewriter that applies them: the descriptor is
// written again line by line, with the changed keys and extent lines replaced where they stand
// and every other line (comments, unknown keys, spacing, quoting) kept.
#ifndef DISKLIB_VMDK_DESCRIPTOR_CHANGE_H
#define DISKLIB_VMDK_DESCRIPTOR_CHANGE_H

#include "disklib/vmdk/descriptor.h"

enum { VMDK_CHANGE_NAME_BYTES = 4096 };

// Per key: not set: the line is left alone; set: replaced by value; set and remove: removed.
struct VMDK_CHANGE_NUMBER {
    u8 set;
    u8 remove;
    u32 value;
};

struct VMDK_CHANGE_INDEX {
    u8 set;
    u8 remove;
    i32 value;
};

struct VMDK_CHANGE_TEXT {
    u8 set;
    u8 remove;
    TEXT_VIEW value;
};

struct VMDK_CHANGE_EXTENT_SLOT {
    u8 set;
    u32 sectors;
    TEXT_VIEW fileName;                        // in the path encoding
    char nameStorage[VMDK_CHANGE_NAME_BYTES];  // room for the text fileName points to
    u8 makeSparse;                             // write the line as "RW <sectors> SPARSE"
};

// Too large for the stack: allocate with VmdkChangeParamAlloc or MemAlloc.
struct VMWARE_VMDK_CHANGE_PARAM {
    VMDK_CHANGE_NUMBER version;
    VMDK_CHANGE_NUMBER encoding;        // VMDK_ENCODING_SHIFT_JIS, any other value UTF-8
    VMDK_CHANGE_TEXT cid;               // value encoding
    VMDK_CHANGE_TEXT parentCid;         // value encoding
    VMDK_CHANGE_TEXT createType;        // value encoding
    VMDK_CHANGE_TEXT parentFileNameHint;  // path encoding
    u32 extentCount;                    // extent lines kept; lines from this count on are removed
    VMDK_CHANGE_EXTENT_SLOT extents[VMDK_MAX_EXTENTS];
    VMDK_CHANGE_INDEX hwVersion;        // index as VmdkHwVersionName numbers it
    VMDK_CHANGE_TEXT uuid;              // value encoding
    VMDK_CHANGE_NUMBER cylinders;
    VMDK_CHANGE_NUMBER heads;
    VMDK_CHANGE_NUMBER sectors;
    VMDK_CHANGE_INDEX adapterType;      // 0 ide, 1 buslogic, 2 lsilogic
    u8 dropDdb;                         // remove every line whose key begins with "ddb."
    const char* descriptorPath;         // terminated UTF-8 path of a separate descriptor file
};

// Zeroes every field but descriptorPath.
void VmdkChangeParamClear(VMWARE_VMDK_CHANGE_PARAM* change);
// MemAlloc of one change set, cleared, descriptorPath NULL; NULL when memory is exhausted.
VMWARE_VMDK_CHANGE_PARAM* VmdkChangeParamAlloc();
// Sets extent slot index: its sectors, the make-sparse flag, and its name copied into the
// slot's own storage. False when the index is not below VMDK_MAX_EXTENTS or the name does not
// fit the storage.
bool VmdkChangeSetExtent(VMWARE_VMDK_CHANGE_PARAM* change, u32 index, u32 sectors,
                         const TEXT_VIEW* fileName, bool makeSparse);

// Appends the line converted to outEnc and then "\n" in outEnc; false (out as it was) when
// either does not fit or the line does not convert.
bool TextBufferAppendLine(TEXT_BUFFER* out, TEXT_ENCODING outEnc, const TEXT_VIEW* line,
                          TEXT_ENCODING lineEnc);

// Writes the changed descriptor into out (replacing its content) and terminates it. Every line
// of the result ends in LF. The "encoding" line of the result always matches outEnc (it is set
// to Shift_JIS or UTF-8 as needed, whatever the source or the change says), and outEnc must be
// UTF-8 or Shift_JIS. False when out is too small (out partly written), when outEnc is another
// encoding, when a new value cannot be written so that it reads back the same (a quote, line
// break or NUL in a value, blanks, '#' or '=' in an unquoted value or an empty one, a parent hint
// that is empty or has blanks at its ends, an extent count above VMDK_MAX_EXTENTS), or when an
// adapter index outside 0..2 must replace an adapter line.
bool VmdkRewriteDescriptor(const TEXT_VIEW* source, TEXT_ENCODING sourceEnc, TEXT_BUFFER* out,
                           TEXT_ENCODING outEnc, const VMWARE_VMDK_CHANGE_PARAM* change,
                           TEXT_ENCODING valueEnc, TEXT_ENCODING pathEnc);
// VmdkRewriteDescriptor with sourceEnc = outEnc = enc and the path encoding UTF-8.
bool VmdkRewriteDescriptorKeepEncoding(const TEXT_VIEW* source, TEXT_BUFFER* out,
                                       TEXT_ENCODING enc, const VMWARE_VMDK_CHANGE_PARAM* change,
                                       TEXT_ENCODING valueEnc);

#endif
