// Text in seven encodings: what a character is in each, the per-encoding constant
// texts the text and path functions search for, the Japanese character tables and
// the conversion of a text from any encoding to any other. All lengths are bytes.
#ifndef DISKLIB_BASE_TEXT_ENCODING_H
#define DISKLIB_BASE_TEXT_ENCODING_H

#include "disklib/base/types.h"

typedef u32 TEXT_ENCODING;
enum {
    TEXT_ENC_SHIFT_JIS = 0,
    TEXT_ENC_EUC_JP = 1,
    TEXT_ENC_UTF8 = 2,
    TEXT_ENC_UTF16LE = 3,
    TEXT_ENC_UTF16BE = 4,
    // The form of the tree code's wide strings: one UTF-16 code unit per 4 bytes.
    // Conversions write characters above U+FFFF here as two units (a surrogate pair);
    // reading either UTF-32 order, a high and a low surrogate value make one character.
    TEXT_ENC_UTF32LE = 5,
    TEXT_ENC_UTF32BE = 6,
    TEXT_ENC_COUNT = 7
};

// Counted text that owns nothing; not terminated.
struct TEXT_VIEW {
    const char* data;
    u32 length;
};

// Caller storage of capacity bytes, length of them in use; appends fail when full.
// The first two fields have the layout of a TEXT_VIEW.
struct TEXT_BUFFER {
    char* data;
    u32 length;
    u32 capacity;
};

// ---- Character level (p points at the first byte of a character) ----

// Length of the character by its first byte or unit; 0: cannot start a character.
typedef u32 (*TEXT_CHAR_LENGTH_FUNC)(const char* p);
TEXT_CHAR_LENGTH_FUNC TextCharLength(TEXT_ENCODING encoding);
u32 TextCharLengthAt(const char* p, TEXT_ENCODING encoding);
u32 TextCharLengthUtf8(const char* p);
// Bounded form for walks over a view: reads only inside the available bytes and
// answers 0 when the first unit or the whole character does not fit.
u32 TextCharLengthWithin(const char* p, u32 available, TEXT_ENCODING encoding);

// True and *length set when a valid character starts at p within available bytes.
bool TextValidateChar(const char* p, u32 available, u32* length, TEXT_ENCODING encoding);
// -1, 0 or 1; foldCase makes ASCII 'A'-'Z' equal to 'a'-'z'.
int TextCompareChar(const char* p, u32 pLength, const char* q, u32 qLength, bool foldCase,
                    TEXT_ENCODING encoding);
// One-unit characters '0'-'9' (value may be NULL) and 'A'-'Z', 'a'-'z'.
bool TextCharIsDigit(const char* p, u32 length, u32* value, TEXT_ENCODING encoding);
bool TextCharIsLetter(const char* p, u32 length, TEXT_ENCODING encoding);

// Finds the first character equal to *character, validating every character before it:
// true with *offset = its position or -1 when absent; false (offset untouched) when an
// invalid or cut-off character comes first.
bool TextFindChar(const char* text, u32 length, const char* character, i32* offset,
                  TEXT_ENCODING encoding);
bool TextFindCharUtf8(const char* text, u32 length, const char* character, i32* offset);

// ---- Per-encoding constant texts (static, read-only) ----

// Unit size (1, 2 or 4) and terminator length (the same) of an encoding; 0 for a bad id.
u32 TextUnitSize(TEXT_ENCODING encoding);
u32 TextTerminatorLength(TEXT_ENCODING encoding);

const TEXT_VIEW* TextBlanks(TEXT_ENCODING encoding);        // space, tab
const TEXT_VIEW* TextSlash(TEXT_ENCODING encoding);         // "/"
const char* TextSlashChar(TEXT_ENCODING encoding);          // the bytes of "/"
const TEXT_VIEW* TextTerminator(TEXT_ENCODING encoding);    // 1, 2 or 4 zero bytes
const TEXT_VIEW* TextDot(TEXT_ENCODING encoding);           // "."
const TEXT_VIEW* TextDotDot(TEXT_ENCODING encoding);        // ".."
const TEXT_VIEW* TextCr(TEXT_ENCODING encoding);            // CR
const TEXT_VIEW* TextLf(TEXT_ENCODING encoding);            // LF
const TEXT_VIEW* TextLineBreaks(TEXT_ENCODING encoding);    // CR, LF (a set)
// The characters a path must not hold: : : , ; * ? " < > | (a set of ten).
const TEXT_VIEW* TextForbiddenNameChars(TEXT_ENCODING encoding);
const TEXT_VIEW* TextRootPrefix(TEXT_ENCODING encoding);    // "//"
// "_temp", the suffix of an extent writer's temporary file.
const TEXT_VIEW* TextTempSuffix(TEXT_ENCODING encoding);

// 16 zero bytes: an empty string and a terminator character in every encoding.
const char* TextEmptyString();
// Copies the encoding's terminator (1, 2 or 4 zero bytes) to destination.
void TextWriteTerminator(void* destination, TEXT_ENCODING encoding);
bool TextIsTerminator(const void* p, TEXT_ENCODING encoding);

// A view of a terminated ASCII literal in any encoding. Encodings 0-2 point at the
// literal; 3-6 widen it into storage (4 bytes per character, not terminated).
// A bad id leaves *out untouched. Returns out.
TEXT_VIEW* TextViewFromAscii(TEXT_VIEW* out, void* storage, const char* asciiLiteral,
                             TEXT_ENCODING encoding);

// ---- Japanese tables (0: no such character) ----

u16 Jis0201ToUnicode(u8 byte);
u8 UnicodeToJis0201(u16 codePoint);
u16 Jis0208ToUnicode(u16 jis);
u16 Jis0212ToUnicode(u16 jis);
u16 UnicodeToJis0208(u16 codePoint);
u16 UnicodeToJis0212(u16 codePoint);

// ---- Character codecs (the input holds the whole character; out may be NULL) ----

int SjisToUnicode(const char* p, u16* codePoint);           // 1, 2 or -1
int UnicodeToSjis(u16 codePoint, u8* out);                  // 1, 2 or -1
int EucJpToUnicode(const char* p, u16* codePoint);          // 1, 2, 3 or -1
int UnicodeToEucJp(u16 codePoint, u8* out);                 // 1, 2, 3 or -1
// Arithmetic conversion between the two Japanese encodings; returns the input length.
int SjisToEucJpChar(const char* p, u8* out, u32* outLength);
int EucJpToSjisChar(const char* p, u8* out, u32* outLength);
int Utf8DecodeChar(const char* p, u32* codePoint);          // 1-4 or -1
int Utf8EncodeChar(u32 codePoint, u8* out);                 // 1-4 or -1
int Utf16DecodeChar(const char* p, bool littleEndian, u32* codePoint);  // 2, 4 or -1
void TextStoreUnit16(u16 value, u8* out, bool littleEndian);
void TextStoreUnit32(u32 value, u8* out, bool littleEndian);

// ---- Whole texts ----

// Converts the character at in into at most 4 bytes; returns the input bytes consumed
// or -1. in always has at least 4 readable bytes (zero-padded at the end of a text).
typedef int (*CHAR_CONVERTER)(const char* in, u8* out, u32* outLength);

// The generic character loop: appends whole converted characters to out (or only
// measures when out is NULL). -1 restores out's length.
i32 TextConvertByChars(const TEXT_VIEW* text, TEXT_BUFFER* out, CHAR_CONVERTER convert);

// Appends text converted from fromEncoding to toEncoding and returns the bytes appended
// (or that would be appended when out is NULL). -1 on invalid or unrepresentable input
// (overlong UTF-8, bad trail bytes, lone surrogates, a character cut off at the end),
// a full buffer or a bad id; out is then as it was. The same encoding is copied and
// UTF-16 in the other byte order swapped, both without validation.
i32 TextConvert(const TEXT_VIEW* text, TEXT_ENCODING fromEncoding, TEXT_BUFFER* out,
                TEXT_ENCODING toEncoding);

// Converts into a new MemAlloc block terminated in toEncoding; out = {block, length
// without the terminator}. The caller frees out->data with MemFree.
bool TextConvertToNewString(TEXT_VIEW* out, TEXT_ENCODING toEncoding, const TEXT_VIEW* text,
                            TEXT_ENCODING fromEncoding);

#endif
