// Placeholder bodies until the real ones land.
#include "disklib/base/text_view.h"
#include <cstdarg>

// The view is left exactly as it was passed in.
void TextViewClear(TEXT_VIEW*) {  }
// NULL is returned and out is not written, so the string-set overloads that chain this result get
// no set view from this body.
TEXT_VIEW* TextViewFromString(TEXT_VIEW*, const char*, TEXT_ENCODING) { return NULL; }
TEXT_VIEW* TextViewFromString(TEXT_VIEW*, const char*) { return NULL; }
void TextViewSkip(TEXT_VIEW*, u32) {  }
void TextViewSplitAt(const TEXT_VIEW*, u32, TEXT_VIEW*, TEXT_VIEW*) {  }
void TextBufferView(const TEXT_BUFFER*, TEXT_VIEW*) {  }
// Every pair of texts compares as 0, the EQUAL ordering.
int TextViewCompare(const TEXT_VIEW*, const TEXT_VIEW*, u32, bool, TEXT_ENCODING) { return 0; }
int TextViewCompare(const TEXT_VIEW*, const TEXT_VIEW*, u32, bool) { return 0; }
// As with the comparison, every view reads as equal to any string.
int TextViewEqualsAscii(const TEXT_VIEW*, const char*, u32, bool, TEXT_ENCODING) { return 0; }
int TextViewEqualsAscii(const TEXT_VIEW*, const char*, u32, bool) { return 0; }
int TextViewCompareWhole(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return 0; }
// Every search in this group answers -1, the not-found value, whatever the view holds.
i32 TextViewFindChar(const TEXT_VIEW*, const char*, TEXT_ENCODING) { return -1; }
i32 TextViewFindLastChar(const TEXT_VIEW*, const char*, TEXT_ENCODING) { return -1; }
i32 TextViewFind(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return -1; }
i32 TextViewFindAny(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return -1; }
i32 TextViewFindAny(const TEXT_VIEW*, const char*, TEXT_ENCODING) { return -1; }
i32 TextViewFindNotAny(const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return -1; }
i32 TextViewFindNotAny(const TEXT_VIEW*, const char*, TEXT_ENCODING) { return -1; }
i32 TextViewFindLastAny(const TEXT_VIEW*, const TEXT_VIEW*, bool, TEXT_ENCODING) { return -1; }
i32 TextViewFindLastAny(const TEXT_VIEW*, const char*, bool, TEXT_ENCODING) { return -1; }
// *stopPosition is not written, so it keeps whatever the caller stored before the call.
i32 TextViewFindAnyUntil(const TEXT_VIEW*, const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING, i32*) { return -1; }
i32 TextViewFindAnyUntil(const TEXT_VIEW*, const char*, const char*, TEXT_ENCODING, i32*) { return -1; }
i32 TextViewFindAnyWhile(const TEXT_VIEW*, const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return -1; }
i32 TextViewFindAnyWhile(const TEXT_VIEW*, const char*, const char*, TEXT_ENCODING) { return -1; }
i32 TextViewFindNotAnyUntil(const TEXT_VIEW*, const TEXT_VIEW*, const TEXT_VIEW*, TEXT_ENCODING) { return -1; }
i32 TextViewFindNotAnyUntil(const TEXT_VIEW*, const char*, const char*, TEXT_ENCODING) { return -1; }
// Set membership answers false, and *index is left alone.
bool TextViewIndexInSet(const TEXT_VIEW*, const TEXT_VIEW*, bool, i32*, TEXT_ENCODING) { return false; }
bool TextViewIndexInSet(const TEXT_VIEW*, const char*, bool, i32*, TEXT_ENCODING) { return false; }
bool TextCharInSet(const char*, u32, const TEXT_VIEW*, TEXT_ENCODING) { return false; }
bool TextCharInSet(const char*, u32, const char*, TEXT_ENCODING) { return false; }
// Line and token cuts answer false with line, token, rest and *onlyBlanks unwritten.
bool TextViewNextLine(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_ENCODING) { return false; }
bool TextViewNextToken(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, bool*, TEXT_ENCODING) { return false; }
bool TextViewNextToken(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, bool*) { return false; }
// out is not written.
void TextViewTrim(const TEXT_VIEW*, TEXT_VIEW*, TEXT_ENCODING) {  }
// Parsing fails with *value untouched, as the header promises for any refused text.
bool TextParseU32(const TEXT_VIEW*, u32*, TEXT_ENCODING) { return false; }
bool TextParseU32(const TEXT_VIEW*, u32*) { return false; }
bool TextParseU64(const TEXT_VIEW*, u64*, TEXT_ENCODING) { return false; }
// The folder, name, base and extension outputs are left unwritten.
void TextViewSplitPath(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_ENCODING) {  }
void TextViewSplitFileName(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_ENCODING) {  }
void TextViewSplitFileName(const TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*, TEXT_VIEW*) {  }
