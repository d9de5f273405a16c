/*
 * Converts among three forms of text: wide text (UTF-16 units in a 4-byte wchar_t), UTF-8, and the
 * library's counted views. WideToUtf8 joins surrogate pairs and writes through AppendUtf8.
 * Utf8ToWide reads a sequence by its lead byte (SequenceLength), accepts it only in shortest
 * scalar form (IsScalarValueOfLength), and writes through AppendUtf16. Anything ill-formed becomes
 * U+FFFD either way. Views in encoding 5 point at, or copy, the wchar_t bytes directly, which is
 * why the two static_asserts are needed.
 */
#include "vmtree/support/wide_text.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "disklib/base/memory.h"

// Encoding 5 is little-endian UTF-32 units; a wide string is handed over as it lies in memory.
static_assert(sizeof(wchar_t) == 4, "wide text needs a 4-byte wchar_t");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "wide text is handed over as UTF-32LE");

namespace {

const u32 kReplacementChar = 0xFFFD;
// 1,073,741,823 units; their byte count, 4,294,967,292, still fits a u32.
const u32 kMaxViewUnits = 0xFFFFFFFFu / 4;

// The sequence length is chosen by range: U+00E9 gives 0xC3 0xA9. Values come in at most U+10FFFF,
// the largest a surrogate pair can form.
void AppendUtf8(std::string& out, u32 c)
{
    if (c <= 0x7F) {
        out += char(c);
    } else if (c <= 0x7FF) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The byte at index, or 0 beyond the end of the text.
u32 ByteAt(const std::string& text, size_t index)
{
    // 0 is never a continuation byte, so a sequence that runs past the end stops as if cut short.
    return index < text.size() ? u32(u8(text[index])) : 0;
}

bool IsContinuationByte(u32 b) { return (b & 0xC0) == 0x80; }

// The bytes of the sequence that lead byte b (0x80 or above) starts by its form; 1 for a
// byte that starts none (a continuation byte, 0xF8-0xFF).
u32 SequenceLength(u32 b)
{
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// Whether c, decoded from a sequence of length bytes, is a Unicode scalar value in its
// shortest form: overlong forms, surrogates and code points above U+10FFFF are not.
bool IsScalarValueOfLength(u32 c, u32 length)
{
    // The table is indexed by length 2 to 4 only: length < 2 fails before the lookup. C0 80
    // decodes to 0, below 0x80, so it is rejected as overlong.
    static const u32 kShortestFrom[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length < 2 || c < kShortestFrom[length] || c > 0x10FFFF)
        return false;
    return c < 0xD800 || c > 0xDFFF;
}

void AppendUtf16(std::wstring& out, u32 c)
{
    if (c <= 0xFFFF) {
        out += wchar_t(c);
        return;
    }
    out += wchar_t(0xD800 | ((c - 0x10000) >> 10));
    out += wchar_t(0xDC00 | ((c - 0x10000) & 0x3FF));
}

}  // namespace

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        i32 u = i32(text[i]);
        // Units outside 0 to 0xFFFF are skipped, and nothing is written for them.
        if (u < 0 || u > 0xFFFF)
            continue;
        if (u < 0xD800 || u > 0xDFFF) {
            AppendUtf8(out, u32(u));
            continue;
        }
        // The next unit is consumed even when it does not complete a pair. A lone DC00 followed by
        // 'A' writes one U+FFFD, and the 'A' is not written.
        i32 w = i + 1 < text.size() ? i32(text[i + 1]) : 0;
        ++i;
        if (IsHighSurrogate(wchar_t(u)) && IsLowSurrogate(wchar_t(w)))
            AppendUtf8(out, 0x10000 + (u32(u - 0xD800) << 10) + u32(w - 0xDC00));
        else
            AppendUtf8(out, kReplacementChar);
    }
    return out;
}

std::string ToUtf8(const std::wstring& text) { return WideToUtf8(text); }

bool IsHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsControlCharacter(wchar_t unit)
{
    return (unit >= 0 && unit < 0x20) || (unit >= 0x7F && unit <= 0x9F);
}

std::wstring WithCharacterCodes(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        // A proper pair is copied as two units, so it is not written as codes.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += unit;
            out += text[++i];
        } else if (IsControlCharacter(unit) || IsHighSurrogate(unit) || IsLowSurrogate(unit) ||
                   unit == 0xFFFE || unit == 0xFFFF) {
            wchar_t code[16];
            // %04X pads to four hex digits, so 0x9F becomes "<U+009F>". The 16 units hold up to
            // eight digits with the brackets and NUL.
            swprintf(code, sizeof code / sizeof code[0], L"<U+%04X>", unsigned(unit));
            out += code;
        } else {
            out += unit;
        }
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        u32 b = ByteAt(text, i);
        if (b < 0x80) {
            out += wchar_t(b);
            ++i;
            continue;
        }
        u32 length = SequenceLength(b);
        // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        // A stray byte has length 1, and IsScalarValueOfLength rejects it.
        u32 c = b & (0x7F >> length);
        u32 taken = 1;
        // Decoding stops at the first non-continuation byte, which is left for the next round. E2
        // 82 41 gives U+FFFD and then 'A'.
        while (taken < length && IsContinuationByte(ByteAt(text, i + taken)))
            c = (c << 6) | (ByteAt(text, i + taken++) & 0x3F);
        i += taken;
        // E2 82 AC gives 0x20AC, which is at least 0x800, so it becomes U+20AC. ED A0 80 decodes
        // to 0xD800, a surrogate, so it becomes U+FFFD.
        if (taken < length || !IsScalarValueOfLength(c, length))
            out += wchar_t(kReplacementChar);
        else
            AppendUtf16(out, c);
    }
    return out;
}

std::wstring ToWide(const std::string& text) { return Utf8ToWide(text); }

std::wstring TextToWide(const TEXT_VIEW& text, TEXT_ENCODING encoding)
{
    if (encoding == TEXT_ENC_UTF32LE) {
        // A trailing 1 to 3 bytes that make no whole unit are dropped.
        std::wstring out(text.length / 4, L'\0');
        if (!out.empty())
            std::memcpy(&out[0], text.data, out.size() * 4);
        return out;
    }
    TEXT_VIEW converted = {NULL, 0};
    // The library allocates the converted text, and owner frees it with MemFree only after the
    // recursive call has copied it.
    if (!TextConvertToNewString(&converted, TEXT_ENC_UTF32LE, &text, encoding))
        throw std::bad_alloc();
    std::unique_ptr<char, void (*)(void*)> owner(const_cast<char*>(converted.data), MemFree);
    return TextToWide(converted, TEXT_ENC_UTF32LE);
}

TEXT_VIEW WideView(const std::wstring& text)
{
    // A string too long for a u32 byte count is seen up to the last unit that fits.
    size_t units = text.size() < kMaxViewUnits ? text.size() : kMaxViewUnits;
    // No copy is made: the view points straight into the string's buffer.
    TEXT_VIEW view = {reinterpret_cast<const char*>(text.data()), u32(units * 4)};
    return view;
}

bool WideEquals(const std::wstring& a, const std::wstring& b)
{
    // Units are compared exactly; an empty pair is equal, and wmemcmp with length 0 returns 0.
    return a.size() == b.size() && std::wmemcmp(a.data(), b.data(), a.size()) == 0;
}
