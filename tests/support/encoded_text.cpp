// Test text in any of the library's encodings.
#include "tests/support/encoded_text.h"

#include <gtest/gtest.h>

// The ids in the same order as the names table in EncodingName, so each parameterised test runs
// once per encoding.
const TEXT_ENCODING ALL_TEXT_ENCODINGS[TEXT_ENC_COUNT] = {0, 1, 2, 3, 4, 5, 6};

const char* EncodingName(TEXT_ENCODING enc)
{
    // Indexed by encoding id; an id at or past TEXT_ENC_COUNT gets "Unknown" instead of a read
    // past the table.
    static const char* const names[TEXT_ENC_COUNT] = {"ShiftJis", "EucJp",   "Utf8",   "Utf16Le",
                                                      "Utf16Be",  "Utf32Le", "Utf32Be"};
    return enc < TEXT_ENC_COUNT ? names[enc] : "Unknown";
}

std::string EncodingParamName(const ::testing::TestParamInfo<TEXT_ENCODING>& info)
{
    return EncodingName(info.param);
}

// Appends the low size bytes of value, least significant first when littleEndian; 0x00E9 with size
// 2 gives E9 00 little-endian and 00 E9 big-endian.
static void PushUnit(TEXT_BYTES* out, u32 value, u32 size, bool littleEndian)
{
    for (u32 i = 0; i < size; i++) {
        u32 shift = 8 * (littleEndian ? i : size - 1 - i);
        out->push_back((char)((value >> shift) & 0xFF));
    }
}

// UTF-16 code units of unitSize bytes: a surrogate pair above U+FFFF.
static void PushUtf16(TEXT_BYTES* out, char32_t c, u32 unitSize, bool littleEndian)
{
    // For U+1F600: 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D give 0xD83D and whose low
    // ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
        PushUnit(out, 0xD800 + ((c - 0x10000) >> 10), unitSize, littleEndian);
        PushUnit(out, 0xDC00 + (c & 0x3FF), unitSize, littleEndian);
    } else {
        PushUnit(out, c, unitSize, littleEndian);
    }
}

static void PushUtf8(TEXT_BYTES* out, char32_t c)
{
    if (c < 0x80) {
        out->push_back((char)c);
    } else if (c < 0x800) {
        // Two bytes for U+0080 to U+07FF: U+00E9 gives 0xC0 | 0x03 = C3, then 0x80 | 0x29 = A9.
        out->push_back((char)(0xC0 | (c >> 6)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back((char)(0xE0 | (c >> 12)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (c >> 18)));
        out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    }
}

TEXT_BYTES EncodeText(const std::u32string& codePoints, TEXT_ENCODING enc)
{
    TEXT_BYTES out;
    // Only the two little-endian ids set this; UTF-32BE falls to the default case and is written
    // most significant byte first.
    bool littleEndian = enc == TEXT_ENC_UTF16LE || enc == TEXT_ENC_UTF32LE;
    for (char32_t c : codePoints) {
        switch (enc) {
        case TEXT_ENC_SHIFT_JIS:
        case TEXT_ENC_EUC_JP:
            EXPECT_LT((u32)c, 0x80u) << "only ASCII is built for the Japanese encodings";
            out.push_back((char)c);
            break;
        case TEXT_ENC_UTF8:
            PushUtf8(&out, c);
            break;
        case TEXT_ENC_UTF16LE:
        case TEXT_ENC_UTF16BE:
            PushUtf16(&out, c, 2, littleEndian);
            break;
        case TEXT_ENC_UTF32LE:
            // The form of the tree code's wide strings: UTF-16 code units, one per 4 bytes.
            PushUtf16(&out, c, 4, true);
            break;
        default:
            PushUnit(&out, c, 4, littleEndian);
            break;
        }
    }
    out.shrink_to_fit();
    return out;
}

TEXT_BYTES RawBytes(const std::string& bytes)
{
    return TEXT_BYTES(bytes.begin(), bytes.end());
}

TEXT_BYTES Terminated(const TEXT_BYTES& text, TEXT_ENCODING enc)
{
    TEXT_BYTES out(text);
    // Appends as many NUL bytes as TextTerminatorLength gives for the encoding, to a copy, so text
    // itself is unchanged.
    out.insert(out.end(), TextTerminatorLength(enc), '\0');
    out.shrink_to_fit();
    return out;
}

TEXT_VIEW ViewOf(const TEXT_BYTES& bytes)
{
    // The view points into the vector's own storage: it stays valid only while that vector lives
    // and is not resized.
    TEXT_VIEW view = {bytes.data(), (u32)bytes.size()};
    return view;
}

std::string BytesOf(const TEXT_VIEW& view)
{
    // A zero length gives an empty string without handing view.data, which may then be null, to
    // the std::string constructor.
    return view.length == 0 ? std::string() : std::string(view.data, view.length);
}

std::string BytesOf(const TEXT_BUFFER& buffer)
{
    return buffer.length == 0 ? std::string() : std::string(buffer.data, buffer.length);
}

std::string BytesOf(const TEXT_BYTES& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}
