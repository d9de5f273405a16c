// Small text helpers shared by the descriptor parser, generator and rewriter.
#ifndef DISKLIB_VMDK_DESCRIPTOR_TEXT_H
#define DISKLIB_VMDK_DESCRIPTOR_TEXT_H

#include "disklib/base/text_encoding.h"

// An ASCII literal (up to 32 characters) as a view in any encoding, with its own storage.
struct VMDK_ASCII_VIEW {
    TEXT_VIEW view;
    char storage[128];
};

// Builds the view; an encoding outside 0..6 gives an empty view.
const TEXT_VIEW* VmdkAsciiView(VMDK_ASCII_VIEW* out, const char* ascii, TEXT_ENCODING enc);

// True when the view's first character is the ASCII character c.
bool VmdkStartsWithAscii(const TEXT_VIEW* view, char c, TEXT_ENCODING enc);

// True when the key equals the ASCII keyword, ignoring ASCII case.
bool VmdkKeyIs(const TEXT_VIEW* key, const char* keyword, TEXT_ENCODING enc);

// True when the view holds one of the ASCII characters of `chars` or a NUL character.
bool VmdkViewHoldsAny(const TEXT_VIEW* view, const char* chars, TEXT_ENCODING enc);

// True when the view, trimmed of blanks, is a non-empty run of decimal digits.
bool VmdkIsDecimal(const TEXT_VIEW* view, TEXT_ENCODING enc);

// The twelve keys the parser interprets, in the order the rewriter appends missing ones.
enum {
    VMDK_KEY_VERSION,
    VMDK_KEY_ENCODING,
    VMDK_KEY_CID,
    VMDK_KEY_PARENT_CID,
    VMDK_KEY_CREATE_TYPE,
    VMDK_KEY_PARENT_HINT,
    VMDK_KEY_HW_VERSION,
    VMDK_KEY_UUID,
    VMDK_KEY_CYLINDERS,
    VMDK_KEY_HEADS,
    VMDK_KEY_SECTORS,
    VMDK_KEY_ADAPTER,
    VMDK_KEY_COUNT
};

// VMDK_KEY_* of a key, ignoring ASCII case; -1 for any other key.
int VmdkKeyFind(const TEXT_VIEW* key, TEXT_ENCODING enc);

// One line of a descriptor, classified as the parser and the rewriter both see it.
enum { VMDK_LINE_BLANK, VMDK_LINE_KEY, VMDK_LINE_EXTENT, VMDK_LINE_OTHER };

struct VMDK_KEY_LINE {
    TEXT_VIEW lead;
    TEXT_VIEW key;
    TEXT_VIEW separator;
    TEXT_VIEW value;
    TEXT_VIEW trail;
};

struct VMDK_EXTENT_LINE {
    TEXT_VIEW lead;
    TEXT_VIEW access;
    TEXT_VIEW blanks1;
    TEXT_VIEW size;
    TEXT_VIEW blanks2;
    TEXT_VIEW type;
    TEXT_VIEW blanks3;
    TEXT_VIEW name;
    TEXT_VIEW blanks4;
    TEXT_VIEW offset;
    TEXT_VIEW trail;
};

struct VMDK_LINE {
    int kind;                  // VMDK_LINE_*
    VMDK_KEY_LINE keyLine;     // VMDK_LINE_KEY
    VMDK_EXTENT_LINE extent;   // VMDK_LINE_EXTENT
};

// Blank or comment, then key line (bare value first, then quoted), then extent line.
int VmdkClassifyLine(const TEXT_VIEW* line, VMDK_LINE* out, TEXT_ENCODING enc);

#endif
