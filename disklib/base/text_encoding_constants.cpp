// The constant texts the text and path functions search for, stored once per encoding
// form (one-byte, UTF-16LE/BE, UTF-32LE/BE) and built at compile time, so that no
// table here is ever written.
#include "disklib/base/text_encoding.h"

#include <array>
#include <cstring>

namespace {

// These zero bytes are shared by every terminator, by TextEmptyString and by kNoText. A terminator
// uses at most four of them.
const char kZeros[16] = {0};

// An ASCII literal (without its terminating NUL) widened to units of unitSize bytes.
template <u32 unitSize, bool littleEndian, size_t n>
constexpr std::array<char, (n - 1) * unitSize> Widen(const char (&ascii)[n])
{
    // Drops the literal's NUL. Each character lands in the low byte of its unit and the other
    // bytes stay zero. For example, "/" in 4-byte units is 2F 00 00 00 little-endian and 00 00 00
    // 2F big-endian.
    std::array<char, (n - 1) * unitSize> out{};
    for (size_t i = 0; i + 1 < n; ++i)
        out[i * unitSize + (littleEndian ? 0 : unitSize - 1)] = ascii[i];
    return out;
}

// The seven views of one constant text, in encoding id order.
#define TEXT_FORMS(name, literal)                                                    \
    constexpr auto name##Byte = Widen<1, true>(literal);                             \
    constexpr auto name##U16Le = Widen<2, true>(literal);                            \
    constexpr auto name##U16Be = Widen<2, false>(literal);                           \
    constexpr auto name##U32Le = Widen<4, true>(literal);                            \
    constexpr auto name##U32Be = Widen<4, false>(literal);                           \
    const TEXT_VIEW name[TEXT_ENC_COUNT] = {                                         \
        {name##Byte.data(), (u32)name##Byte.size()},                                 \
        {name##Byte.data(), (u32)name##Byte.size()},                                 \
        {name##Byte.data(), (u32)name##Byte.size()},                                 \
        {name##U16Le.data(), (u32)name##U16Le.size()},                               \
        {name##U16Be.data(), (u32)name##U16Be.size()},                               \
        {name##U32Le.data(), (u32)name##U32Le.size()},                               \
        {name##U32Be.data(), (u32)name##U32Be.size()},                               \
    };

// Ids 0-2 (Shift_JIS, EUC-JP, UTF-8) share the one-byte form. The lengths exclude any terminator,
// and the arrays hold none.
TEXT_FORMS(kBlanks, " \t")
TEXT_FORMS(kSlash, "/")
TEXT_FORMS(kDot, ".")
TEXT_FORMS(kDotDot, "..")
TEXT_FORMS(kCr, "\r")
TEXT_FORMS(kLf, "\n")
TEXT_FORMS(kLineBreaks, "\r\n")
TEXT_FORMS(kForbiddenNameChars, "::,;*?\"<>|")
TEXT_FORMS(kRootPrefix, "//")
TEXT_FORMS(kTempSuffix, "_temp")

#undef TEXT_FORMS

const u32 kUnitSize[TEXT_ENC_COUNT] = {1, 1, 1, 2, 2, 4, 4};

// Each terminator is one zero unit, matching kUnitSize.
const TEXT_VIEW kTerminator[TEXT_ENC_COUNT] = {
    {kZeros, 1}, {kZeros, 1}, {kZeros, 1}, {kZeros, 2}, {kZeros, 2}, {kZeros, 4}, {kZeros, 4},
};

// What a bad encoding id gets: an empty text.
const TEXT_VIEW kNoText = {kZeros, 0};

// A bad id gets kNoText, whose length is 0 but whose data still points at zeros.
const TEXT_VIEW* SelectForm(const TEXT_VIEW (&forms)[TEXT_ENC_COUNT], TEXT_ENCODING encoding)
{
    return encoding < TEXT_ENC_COUNT ? &forms[encoding] : &kNoText;
}

}  // namespace

u32 TextUnitSize(TEXT_ENCODING encoding)
{
    // 0 for a bad id. With 0, TextWriteTerminator writes nothing and TextIsTerminator returns
    // false.
    return encoding < TEXT_ENC_COUNT ? kUnitSize[encoding] : 0;
}

u32 TextTerminatorLength(TEXT_ENCODING encoding)
{
    return TextUnitSize(encoding);
}

const TEXT_VIEW* TextBlanks(TEXT_ENCODING encoding) { return SelectForm(kBlanks, encoding); }
const TEXT_VIEW* TextSlash(TEXT_ENCODING encoding) { return SelectForm(kSlash, encoding); }
// Points at the slash's first byte in that encoding, which no terminator follows. For a bad id it
// points at kZeros.
const char* TextSlashChar(TEXT_ENCODING encoding) { return TextSlash(encoding)->data; }
const TEXT_VIEW* TextTerminator(TEXT_ENCODING encoding) { return SelectForm(kTerminator, encoding); }
const TEXT_VIEW* TextDot(TEXT_ENCODING encoding) { return SelectForm(kDot, encoding); }
const TEXT_VIEW* TextDotDot(TEXT_ENCODING encoding) { return SelectForm(kDotDot, encoding); }
const TEXT_VIEW* TextCr(TEXT_ENCODING encoding) { return SelectForm(kCr, encoding); }
const TEXT_VIEW* TextLf(TEXT_ENCODING encoding) { return SelectForm(kLf, encoding); }
const TEXT_VIEW* TextLineBreaks(TEXT_ENCODING encoding) { return SelectForm(kLineBreaks, encoding); }

const TEXT_VIEW* TextForbiddenNameChars(TEXT_ENCODING encoding)
{
    return SelectForm(kForbiddenNameChars, encoding);
}

const TEXT_VIEW* TextRootPrefix(TEXT_ENCODING encoding) { return SelectForm(kRootPrefix, encoding); }

// A constant, not state built on first use: safe from any thread at any time.
const TEXT_VIEW* TextTempSuffix(TEXT_ENCODING encoding) { return SelectForm(kTempSuffix, encoding); }

const char* TextEmptyString()
{
    return kZeros;
}

void TextWriteTerminator(void* destination, TEXT_ENCODING encoding)
{
    // Writes one zero unit, or nothing for a bad id.
    memset(destination, 0, TextTerminatorLength(encoding));
}

bool TextIsTerminator(const void* p, TEXT_ENCODING encoding)
{
    u32 length = TextTerminatorLength(encoding);
    // The length check keeps a bad id from matching, since memcmp over 0 bytes returns 0.
    return length != 0 && memcmp(p, kZeros, length) == 0;
}

// A bad id leaves out unchanged. One-byte encodings point at the literal itself. Wider ones fill
// storage, which must hold strlen(asciiLiteral) * unit bytes.
TEXT_VIEW* TextViewFromAscii(TEXT_VIEW* out, void* storage, const char* asciiLiteral,
                             TEXT_ENCODING encoding)
{
    u32 unit = TextUnitSize(encoding);
    if (unit == 0)
        return out;
    u32 count = (u32)strlen(asciiLiteral);
    if (unit == 1) {
        out->data = asciiLiteral;
        out->length = count;
        return out;
    }
    bool littleEndian = encoding == TEXT_ENC_UTF16LE || encoding == TEXT_ENC_UTF32LE;
    char* bytes = (char*)storage;
    memset(bytes, 0, (size_t)count * unit);
    for (u32 i = 0; i < count; ++i)
        bytes[(size_t)i * unit + (littleEndian ? 0 : unit - 1)] = asciiLiteral[i];
    out->data = bytes;
    out->length = count * unit;
    return out;
}
