// The line grammar of descriptor texts: blank and comment lines, key lines and extent lines.
// Every piece of a line is kept (leading blanks, separators, trailing comments) so that the
// rewriter can write a changed line with the spacing it was read with.
#include "disklib/vmdk/descriptor.h"

#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_text.h"

namespace {

void SetPiece(TEXT_VIEW* out, const TEXT_VIEW* line, u32 start, u32 end)
{
    // Pieces are views into the line, not copies; a NULL output is skipped, so callers ask only
    // for the pieces they need.
    if (out != NULL) {
        out->data = line->data + start;
        out->length = end - start;
    }
}

// Offset of the first non-blank at or after start, or the line's length.
u32 SkipBlanks(const TEXT_VIEW* line, u32 start, TEXT_ENCODING enc)
{
    TEXT_VIEW rest;
    TextViewSplitAt(line, start, NULL, &rest);
    // The blanks come from TextBlanks for the line's encoding; found counts from start, so start
    // is added back.
    i32 found = TextViewFindNotAny(&rest, TextBlanks(enc), enc);
    return found < 0 ? line->length : start + (u32)found;
}

bool CharAt(const TEXT_VIEW* line, u32 position, char c, TEXT_ENCODING enc)
{
    TEXT_VIEW rest;
    TextViewSplitAt(line, position, NULL, &rest);
    return VmdkStartsWithAscii(&rest, c, enc);
}

// A trail is empty, blanks, or blanks and a '#' comment.
bool IsTrail(const TEXT_VIEW* line, u32 start, TEXT_ENCODING enc)
{
    // Example: at "  # note" the first non-blank is '#', so it is a trail; at "  x" it is not.
    u32 text = SkipBlanks(line, start, enc);
    return text == line->length || CharAt(line, text, '#', enc);
}

// A word that starts at start and ends before the first character of `enders`; *end is that
// position. False when a character of `stoppers` comes first, or (requireEnd) when no ender
// follows at all.
bool WordEnd(const TEXT_VIEW* line, u32 start, const char* enders, const char* stoppers,
             bool requireEnd, u32* end, TEXT_ENCODING enc)
{
    TEXT_VIEW rest;
    TextViewSplitAt(line, start, NULL, &rest);
    VMDK_ASCII_VIEW enderSet;
    VMDK_ASCII_VIEW stopperSet;
    i32 stop = -1;
    // Enders and stoppers are made into views in the line's encoding; stop becomes non-negative
    // when a stopper ends the search before any ender.
    i32 found = TextViewFindAnyUntil(&rest, VmdkAsciiView(&enderSet, enders, enc),
                                     VmdkAsciiView(&stopperSet, stoppers, enc), enc, &stop);
    if (found >= 0) {
        *end = start + (u32)found;
        return true;
    }
    // With no ender found, a stopper met or a required ender rejects the word; otherwise the word
    // runs to the end of the line.
    if (stop >= 0 || requireEnd) {
        return false;
    }
    *end = line->length;
    return true;
}

// A double-quoted text whose opening quote is at start: *end is the closing quote.
bool QuoteEnd(const TEXT_VIEW* line, u32 start, u32* end, TEXT_ENCODING enc)
{
    // The search starts after the opening quote's character, and the first later '"' closes the
    // text, with no escape for an inner quote.
    u32 inside = start + TextCharLengthWithin(line->data + start, line->length - start, enc);
    TEXT_VIEW rest;
    TextViewSplitAt(line, inside, NULL, &rest);
    VMDK_ASCII_VIEW quote;
    i32 found = TextViewFindAny(&rest, VmdkAsciiView(&quote, "\"", enc), enc);
    if (found < 0) {
        return false;
    }
    *end = inside + (u32)found;
    return true;
}

}  // namespace

bool VmdkLineIsBlank(const TEXT_VIEW* line, TEXT_ENCODING enc)
{
    // This is the same test as IsTrail from the line's start, so empty lines, blank lines and
    // comment lines all count.
    u32 text = SkipBlanks(line, 0, enc);
    return text == line->length || CharAt(line, text, '#', enc);
}

bool VmdkSplitKeyValue(const TEXT_VIEW* line, TEXT_VIEW* lead, TEXT_VIEW* key,
                       TEXT_VIEW* separator, TEXT_VIEW* value, TEXT_VIEW* trail,
                       bool quotedMode, TEXT_ENCODING enc)
{
    u32 keyStart = SkipBlanks(line, 0, enc);
    // A key may not start with '#', '=' or '"'; a line of only blanks fails here too.
    if (keyStart == line->length || CharAt(line, keyStart, '#', enc) ||
        CharAt(line, keyStart, '=', enc) || CharAt(line, keyStart, '"', enc)) {
        return false;
    }
    u32 keyEnd = 0;
    // The key ends at a blank, tab or '='. A '#' or '"' before that, or the line ending inside the
    // key, rejects the line, so a key with no '=' is never a key line.
    if (!WordEnd(line, keyStart, " \t=", "#\"", true, &keyEnd, enc)) {
        return false;
    }
    u32 equals = SkipBlanks(line, keyEnd, enc);
    // Only blanks may stand between the key and '='.
    if (equals == line->length || !CharAt(line, equals, '=', enc)) {
        return false;
    }
    u32 afterEquals = equals + TextCharLengthWithin(line->data + equals, line->length - equals,
                                                    enc);
    u32 valueStart = afterEquals;
    u32 valueEnd = afterEquals;
    u32 trailStart = afterEquals;
    // When '=' is the last character, the value is empty in both modes: "key=" splits with an
    // empty value. "key= " with only blanks after it fails at the next check.
    if (afterEquals < line->length) {
        valueStart = SkipBlanks(line, afterEquals, enc);
        if (valueStart == line->length || CharAt(line, valueStart, '=', enc)) {
            return false;
        }
        // A '#' right after the blanks gives an empty bare value with the comment as its trail; a
        // quoted value must be present.
        if (CharAt(line, valueStart, '#', enc)) {
            if (quotedMode) {
                return false;
            }
            valueEnd = valueStart;
            trailStart = valueStart;
        } else if (CharAt(line, valueStart, '"', enc)) {
            u32 closing = 0;
            if (!quotedMode || !QuoteEnd(line, valueStart, &closing, enc)) {
                return false;
            }
            // The value starts after the opening quote and ends before the closing one; the trail
            // starts after the closing quote.
            valueStart += TextCharLengthWithin(line->data + valueStart,
                                               line->length - valueStart, enc);
            valueEnd = closing;
            trailStart = closing + TextCharLengthWithin(line->data + closing,
                                                        line->length - closing, enc);
        } else {
            // A bare value ends at a blank, tab, '#', '=' or '"', and one that ends at '=' or '"'
            // is rejected: "a=b=c" is not a key line.
            if (quotedMode || !WordEnd(line, valueStart, " \t#=\"", "", false, &valueEnd, enc) ||
                (valueEnd < line->length &&
                 (CharAt(line, valueEnd, '=', enc) || CharAt(line, valueEnd, '"', enc)))) {
                return false;
            }
            trailStart = valueEnd;
        }
        if (!IsTrail(line, trailStart, enc)) {
            return false;
        }
    }
    // In bare mode the separator covers the '=' and the blanks up to the value.
    u32 separatorEnd = afterEquals < line->length ? valueStart : afterEquals;
    if (quotedMode && afterEquals < line->length) {
        // The opening quote belongs to neither the separator nor the value.
        separatorEnd = SkipBlanks(line, afterEquals, enc);
    }
    // Example: `  ddb.uuid = "abc"  # x` in quoted mode gives lead "  ", key "ddb.uuid", separator
    // " = ", value "abc" and trail "  # x".
    SetPiece(lead, line, 0, keyStart);
    SetPiece(key, line, keyStart, keyEnd);
    SetPiece(separator, line, keyEnd, separatorEnd);
    SetPiece(value, line, valueStart, valueEnd);
    SetPiece(trail, line, trailStart, line->length);
    return true;
}

bool VmdkSplitExtentLine(const TEXT_VIEW* line, TEXT_VIEW* lead, TEXT_VIEW* access,
                         TEXT_VIEW* blanks1, TEXT_VIEW* size, TEXT_VIEW* blanks2,
                         TEXT_VIEW* type, TEXT_VIEW* blanks3, TEXT_VIEW* name,
                         TEXT_VIEW* blanks4, TEXT_VIEW* offset, TEXT_VIEW* trail,
                         TEXT_ENCODING enc)
{
    // The three words, each ended by a blank.
    u32 starts[3];
    u32 ends[3];
    u32 position = SkipBlanks(line, 0, enc);
    for (int i = 0; i < 3; ++i) {
        // Each of access, size and type must end at a blank or tab with more text after it; a '#',
        // '=' or '"' inside a word rejects the line.
        if (position == line->length ||
            !WordEnd(line, position, " \t", "#=\"", true, &ends[i], enc)) {
            return false;
        }
        starts[i] = position;
        position = SkipBlanks(line, ends[i], enc);
    }
    u32 nameQuote = position;
    u32 nameEnd = 0;
    // After the third word's blanks, a closed double-quoted name must follow.
    if (nameQuote == line->length || !CharAt(line, nameQuote, '"', enc) ||
        !QuoteEnd(line, nameQuote, &nameEnd, enc)) {
        return false;
    }
    u32 nameStart = nameQuote + TextCharLengthWithin(line->data + nameQuote,
                                                     line->length - nameQuote, enc);
    u32 afterName = nameEnd + TextCharLengthWithin(line->data + nameEnd,
                                                   line->length - nameEnd, enc);
    u32 offsetStart = SkipBlanks(line, afterName, enc);
    u32 offsetEnd = offsetStart;
    u32 trailStart = afterName;
    // The offset is optional: nothing or a '#' after the name means none. A present offset follows
    // the bare value rules, and only a trail may follow it.
    if (offsetStart < line->length && !CharAt(line, offsetStart, '#', enc)) {
        if (!WordEnd(line, offsetStart, " \t#=\"", "", false, &offsetEnd, enc) ||
            (offsetEnd < line->length &&
             (CharAt(line, offsetEnd, '=', enc) || CharAt(line, offsetEnd, '"', enc))) ||
            !IsTrail(line, offsetEnd, enc)) {
            return false;
        }
        trailStart = offsetEnd;
    } else {
        // With no offset, blanks4 and offset are empty at the end of the closing quote, and any
        // blanks after the name belong to the trail.
        offsetStart = afterName;
        offsetEnd = afterName;
    }
    // Example: `RW 2048 FLAT "d.vmdk" 0` gives access "RW", size "2048", type "FLAT", name
    // "d.vmdk", blanks4 " " and offset "0".
    SetPiece(lead, line, 0, starts[0]);
    SetPiece(access, line, starts[0], ends[0]);
    SetPiece(blanks1, line, ends[0], starts[1]);
    SetPiece(size, line, starts[1], ends[1]);
    SetPiece(blanks2, line, ends[1], starts[2]);
    SetPiece(type, line, starts[2], ends[2]);
    SetPiece(blanks3, line, ends[2], nameQuote);
    SetPiece(name, line, nameStart, nameEnd);
    SetPiece(blanks4, line, afterName, offsetStart);
    SetPiece(offset, line, offsetStart, offsetEnd);
    SetPiece(trail, line, trailStart, line->length);
    return true;
}

int VmdkClassifyLine(const TEXT_VIEW* line, VMDK_LINE* out, TEXT_ENCODING enc)
{
    VMDK_KEY_LINE* k = &out->keyLine;
    VMDK_EXTENT_LINE* e = &out->extent;
    // Comment lines count as blank, so a commented-out key or extent stays a blank line.
    if (VmdkLineIsBlank(line, enc)) {
        out->kind = VMDK_LINE_BLANK;
    } else if (VmdkSplitKeyValue(line, &k->lead, &k->key, &k->separator, &k->value, &k->trail,
                                 false, enc) ||
               VmdkSplitKeyValue(line, &k->lead, &k->key, &k->separator, &k->value, &k->trail,
                                 true, enc)) {
        // The bare split is tried before the quoted one. The splits write pieces only on success,
        // so a failed try leaves k as it was.
        out->kind = VMDK_LINE_KEY;
    } else if (VmdkSplitExtentLine(line, &e->lead, &e->access, &e->blanks1, &e->size,
                                   &e->blanks2, &e->type, &e->blanks3, &e->name, &e->blanks4,
                                   &e->offset, &e->trail, enc)) {
        // Extent lines reach this point because their first word is followed by a blank and then
        // something other than '='.
        out->kind = VMDK_LINE_EXTENT;
    } else {
        // Anything else, such as a key line with an unclosed quote, is classed as other.
        out->kind = VMDK_LINE_OTHER;
    }
    return out->kind;
}
