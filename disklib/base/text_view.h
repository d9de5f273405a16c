// Counted text that owns nothing: comparison, searching, line and token splitting, trimming,
// decimal parsing and file-name splitting, in any TEXT_ENCODING.
//
// Every function works character by character through the per-encoding rules of
// text_encoding.h, so the same code serves UTF-8 paths, Shift_JIS descriptors and wide strings.
// Positions are byte offsets from the start of the view; searches answer -1 for "not found".
// A character walk never reads past the end of its view: a character that is cut off by the end,
// or that is not valid in its encoding, is stepped over one code unit at a time and equals no
// character (so it is never found, never a blank and never a digit).
#ifndef DISKLIB_BASE_TEXT_VIEW_H
#define DISKLIB_BASE_TEXT_VIEW_H

#include "disklib/base/text_encoding.h"

// Views ---------------------------------------------------------------------------------------

// data = NULL, length = 0.
void TextViewClear(TEXT_VIEW* view);
// out = the terminated string up to (not including) its first terminator (1, 2 or 4 zero bytes
// on a code-unit boundary). The second form is UTF-8. An encoding outside 0..6 gives an empty view.
TEXT_VIEW* TextViewFromString(TEXT_VIEW* out, const char* string, TEXT_ENCODING enc);
TEXT_VIEW* TextViewFromString(TEXT_VIEW* out, const char* string);
// data += n, length -= n; n is clamped to the length.
void TextViewSkip(TEXT_VIEW* view, u32 n);
// left = the first position bytes, right = the rest (either may be NULL; they may alias view).
// position is clamped to the length.
void TextViewSplitAt(const TEXT_VIEW* view, u32 position, TEXT_VIEW* left, TEXT_VIEW* right);
// out = {data, length} of the buffer.
void TextBufferView(const TEXT_BUFFER* buffer, TEXT_VIEW* out);

// Comparison ----------------------------------------------------------------------------------

// -1, 0 or 1: a against b over at most maxLength bytes. A proper prefix orders first; with
// foldCase ASCII letters compare without case. Where either text stops being valid in its
// encoding, the rest compares byte by byte.
int TextViewCompare(const TEXT_VIEW* a, const TEXT_VIEW* b, u32 maxLength, bool foldCase,
                    TEXT_ENCODING enc);
int TextViewCompare(const TEXT_VIEW* a, const TEXT_VIEW* b, u32 maxLength, bool foldCase);
// TextViewCompare of the view against a terminated string in the same encoding: 0 when EQUAL
// (an ordering, not a bool). Callers pass ASCII literals with encodings 0 and 2.
int TextViewEqualsAscii(const TEXT_VIEW* view, const char* string, u32 maxLength, bool foldCase,
                        TEXT_ENCODING enc);
int TextViewEqualsAscii(const TEXT_VIEW* view, const char* string, u32 maxLength, bool foldCase);
// Whole texts, case-sensitive: TextViewCompare (a, b, 0xFFFFFFFF, false, enc).
int TextViewCompareWhole(const TEXT_VIEW* a, const TEXT_VIEW* b, TEXT_ENCODING enc);

// Searching -----------------------------------------------------------------------------------
// `character` points at the bytes of a character (for example TextSlashChar); only its first
// character counts. A set is a view (or a terminated string in the view's encoding) whose
// characters are its members.

i32 TextViewFindChar(const TEXT_VIEW* view, const char* character, TEXT_ENCODING enc);
i32 TextViewFindLastChar(const TEXT_VIEW* view, const char* character, TEXT_ENCODING enc);
// First occurrence of the needle; 0 for an empty needle.
i32 TextViewFind(const TEXT_VIEW* view, const TEXT_VIEW* needle, TEXT_ENCODING enc);

// First character in the set.
i32 TextViewFindAny(const TEXT_VIEW* view, const TEXT_VIEW* set, TEXT_ENCODING enc);
i32 TextViewFindAny(const TEXT_VIEW* view, const char* set, TEXT_ENCODING enc);
// First character not in the set.
i32 TextViewFindNotAny(const TEXT_VIEW* view, const TEXT_VIEW* set, TEXT_ENCODING enc);
i32 TextViewFindNotAny(const TEXT_VIEW* view, const char* set, TEXT_ENCODING enc);
// Last character in the set (member true) or not in it (member false).
i32 TextViewFindLastAny(const TEXT_VIEW* view, const TEXT_VIEW* set, bool member,
                        TEXT_ENCODING enc);
i32 TextViewFindLastAny(const TEXT_VIEW* view, const char* set, bool member, TEXT_ENCODING enc);
// First character in the set; -1 when a character of the stop set comes first (*stopPosition =
// its offset) or when there is none (*stopPosition = -1). stopPosition may be NULL.
i32 TextViewFindAnyUntil(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* stopSet,
                         TEXT_ENCODING enc, i32* stopPosition = NULL);
i32 TextViewFindAnyUntil(const TEXT_VIEW* view, const char* set, const char* stopSet,
                         TEXT_ENCODING enc, i32* stopPosition = NULL);
// First character in the set; -1 when a character outside the second set comes first.
i32 TextViewFindAnyWhile(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* second,
                         TEXT_ENCODING enc);
i32 TextViewFindAnyWhile(const TEXT_VIEW* view, const char* set, const char* second,
                         TEXT_ENCODING enc);
// First character not in the set; -1 when a character of the stop set comes first.
i32 TextViewFindNotAnyUntil(const TEXT_VIEW* view, const TEXT_VIEW* set, const TEXT_VIEW* stopSet,
                            TEXT_ENCODING enc);
i32 TextViewFindNotAnyUntil(const TEXT_VIEW* view, const char* set, const char* stopSet,
                            TEXT_ENCODING enc);
// True when the view's first character equals a member of the set; *index (may be NULL) = the
// member's position in the set, counted in characters.
bool TextViewIndexInSet(const TEXT_VIEW* view, const TEXT_VIEW* set, bool foldCase, i32* index,
                        TEXT_ENCODING enc);
bool TextViewIndexInSet(const TEXT_VIEW* view, const char* set, bool foldCase, i32* index,
                        TEXT_ENCODING enc);
// True when the character of `length` bytes at `character` equals a member of the set.
bool TextCharInSet(const char* character, u32 length, const TEXT_VIEW* set, TEXT_ENCODING enc);
bool TextCharInSet(const char* character, u32 length, const char* set, TEXT_ENCODING enc);

// Lines, tokens, trimming, numbers ---------------------------------------------------------------
// Outputs may alias the input view (TextViewNextLine (&rest, &line, &rest, enc) is fine).

// line = the text before the first CR, LF or CR LF; rest = the text after it. True when more
// text follows the break; a text without a break, or ending with one, ends on false.
bool TextViewNextLine(const TEXT_VIEW* view, TEXT_VIEW* line, TEXT_VIEW* rest, TEXT_ENCODING enc);
// Skips blanks and cuts the next token: a run up to the next blank, or a double-quoted text
// (without the quotes, no escapes). Nothing but blanks: empty token and rest, *onlyBlanks = true,
// true. False for an unterminated quoted token or a quote inside an unquoted one.
bool TextViewNextToken(const TEXT_VIEW* view, TEXT_VIEW* token, TEXT_VIEW* rest, bool* onlyBlanks,
                       TEXT_ENCODING enc);
bool TextViewNextToken(const TEXT_VIEW* view, TEXT_VIEW* token, TEXT_VIEW* rest, bool* onlyBlanks);
// out = the view without leading and trailing blanks (space, tab); all blanks or empty: an empty
// view at the view's start.
void TextViewTrim(const TEXT_VIEW* view, TEXT_VIEW* out, TEXT_ENCODING enc);
// Unsigned decimal, blanks around it allowed, no sign. False (value untouched) when the text is
// empty, holds anything but digits, or the number does not fit the type.
bool TextParseU32(const TEXT_VIEW* view, u32* value, TEXT_ENCODING enc);
bool TextParseU32(const TEXT_VIEW* view, u32* value);
bool TextParseU64(const TEXT_VIEW* view, u64* value, TEXT_ENCODING enc);

// File names ----------------------------------------------------------------------------------

// folder = everything up to and including the last '/' (empty when there is none), name = the
// rest. Either output may be NULL.
void TextViewSplitPath(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* name,
                       TEXT_ENCODING enc);
// folder as TextViewSplitPath; the name is cut at its last '.': base before it, extension after
// it; a name without '.' is all base with an empty extension. Each output may be NULL.
void TextViewSplitFileName(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* base,
                           TEXT_VIEW* extension, TEXT_ENCODING enc);
void TextViewSplitFileName(const TEXT_VIEW* path, TEXT_VIEW* folder, TEXT_VIEW* base,
                           TEXT_VIEW* extension);

#endif
