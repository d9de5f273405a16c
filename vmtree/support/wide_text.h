// Wide text (std::wstring holding one UTF-16 code unit per wchar_t) and its two neighbours:
// UTF-8 for the toolkit and counted text in encoding 5 for the disk library.
#ifndef VMTREE_SUPPORT_WIDE_TEXT_H
#define VMTREE_SUPPORT_WIDE_TEXT_H

#include <string>

#include "disklib/base/text_encoding.h"

// UTF-16 units to UTF-8. A surrogate unit is always taken together with the unit after it
// (0 at the end of the text); a pair that is not high + low is written as U+FFFD. Units
// below 0 or above 0xFFFF are dropped.
std::string WideToUtf8(const std::wstring& text);
std::string ToUtf8(const std::wstring& text);

// The first and the second unit of a surrogate pair.
bool IsHighSurrogate(wchar_t unit);
bool IsLowSurrogate(wchar_t unit);

// C0 controls (below U+0020, tab and LF too), DEL and the C1 controls (U+0080-U+009F).
bool IsControlCharacter(wchar_t unit);
// text with every control character, and every unit that is no character of its own (a
// surrogate not in a pair, U+FFFE, U+FFFF), written as its code, such as "<U+0001>": what a
// box would draw as an empty square, or not at all, or as a line break.
std::wstring WithCharacterCodes(const std::wstring& text);

// UTF-8 to UTF-16 units. Text from outside (files, the toolkit, the file system) can hold
// anything, and no surrogate of its own may reach the wide text, where WideToUtf8 would pair
// it with the unit after it: every ill-formed sequence becomes one U+FFFD. A sequence is
// taken by the form of its lead byte; one cut short by a missing continuation byte ends
// before the byte that is not one; an overlong form, an encoded surrogate or a code point
// above U+10FFFF is one U+FFFD as a whole; a stray continuation byte or 0xF8-0xFF is one.
std::wstring Utf8ToWide(const std::string& text);
std::wstring ToWide(const std::string& text);

// Counted text in any encoding to wide text. Encoding 5 is taken unit for unit; others are
// converted by the library. Throws std::bad_alloc when the conversion fails.
std::wstring TextToWide(const TEXT_VIEW& text, TEXT_ENCODING encoding);

// The string's units as a library view in encoding 5 (4 bytes a unit). The view lives as
// long as the string is not changed.
TEXT_VIEW WideView(const std::wstring& text);

// Same length and the same units.
bool WideEquals(const std::wstring& a, const std::wstring& b);

#endif
