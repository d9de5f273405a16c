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
const u32 kMaxViewUnits = 0xFFFFFFFFu / 4;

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

bool IsHighSurrogate(i32 u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(i32 u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The byte at index, or 0 beyond the end of the text.
u32 ByteAt(const std::string& text, size_t index)
{
    return index < text.size() ? u32(u8(text[index])) : 0;
}

}  // namespace

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        i32 u = i32(text[i]);
        if (u < 0 || u > 0xFFFF)
            continue;
        if (u < 0xD800 || u > 0xDFFF) {
            AppendUtf8(out, u32(u));
            continue;
        }
        i32 w = i + 1 < text.size() ? i32(text[i + 1]) : 0;
        ++i;
        if (IsHighSurrogate(u) && IsLowSurrogate(w))
            AppendUtf8(out, 0x10000 + (u32(u - 0xD800) << 10) + u32(w - 0xDC00));
        else
            AppendUtf8(out, kReplacementChar);
    }
    return out;
}

std::string ToUtf8(const std::wstring& text) { return WideToUtf8(text); }

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        u32 b = ByteAt(text, i);
        if (b < 0x80) {
            out += wchar_t(b);
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            out += wchar_t(((b & 0x1F) << 6) | (ByteAt(text, i + 1) & 0x3F));
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            out += wchar_t(((b & 0x0F) << 12) | ((ByteAt(text, i + 1) & 0x3F) << 6) |
                           (ByteAt(text, i + 2) & 0x3F));
            i += 3;
        } else if ((b & 0xF8) == 0xF0) {
            u32 c = ((b & 7) << 18) | ((ByteAt(text, i + 1) & 0x3F) << 12) |
                    ((ByteAt(text, i + 2) & 0x3F) << 6) | (ByteAt(text, i + 3) & 0x3F);
            if (c >= 0x10000 && c <= 0x10FFFF) {
                out += wchar_t(0xD800 | ((c - 0x10000) >> 10));
                out += wchar_t(0xDC00 | ((c - 0x10000) & 0x3FF));
            } else if (c <= 0xFFFF) {
                out += wchar_t(c);
            }
            i += 4;
        } else {
            i += 1;
        }
    }
    return out;
}

std::wstring ToWide(const std::string& text) { return Utf8ToWide(text); }

std::wstring TextToWide(const TEXT_VIEW& text, TEXT_ENCODING encoding)
{
    if (encoding == TEXT_ENC_UTF32LE) {
        std::wstring out(text.length / 4, L'\0');
        if (!out.empty())
            std::memcpy(&out[0], text.data, out.size() * 4);
        return out;
    }
    TEXT_VIEW converted = {NULL, 0};
    if (!TextConvertToNewString(&converted, TEXT_ENC_UTF32LE, &text, encoding))
        throw std::bad_alloc();
    std::unique_ptr<char, void (*)(void*)> owner(const_cast<char*>(converted.data), MemFree);
    return TextToWide(converted, TEXT_ENC_UTF32LE);
}

TEXT_VIEW WideView(const std::wstring& text)
{
    // A string too long for a u32 byte count is seen up to the last unit that fits.
    size_t units = text.size() < kMaxViewUnits ? text.size() : kMaxViewUnits;
    TEXT_VIEW view = {reinterpret_cast<const char*>(text.data()), u32(units * 4)};
    return view;
}

bool WideEquals(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::wmemcmp(a.data(), b.data(), a.size()) == 0;
}
