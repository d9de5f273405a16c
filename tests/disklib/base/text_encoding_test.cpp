// Character rules, constant texts, codecs and conversions of the seven text encodings.
#include "disklib/base/text_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disklib/base/memory.h"
#include "tests/support/temp_dir.h"

namespace {

// Short aliases for the encoding ids. The tests also rely on their numeric order (the two Japanese
// forms, UTF-8, then the 2-byte forms, then the 4-byte forms), index vectors by id, and use 7 as
// an id outside the valid range.
const TEXT_ENCODING SJIS = TEXT_ENC_SHIFT_JIS;
const TEXT_ENCODING EUC = TEXT_ENC_EUC_JP;
const TEXT_ENCODING UTF8 = TEXT_ENC_UTF8;
const TEXT_ENCODING U16LE = TEXT_ENC_UTF16LE;
const TEXT_ENCODING U16BE = TEXT_ENC_UTF16BE;
const TEXT_ENCODING U32LE = TEXT_ENC_UTF32LE;
const TEXT_ENCODING U32BE = TEXT_ENC_UTF32BE;

// "82 A0" -> the two bytes.
std::string Hex(const char* text)
{
    // Each byte must be written as exactly two hex digits. Spaces between pairs are skipped, so
    // "82 A0" and "82A0" give the same two bytes.
    std::string bytes;
    for (const char* p = text; *p != 0;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back((char)std::stoul(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

// Upper-case pairs separated by single spaces, the notation the case tables use, so results
// compare as plain strings. Bytes 0xE3 0x81 give "E3 81".
std::string ToHex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty())
            text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// The bytes in a heap block of exactly their size, so that AddressSanitizer reports any
// read past the end.
struct EXACT_BYTES {
    explicit EXACT_BYTES(const std::string& bytes) : data(bytes.begin(), bytes.end()) {}
    // The view borrows data, so it is valid only while this object lives and is not changed.
    TEXT_VIEW View() const { return TEXT_VIEW{data.data(), (u32)data.size()}; }
    std::vector<char> data;
};

// A negative result means the conversion failed; bytes is then empty.
struct CONVERSION {
    i32 result;
    std::string bytes;
};

// Converts into a buffer that already holds "xy" and has extra bytes of room beyond the
// converted text; the result bytes exclude the "xy" prefix.
CONVERSION Convert(const std::string& input, TEXT_ENCODING from, TEXT_ENCODING to,
                   u32 capacity = 256)
{
    EXACT_BYTES in(input);
    TEXT_VIEW view = in.View();
    // Two prefix bytes plus capacity bytes in all, so capacity is exactly the free room after the
    // prefix. For example, capacity 1 leaves one byte for the output.
    std::vector<char> storage(capacity + 2, '#');
    storage[0] = 'x';
    storage[1] = 'y';
    TEXT_BUFFER buffer = {storage.data(), 2, capacity + 2};
    i32 result = TextConvert(&view, from, &buffer, to);
    if (result < 0) {
        EXPECT_EQ(2u, buffer.length) << "a failed conversion must restore the buffer";
        return CONVERSION{result, std::string()};
    }
    // On success the result is the number of bytes appended after the two-byte prefix.
    EXPECT_EQ(2u + (u32)result, buffer.length);
    // A NULL buffer only measures. The measured size must equal the number of bytes actually
    // written.
    EXPECT_EQ(result, TextConvert(&view, from, NULL, to)) << "measuring disagrees";
    return CONVERSION{result, std::string(storage.data() + 2, buffer.length - 2)};
}

// The length depends only on the first byte or unit. 0 means that value cannot start a character;
// no later bytes are read or checked. For example, UTF-16LE 00 D8 is a high surrogate and gives 4
// without looking for its partner, and UTF-32BE FF FF FF FF gives 4 whatever its value.
TEST(TextEncodingTest, CharLengthFollowsTheFirstByteOrUnit)
{
    struct CASE {
        TEXT_ENCODING encoding;
        const char* bytes;
        u32 length;
    };
    const CASE cases[] = {
        {SJIS, "41", 1}, {SJIS, "A1", 1}, {SJIS, "DF", 1}, {SJIS, "81", 2}, {SJIS, "9F", 2},
        {SJIS, "E0", 2}, {SJIS, "FC", 2}, {SJIS, "80", 0}, {SJIS, "A0", 0}, {SJIS, "FD", 0},
        {EUC, "7F", 1}, {EUC, "8E", 2}, {EUC, "A1", 2}, {EUC, "FE", 2}, {EUC, "8F", 3},
        {EUC, "80", 0}, {EUC, "8D", 0}, {EUC, "90", 0}, {EUC, "A0", 0}, {EUC, "FF", 0},
        {UTF8, "7F", 1}, {UTF8, "C2", 2}, {UTF8, "DF", 2}, {UTF8, "E0", 3}, {UTF8, "EF", 3},
        {UTF8, "F0", 4}, {UTF8, "F4", 4}, {UTF8, "80", 0}, {UTF8, "C1", 0}, {UTF8, "F5", 0},
        {U16LE, "41 00", 2}, {U16LE, "00 DC", 2}, {U16LE, "00 D8", 4}, {U16LE, "FF DB", 4},
        {U16BE, "D8 00", 4}, {U16BE, "DC 00", 2}, {U32LE, "41 00 00 00", 4},
        {U32BE, "FF FF FF FF", 4},
    };
    for (const CASE& c : cases) {
        std::string bytes = Hex(c.bytes);
        EXPECT_EQ(c.length, TextCharLengthAt(bytes.data(), c.encoding))
            << c.encoding << ": " << c.bytes;
        // TextCharLength returns a function for one encoding, and it must agree with the form that
        // dispatches on the id.
        EXPECT_EQ(c.length, TextCharLength(c.encoding)(bytes.data()));
    }
    EXPECT_EQ(3u, TextCharLengthUtf8("\xE3\x81\x82"));
    // Id 7 is outside the encodings and has no characters.
    EXPECT_EQ(0u, TextCharLengthAt("A", 7)) << "a bad id has no characters";
}

// Unlike TextCharLengthAt, this also takes the number of available bytes. It returns 0 when the
// lead promises more than that: E3 needs 3 bytes, but only 2 are given.
TEST(TextEncodingTest, CharLengthWithinNeverPassesTheEnd)
{
    EXACT_BYTES lead(Hex("E3 81"));
    EXPECT_EQ(0u, TextCharLengthWithin(lead.data.data(), 2, UTF8));
    EXPECT_EQ(3u, TextCharLengthWithin("\xE3\x81\x82", 3, UTF8));
    EXACT_BYTES half(Hex("41"));
    EXPECT_EQ(0u, TextCharLengthWithin(half.data.data(), 1, U16LE)) << "half a unit";
    // A high surrogate unit plus one byte is three bytes, one short of the four a pair needs.
    EXPECT_EQ(0u, TextCharLengthWithin("\x00\xD8\x00", 3, U16LE)) << "pair cut off";
    EXPECT_EQ(4u, TextCharLengthWithin("A\0\0\0", 4, U32LE));
    EXPECT_EQ(0u, TextCharLengthWithin("A", 1, 9));
}

TEST(TextEncodingTest, ValidationTable)
{
    struct CASE {
        TEXT_ENCODING encoding;
        const char* bytes;
        u32 length;  // 0: invalid
    };
    const CASE cases[] = {
        // Shift_JIS: trail bytes 0x40-0x7E and 0x80-0xFC only.
        {SJIS, "82 A0", 2}, {SJIS, "E0 40", 2}, {SJIS, "81 7E", 2}, {SJIS, "81 80", 2},
        {SJIS, "FC FC", 2}, {SJIS, "B1", 1}, {SJIS, "81 7F", 0}, {SJIS, "81 3F", 0},
        {SJIS, "81 FD", 0}, {SJIS, "81 00", 0}, {SJIS, "82", 0}, {SJIS, "80", 0},
        {SJIS, "A0", 0}, {SJIS, "FF 40", 0},
        // EUC-JP.
        {EUC, "A4 A2", 2}, {EUC, "8E B1", 2}, {EUC, "8F B0 A1", 3}, {EUC, "41", 1},
        {EUC, "A4 41", 0}, {EUC, "A4 FF", 0}, {EUC, "8E E0", 0}, {EUC, "8E 41", 0},
        {EUC, "8F A1 41", 0}, {EUC, "8F A1", 0}, {EUC, "8F", 0}, {EUC, "A4", 0},
        {EUC, "80", 0}, {EUC, "FF A1", 0},
        // UTF-8: overlong forms, surrogates, beyond U+10FFFF, truncation, stray trails.
        {UTF8, "7F", 1}, {UTF8, "C2 80", 2}, {UTF8, "E0 A0 80", 3}, {UTF8, "ED 9F BF", 3},
        {UTF8, "EE 80 80", 3}, {UTF8, "F0 90 80 80", 4}, {UTF8, "F4 8F BF BF", 4},
        {UTF8, "C0 80", 0}, {UTF8, "C1 BF", 0}, {UTF8, "E0 80 80", 0}, {UTF8, "E0 9F BF", 0},
        {UTF8, "F0 80 80 80", 0}, {UTF8, "F0 8F BF BF", 0}, {UTF8, "ED A0 80", 0},
        {UTF8, "ED BF BF", 0}, {UTF8, "F4 90 80 80", 0}, {UTF8, "F5 80 80 80", 0},
        {UTF8, "E3 81", 0}, {UTF8, "F0 9F 98", 0}, {UTF8, "C3", 0}, {UTF8, "80", 0},
        {UTF8, "E3 41 82", 0}, {UTF8, "E3 81 C0", 0},
        // UTF-16: a lone low surrogate counts as a character, a lone high one does not.
        {U16LE, "41 00", 2}, {U16LE, "00 DC", 2}, {U16LE, "3D D8 00 DE", 4},
        {U16LE, "3D D8", 0}, {U16LE, "3D D8 41 00", 0}, {U16LE, "41", 0},
        {U16BE, "D8 3D DE 00", 4}, {U16BE, "D8 3D 00 41", 0}, {U16BE, "DC 00", 2},
        // UTF-32: values up to 0x10FFFF, surrogate code points included.
        {U32LE, "FF FF 10 00", 4}, {U32LE, "00 00 11 00", 0}, {U32LE, "00 D8 00 00", 4},
        {U32LE, "41 00 00", 0}, {U32BE, "00 10 FF FF", 4}, {U32BE, "00 11 00 00", 0},
    };
    for (const CASE& c : cases) {
        EXACT_BYTES bytes(Hex(c.bytes));
        // 99 is a sentinel. An invalid character must leave the length output untouched.
        u32 length = 99;
        bool valid = TextValidateChar(bytes.data.data(), (u32)bytes.data.size(), &length,
                                      c.encoding);
        EXPECT_EQ(c.length != 0, valid) << c.encoding << ": " << c.bytes;
        EXPECT_EQ(c.length != 0 ? c.length : 99u, length) << c.encoding << ": " << c.bytes;
    }
    u32 length = 0;
    EXPECT_FALSE(TextValidateChar("A", 1, &length, 7));
    // Zero available bytes is invalid even though the pointer is readable.
    EXPECT_FALSE(TextValidateChar("A", 0, &length, UTF8)) << "nothing available";
}

// Builds each encoding's form of 'a', 'B' and 'A'. With folding, 'a' orders before 'B'. Without it
// the byte values decide: 'B' (0x42) comes before 'a' (0x61), so the result flips from -1 to 1.
TEST(TextEncodingTest, CompareCharFoldsOnlyAsciiLetters)
{
    for (TEXT_ENCODING e = 0; e < TEXT_ENC_COUNT; ++e) {
        // Four bytes hold one character in the widest unit size.
        char a[4], b[4];
        TEXT_VIEW va, vb;
        TextViewFromAscii(&va, a, "a", e);
        TextViewFromAscii(&vb, b, "B", e);
        EXPECT_EQ(-1, TextCompareChar(va.data, va.length, vb.data, vb.length, true, e)) << e;
        EXPECT_EQ(1, TextCompareChar(va.data, va.length, vb.data, vb.length, false, e)) << e;
        TEXT_VIEW vA;
        char A[4];
        TextViewFromAscii(&vA, A, "A", e);
        EXPECT_EQ(0, TextCompareChar(va.data, va.length, vA.data, vA.length, true, e)) << e;
    }
    // Shift_JIS: a shorter character orders first; then bytes as unsigned values.
    EXPECT_EQ(-1, TextCompareChar("\xB1", 1, "\x81\x40", 2, false, SJIS));
    EXPECT_EQ(1, TextCompareChar("\x82\xA0", 2, "\x82\x9F", 2, false, SJIS));
    // UTF-8 compares code points: U+00E9 orders before U+3042.
    EXPECT_EQ(-1, TextCompareChar("\xC3\xA9", 2, "\xE3\x81\x82", 3, false, UTF8));
    // UTF-16 pairs compare as code points: U+1F600 orders after U+FFFD.
    EXPECT_EQ(1, TextCompareChar("\x3D\xD8\x00\xDE", 4, "\xFD\xFF", 2, false, U16LE));
    // Folding touches only ASCII: U+00C9 and U+00E9 differ.
    EXPECT_EQ(-1, TextCompareChar("\xC3\x89", 2, "\xC3\xA9", 2, true, UTF8));
}

// Only a single unit holding an ASCII digit or letter counts. In UTF-16BE, 00 37 is '7', while 37
// 00 is U+3700.
TEST(TextEncodingTest, DigitsAndLettersAreSingleUnits)
{
    u32 value = 0;
    EXPECT_TRUE(TextCharIsDigit("\x00\x37", 2, &value, U16BE));
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(TextCharIsDigit("7", 1, &value, SJIS));
    EXPECT_EQ(7u, value);
    EXPECT_TRUE(TextCharIsDigit("0\0\0\0", 4, NULL, U32LE));
    EXPECT_TRUE(TextCharIsDigit("\0\0\0" "9", 4, &value, U32BE));
    EXPECT_EQ(9u, value);
    EXPECT_FALSE(TextCharIsDigit("\x82\x56", 2, &value, SJIS)) << "full-width 7";
    EXPECT_FALSE(TextCharIsDigit("\x37\x00", 2, &value, U16BE)) << "U+3700";
    EXPECT_FALSE(TextCharIsDigit("a", 1, &value, UTF8));
    EXPECT_FALSE(TextCharIsDigit("7", 1, &value, 7));
    EXPECT_TRUE(TextCharIsLetter("z", 1, EUC));
    EXPECT_TRUE(TextCharIsLetter("Z\0", 2, U16LE));
    // Little-endian 00 5A is U+5A00, not the letter Z.
    EXPECT_FALSE(TextCharIsLetter("\0Z", 2, U16LE));
    EXPECT_FALSE(TextCharIsLetter("@", 1, UTF8));
    EXPECT_FALSE(TextCharIsLetter("\xC3\xA9", 2, UTF8));
}

TEST(TextEncodingTest, FindCharValidatesEverythingBeforeTheMatch)
{
    // TextEmptyString serves as the NUL character to find. The offset is in bytes. It becomes -1
    // when the text ends without a match, and stays untouched when a character before the match is
    // invalid.
    i32 offset = 99;
    // The search stops at the first match, so the 'c' after the NUL is never checked.
    EXPECT_TRUE(TextFindCharUtf8("ab\0c", 4, TextEmptyString(), &offset));
    EXPECT_EQ(2, offset);
    EXPECT_TRUE(TextFindCharUtf8("ab", 2, TextEmptyString(), &offset));
    EXPECT_EQ(-1, offset);
    offset = 99;
    // 0xFF is rejected before the NUL is reached, so the call fails and offset keeps 99.
    EXPECT_FALSE(TextFindCharUtf8("a\xFF\0", 3, TextEmptyString(), &offset));
    EXPECT_EQ(99, offset);
    EXACT_BYTES cut(Hex("61 E3 81"));
    EXPECT_FALSE(TextFindCharUtf8(cut.data.data(), 3, TextEmptyString(), &offset))
        << "a trailing partial character is invalid";
    EXPECT_TRUE(TextFindChar("\x82\xA0\x00", 3, TextEmptyString(), &offset, SJIS));
    EXPECT_EQ(2, offset);
    // The slash is one whole UTF-16LE unit, found at byte offset 2.
    EXPECT_TRUE(TextFindChar("a\0/\0", 4, TextSlashChar(U16LE), &offset, U16LE));
    EXPECT_EQ(2, offset);
    // A high surrogate with nothing after it is invalid.
    EXPECT_FALSE(TextFindChar("\x00\xD8", 2, TextEmptyString(), &offset, U16LE));
}

// Each selector must return its ASCII text widened into every encoding. Id 7 gets an empty view.
TEST(TextEncodingTest, ConstantTextsInEveryForm)
{
    struct CASE {
        const TEXT_VIEW* (*select)(TEXT_ENCODING);
        const char* ascii;
    };
    const CASE cases[] = {
        {TextBlanks, " \t"}, {TextSlash, "/"}, {TextDot, "."}, {TextDotDot, ".."},
        {TextCr, "\r"}, {TextLf, "\n"}, {TextLineBreaks, "\r\n"},
        {TextForbiddenNameChars, "::,;*?\"<>|"}, {TextRootPrefix, "//"},
        {TextTempSuffix, "_temp"},
    };
    for (const CASE& c : cases) {
        for (TEXT_ENCODING e = 0; e < TEXT_ENC_COUNT; ++e) {
            char storage[64];
            TEXT_VIEW expected;
            TextViewFromAscii(&expected, storage, c.ascii, e);
            const TEXT_VIEW* got = c.select(e);
            ASSERT_EQ(expected.length, got->length) << c.ascii << " in " << e;
            EXPECT_EQ(0, memcmp(expected.data, got->data, got->length)) << c.ascii << " in " << e;
        }
        EXPECT_EQ(0u, c.select(7)->length);
    }
    // Repeated calls return the same view pointer, not a fresh view each time.
    EXPECT_EQ(TextTempSuffix(UTF8), TextTempSuffix(UTF8)) << "one constant view";
    // The length counts every character of the ASCII form as written, 10 here.
    EXPECT_EQ(10u, TextForbiddenNameChars(UTF8)->length);
    EXPECT_EQ(0, memcmp(TextSlashChar(U16BE), "\0/", 2));
    EXPECT_EQ(0, memcmp(TextSlashChar(U32LE), "/\0\0\0", 4));
    for (TEXT_ENCODING e = 0; e < TEXT_ENC_COUNT; ++e) {
        // Relies on the id order: ids up to UTF8 have 1-byte units, the next two have 2-byte
        // units, and the rest have 4-byte units.
        const u32 unit = (e <= UTF8) ? 1 : (e <= U16BE ? 2 : 4);
        EXPECT_EQ(unit, TextTerminator(e)->length);
        EXPECT_EQ(unit, TextUnitSize(e));
        // Writing at offset 1 checks that exactly one unit changes: the byte before and the byte
        // right after stay 'a'.
        char bytes[6] = {'a', 'a', 'a', 'a', 'a', 'a'};
        TextWriteTerminator(bytes + 1, e);
        EXPECT_EQ('a', bytes[0]);
        EXPECT_EQ('a', bytes[1 + unit]);
        EXPECT_TRUE(TextIsTerminator(bytes + 1, e));
        // TextEmptyString must read as a terminator in every unit size.
        EXPECT_TRUE(TextIsTerminator(TextEmptyString(), e));
    }
    // Only a whole zero unit terminates. Here the fourth byte of the 4-byte unit is not zero.
    EXPECT_FALSE(TextIsTerminator("\0\0\0a", U32LE));
    // At least 16 zero bytes, so code in any encoding can read a full unit, or several, from it.
    EXPECT_EQ(0, memcmp(TextEmptyString(), std::string(16, '\0').data(), 16));
}

// Wider encodings copy into the caller's storage, adding zero high bytes in the encoding's byte
// order. Storage must hold length times unit size: 5 characters x 2 = 10 bytes for "_temp" in
// UTF-16BE.
TEST(TextEncodingTest, ViewFromAsciiWidensIntoStorage)
{
    char storage[32];
    memset(storage, '#', sizeof storage);
    TEXT_VIEW view;
    TextViewFromAscii(&view, storage, "_temp", U16BE);
    EXPECT_EQ("00 5F 00 74 00 65 00 6D 00 70", ToHex(std::string(view.data, view.length)));
    EXPECT_EQ('#', storage[10]) << "nothing is terminated";
    TextViewFromAscii(&view, storage, "ab", U32BE);
    EXPECT_EQ("00 00 00 61 00 00 00 62", ToHex(std::string(view.data, view.length)));
    TextViewFromAscii(&view, storage, "ab", U16LE);
    EXPECT_EQ("61 00 62 00", ToHex(std::string(view.data, view.length)));
    const char* literal = "vmdk";
    TextViewFromAscii(&view, storage, literal, SJIS);
    // One-byte encodings need no copy and leave storage unused.
    EXPECT_EQ(literal, view.data) << "one-byte forms point at the literal";
    EXPECT_EQ(4u, view.length);
    TEXT_VIEW untouched = {literal, 1};
    // With a bad id the view keeps its previous contents.
    TextViewFromAscii(&untouched, storage, "xyz", 7);
    EXPECT_EQ(1u, untouched.length);
}

TEST(TextEncodingTest, JapaneseCodecs)
{
    // The decoders return the number of bytes consumed and store the code point. They return -1
    // for an invalid or unassigned sequence. With a NULL output pointer they still report the
    // length.
    u16 cp = 0;
    EXPECT_EQ(2, SjisToUnicode("\x82\xA0", &cp));
    EXPECT_EQ(0x3042, cp);
    EXPECT_EQ(2, SjisToUnicode("\xE0\x40", &cp));
    EXPECT_EQ(0x6F3E, cp);
    EXPECT_EQ(1, SjisToUnicode("\xB1", &cp));
    EXPECT_EQ(0xFF71, cp);
    // A NUL byte decodes as one byte to U+0000.
    EXPECT_EQ(1, SjisToUnicode("\0", &cp));
    EXPECT_EQ(0, cp);
    EXPECT_EQ(-1, SjisToUnicode("\x81\x7F", &cp)) << "0x7F is no trail byte";
    EXPECT_EQ(-1, SjisToUnicode("\xF0\x40", &cp)) << "rows beyond 0x7E";
    EXPECT_EQ(-1, SjisToUnicode("\x85\x40", &cp)) << "empty row 0x29";
    EXPECT_EQ(-1, SjisToUnicode("\xA0", &cp));
    // 81 5F is a valid pair; the conversion examples show it decoding to U+005C.
    EXPECT_EQ(2, SjisToUnicode("\x81\x5F", NULL));

    // The encoders write up to three bytes and return the count, or -1 when the code point has no
    // form.
    u8 out[4] = {0, 0, 0, 0};
    EXPECT_EQ(2, UnicodeToSjis(0x6F3E, out));
    EXPECT_EQ(0xE0, out[0]);
    EXPECT_EQ(0x40, out[1]);
    EXPECT_EQ(1, UnicodeToSjis(0xFF9F, out));
    EXPECT_EQ(0xDF, out[0]);
    EXPECT_EQ(1, UnicodeToSjis(0x5C, out)) << "ASCII stays one byte";
    EXPECT_EQ(0x5C, out[0]);
    EXPECT_EQ(-1, UnicodeToSjis(0x4E02, out)) << "JIS X 0212 only";
    EXPECT_EQ(-1, UnicodeToSjis(0xD800, out));

    EXPECT_EQ(3, EucJpToUnicode("\x8F\xB0\xA1", &cp));
    EXPECT_EQ(0x4E02, cp);
    EXPECT_EQ(2, EucJpToUnicode("\x8E\xB1", &cp));
    EXPECT_EQ(0xFF71, cp);
    // A1 C0 is the EUC-JP form of JIS X 0208 0x2140, so it also gives U+005C.
    EXPECT_EQ(2, EucJpToUnicode("\xA1\xC0", &cp));
    EXPECT_EQ(0x005C, cp);
    EXPECT_EQ(-1, EucJpToUnicode("\x8E\x41", &cp)) << "0x8E takes katakana only";
    EXPECT_EQ(-1, EucJpToUnicode("\xA4\x41", &cp));
    EXPECT_EQ(-1, EucJpToUnicode("\x8F\xA1\x41", &cp));
    EXPECT_EQ(-1, EucJpToUnicode("\x80", &cp));
    EXPECT_EQ(3, UnicodeToEucJp(0x4E02, out));
    EXPECT_EQ("8F B0 A1", ToHex(std::string((char*)out, 3)));
    EXPECT_EQ(2, UnicodeToEucJp(0xFF71, out));
    EXPECT_EQ("8E B1", ToHex(std::string((char*)out, 2)));
    EXPECT_EQ(1, UnicodeToEucJp(0x7E, out)) << "U+007E is ASCII before JIS X 0212 0x2237";
    EXPECT_EQ(0x7E, out[0]);
    EXPECT_EQ(1, UnicodeToEucJp(0, out));
    // U+FF3C has no form because 0x2140 holds U+005C.
    EXPECT_EQ(-1, UnicodeToEucJp(0xFF3C, out));
}

// These converters map one character between Shift_JIS and EUC-JP by its row and cell, without
// checking assignment: 81 40 and A1 A1 are both row 0x21, cell 0x21. Single-byte ASCII and
// katakana also pass, with EUC-JP adding the 0x8E prefix to katakana.
TEST(TextEncodingTest, JapaneseArithmeticConversion)
{
    struct CASE {
        const char* sjis;
        const char* euc;
    };
    // Unassigned positions convert too (0x85 0x40 is the empty row 0x29).
    const CASE cases[] = {
        {"41", "41"}, {"B1", "8E B1"}, {"82 A0", "A4 A2"}, {"E0 40", "DF A1"},
        {"81 40", "A1 A1"}, {"9F FC", "DE FE"}, {"EF FC", "FE FE"}, {"85 40", "A9 A1"},
    };
    for (const CASE& c : cases) {
        std::string sjis = Hex(c.sjis), euc = Hex(c.euc);
        u8 out[4];
        u32 outLength = 0;
        // Each converter returns the input bytes consumed and sets outLength to the bytes written.
        EXPECT_EQ((int)sjis.size(), SjisToEucJpChar(sjis.data(), out, &outLength)) << c.sjis;
        EXPECT_EQ(c.euc, ToHex(std::string((char*)out, outLength)));
        EXPECT_EQ((int)euc.size(), EucJpToSjisChar(euc.data(), out, &outLength)) << c.euc;
        EXPECT_EQ(c.sjis, ToHex(std::string((char*)out, outLength)));
    }
    u8 out[4];
    u32 outLength = 0;
    EXPECT_EQ(-1, SjisToEucJpChar("\xF0\x40", out, &outLength)) << "no EUC-JP form";
    EXPECT_EQ(-1, SjisToEucJpChar("\x81\x7F", out, &outLength));
    EXPECT_EQ(-1, SjisToEucJpChar("\x80", out, &outLength));
    // JIS X 0212 triples have no Shift_JIS form.
    EXPECT_EQ(-1, EucJpToSjisChar("\x8F\xB0\xA1", out, &outLength));
    EXPECT_EQ(-1, EucJpToSjisChar("\xA4\x41", out, &outLength));
    EXPECT_EQ(-1, EucJpToSjisChar("\x8E\x41", out, &outLength));
}

TEST(TextEncodingTest, UnicodeCodecs)
{
    u32 cp = 0;
    EXPECT_EQ(4, Utf8DecodeChar("\xF0\x9F\x98\x80", &cp));
    EXPECT_EQ(0x1F600u, cp);
    EXPECT_EQ(2, Utf8DecodeChar("\xC0\x80", &cp)) << "the codec itself is lenient";
    EXPECT_EQ(-1, Utf8DecodeChar("\xF0\x80\x80\x80", &cp)) << "4 bytes below U+10000";
    EXPECT_EQ(-1, Utf8DecodeChar("\xF4\x90\x80\x80", &cp));
    EXPECT_EQ(-1, Utf8DecodeChar("\x80", &cp));
    u8 out[4];
    EXPECT_EQ(4, Utf8EncodeChar(0x10FFFF, out));
    EXPECT_EQ("F4 8F BF BF", ToHex(std::string((char*)out, 4)));
    EXPECT_EQ(2, Utf8EncodeChar(0x7FF, out));
    // A NULL output only measures the length.
    EXPECT_EQ(3, Utf8EncodeChar(0x800, NULL));
    EXPECT_EQ(-1, Utf8EncodeChar(0x110000, out));
    // The bool selects little-endian. With false the units are read big-endian, so D8 3D DE 00
    // gives U+1F600.
    EXPECT_EQ(4, Utf16DecodeChar("\xD8\x3D\xDE\x00", false, &cp));
    EXPECT_EQ(0x1F600u, cp);
    EXPECT_EQ(2, Utf16DecodeChar("\x42\x30", true, &cp));
    EXPECT_EQ(0x3042u, cp);
    // The codec rejects a lone low surrogate, even though validation counts one as a character.
    EXPECT_EQ(-1, Utf16DecodeChar("\x00\xDC", true, &cp));
    EXPECT_EQ(-1, Utf16DecodeChar("\x00\xD8\x41\x00", true, &cp));
    // TextStoreUnit16 with false stores big-endian; TextStoreUnit32 with true stores
    // little-endian.
    TextStoreUnit16(0x1234, out, false);
    EXPECT_EQ("12 34", ToHex(std::string((char*)out, 2)));
    TextStoreUnit32(0x12345678, out, true);
    EXPECT_EQ("78 56 34 12", ToHex(std::string((char*)out, 4)));
}

// The published examples.
TEST(TextEncodingTest, ConversionExamples)
{
    struct CASE {
        TEXT_ENCODING from;
        const char* input;
        TEXT_ENCODING to;
        const char* output;
    };
    // Same-encoding pairs copy without validating, so FF FE passes unchanged. UTF-16 byte-order
    // swaps keep lone surrogates.
    const CASE cases[] = {
        {SJIS, "82 A0", UTF8, "E3 81 82"},
        {UTF8, "E3 81 82", SJIS, "82 A0"},
        {SJIS, "E0 40", UTF8, "E6 BC BE"},
        {UTF8, "E6 BC BE", SJIS, "E0 40"},
        {EUC, "8F B0 A1", UTF8, "E4 B8 82"},
        {UTF8, "E4 B8 82", EUC, "8F B0 A1"},
        {UTF8, "F0 9F 98 80", U16LE, "3D D8 00 DE"},
        {UTF8, "F0 9F 98 80", U32BE, "00 01 F6 00"},
        {UTF8, "41", U16BE, "00 41"},
        {SJIS, "81 5F", UTF8, "5C"},
        {U16LE, "41 00 00 DC", U16BE, "00 41 DC 00"},
        {U16BE, "D8 00 00 41", U16LE, "00 D8 41 00"},
        {U32LE, "42 30 00 00", U32BE, "00 00 30 42"},
        {SJIS, "FF FE", SJIS, "FF FE"},
        {SJIS, "82 A0 B1 41", EUC, "A4 A2 8E B1 41"},
        {EUC, "A4 A2 8E B1 41", SJIS, "82 A0 B1 41"},
        {U16BE, "30 42", U32LE, "42 30 00 00"},
        {U32BE, "00 00 30 42", SJIS, "82 A0"},
        {U16LE, "42 30", EUC, "A4 A2"},
        {EUC, "A4 A2", U16BE, "30 42"},
        {UTF8, "", U16LE, ""},
    };
    for (const CASE& c : cases) {
        CONVERSION got = Convert(Hex(c.input), c.from, c.to);
        EXPECT_EQ(c.output, ToHex(got.bytes)) << c.from << "->" << c.to << ": " << c.input;
    }
    // U+1F600 has no Shift_JIS form, and a lone low surrogate cannot become UTF-8.
    EXPECT_EQ(-1, Convert(Hex("F0 9F 98 80"), UTF8, SJIS).result);
    EXPECT_EQ(-1, Convert(Hex("00 DC"), U16LE, UTF8).result);
}

// Output must fit in full: a character is never written in part, and any shortage fails the whole
// call. 'A' in UTF-16BE needs 2 bytes, so capacity 1 fails and capacity 2 succeeds.
TEST(TextEncodingTest, ConversionNeedsRoomForWholeCharacters)
{
    EXPECT_EQ(-1, Convert("A", UTF8, U16BE, 1).result) << "one free byte";
    EXPECT_EQ(2, Convert("A", UTF8, U16BE, 2).result);
    // Each E3 81 82 becomes 82 A0, as in the examples, so 4 bytes are needed against 3 free.
    EXPECT_EQ(-1, Convert(Hex("E3 81 82 E3 81 82"), UTF8, SJIS, 3).result);
    EXPECT_EQ(-1, Convert("abc", UTF8, UTF8, 2).result) << "a copy fits whole or not at all";
    EXPECT_EQ(-1, Convert(Hex("41 00 42 00"), U16LE, U16BE, 3).result);
    EXPECT_EQ(-1, Convert("A", UTF8, U16LE, 0).result);
    TEXT_VIEW text = {"A", 1};
    // Bad ids fail even when only measuring.
    EXPECT_EQ(-1, TextConvert(&text, 7, NULL, UTF8));
    EXPECT_EQ(-1, TextConvert(&text, UTF8, NULL, 7));
}

// Every conversion fails on these inputs and leaves the buffer as it was.
TEST(TextEncodingTest, InvalidSequencesTable)
{
    struct CASE {
        TEXT_ENCODING from;
        const char* input;
        const char* why;
    };
    const CASE cases[] = {
        {UTF8, "C0 80", "overlong NUL"},
        {UTF8, "C1 BF", "overlong 2-byte"},
        {UTF8, "E0 80 AF", "overlong 3-byte slash"},
        {UTF8, "F0 80 80 80", "overlong 4-byte"},
        {UTF8, "F0 8F BF BF", "overlong 4-byte below U+10000"},
        {UTF8, "41 E3 81", "truncated at the end"},
        {UTF8, "F0 9F 98", "truncated 4-byte"},
        {UTF8, "E3 41 82", "bad trail byte"},
        {UTF8, "80", "stray trail byte"},
        {UTF8, "ED A0 80", "encoded high surrogate"},
        {UTF8, "ED B0 80", "encoded low surrogate"},
        {UTF8, "F4 90 80 80", "beyond U+10FFFF"},
        {UTF8, "F8 88 80 80 80", "5-byte form"},
        {SJIS, "81 7F", "trail 0x7F"},
        {SJIS, "81 3F", "trail below 0x40"},
        {SJIS, "81 FD", "trail above 0xFC"},
        {SJIS, "41 82", "truncated at the end"},
        {SJIS, "80", "no lead byte"},
        {SJIS, "A0", "no lead byte"},
        {EUC, "A4 41", "trail below 0xA1"},
        {EUC, "A4 FF", "trail 0xFF"},
        {EUC, "8E 41", "0x8E with ASCII"},
        {EUC, "8E E0", "0x8E beyond katakana"},
        {EUC, "8F A1 41", "bad third byte"},
        {EUC, "8F B0", "truncated 3-byte"},
        {EUC, "A4", "truncated 2-byte"},
        {EUC, "90 A1", "no lead byte"},
        {U16LE, "00 DC", "lone low surrogate"},
        {U16LE, "3D D8", "lone high surrogate at the end"},
        {U16LE, "3D D8 41 00", "high surrogate before a non-surrogate"},
        {U16LE, "41 00 42", "trailing partial unit"},
        {U16BE, "DC 00", "lone low surrogate"},
        {U32LE, "00 D8 00 00", "lone high surrogate value"},
        {U32LE, "00 DC 00 00", "lone low surrogate value"},
        {U32LE, "00 D8 00 00 41 00 00 00", "high surrogate before a non-surrogate"},
        {U32LE, "00 00 11 00", "beyond U+10FFFF"},
        {U32LE, "41 00 00", "trailing partial unit"},
        {U32BE, "00 00 D8 00", "lone surrogate"},
        {U32BE, "00 00 00 41 00", "trailing partial unit"},
    };
    for (const CASE& c : cases) {
        for (TEXT_ENCODING to = 0; to < TEXT_ENC_COUNT; ++to) {
            if (to == c.from)
                continue;  // a copy does not validate
            // Between the two UTF-16 forms, input of whole units is only byte-swapped and does not
            // fail. Input with an odd byte count, such as "41 00 42", must still fail.
            bool swapOnly = TextUnitSize(c.from) == 2 && TextUnitSize(to) == 2;
            if (swapOnly && Hex(c.input).size() % TextUnitSize(to) == 0)
                continue;  // byte-order swapping does not look at surrogates
            EXPECT_EQ(-1, Convert(Hex(c.input), c.from, to).result)
                << c.from << "->" << to << ": " << c.input << " (" << c.why << ")";
        }
    }
}

TEST(TextEncodingTest, UnrepresentableCharactersFail)
{
    EXPECT_EQ(-1, Convert(Hex("E4 B8 82"), UTF8, SJIS).result) << "U+4E02 is JIS X 0212";
    EXPECT_EQ(-1, Convert(Hex("8F B0 A1"), EUC, SJIS).result);
    EXPECT_EQ(-1, Convert(Hex("F0 40"), SJIS, EUC).result) << "user-defined lead byte";
    EXPECT_EQ(-1, Convert(Hex("3D D8 00 DE"), U16LE, EUC).result);
    EXPECT_EQ(-1, Convert(Hex("00 01 F6 00"), U32BE, SJIS).result);
    EXPECT_EQ(-1, Convert(Hex("C2 A5"), UTF8, SJIS).result) << "U+00A5 has no JIS X 0208 form";
    EXPECT_EQ(-1, Convert(Hex("85 40"), SJIS, UTF8).result) << "unassigned row 0x29";
    EXPECT_EQ("A9 A1", ToHex(Convert(Hex("85 40"), SJIS, EUC).bytes)) << "arithmetic only";
}

// Characters above U+FFFF: UTF-16 pairs, wide text (UTF-16 units in 4-byte units, the
// form of encoding 5) and real UTF-32 values all reach the same UTF-8.
TEST(TextEncodingTest, AstralCharactersSurviveEveryRoute)
{
    const std::string utf8 = Hex("F0 9F 98 80 F0 A0 80 8B 41");
    const std::string utf16le = Hex("3D D8 00 DE 40 D8 0B DC 41 00");
    const std::string utf16be = Hex("D8 3D DE 00 D8 40 DC 0B 00 41");
    // Each UTF-16 unit is widened to four bytes with two zero bytes after it, so a pair stays two
    // units: 3D D8 becomes 3D D8 00 00.
    const std::string wide = Hex("3D D8 00 00 00 DE 00 00 40 D8 00 00 0B DC 00 00 41 00 00 00");
    const std::string utf32be = Hex("00 01 F6 00 00 02 00 0B 00 00 00 41");
    const std::string utf32le = Hex("00 F6 01 00 0B 00 02 00 41 00 00 00");
    EXPECT_EQ(ToHex(utf16le), ToHex(Convert(utf8, UTF8, U16LE).bytes));
    EXPECT_EQ(ToHex(utf16be), ToHex(Convert(utf8, UTF8, U16BE).bytes));
    // Converting UTF-8 to encoding 5 gives the wide form, not UTF-32LE values.
    EXPECT_EQ(ToHex(wide), ToHex(Convert(utf8, UTF8, U32LE).bytes));
    EXPECT_EQ(ToHex(utf32be), ToHex(Convert(utf8, UTF8, U32BE).bytes));
    EXPECT_EQ(ToHex(wide), ToHex(Convert(utf16le, U16LE, U32LE).bytes));
    EXPECT_EQ(ToHex(utf32be), ToHex(Convert(utf16be, U16BE, U32BE).bytes));
    EXPECT_EQ(ToHex(utf32be), ToHex(Convert(wide, U32LE, U32BE).bytes));
    EXPECT_EQ(ToHex(wide), ToHex(Convert(utf32be, U32BE, U32LE).bytes));
    const struct {
        const std::string* bytes;
        TEXT_ENCODING encoding;
    } sources[] = {{&utf16le, U16LE}, {&utf16be, U16BE}, {&wide, U32LE},
                   {&utf32be, U32BE}, {&utf32le, U32LE}};
    for (const auto& source : sources) {
        EXPECT_EQ(ToHex(utf8), ToHex(Convert(*source.bytes, source.encoding, UTF8).bytes))
            << source.encoding;
        EXPECT_EQ(ToHex(utf16le), ToHex(Convert(*source.bytes, source.encoding, U16LE).bytes))
            << source.encoding;
    }
}

// One text per repertoire, encoded by Python's codecs at test time; every pair of
// encodings that can hold the text must convert it to exactly the peer's bytes.
TEST(TextEncodingTest, RoundTripsAgainstPythonCodecs)
{
    ASSERT_TRUE(HaveTool("python3"));
    // Prints one line per encoding, in id order, so line e belongs to encoding e. A line is '-'
    // where the codec cannot encode the text, else the bytes in hex. The wide helper builds
    // encoding 5's form from UTF-16LE.
    const char* script =
        "import sys\n"
        "text = bytes.fromhex(sys.argv[1]).decode('utf-8')\n"
        "def wide(t):\n"
        "    u = t.encode('utf-16-le')\n"
        "    return b''.join(u[i:i+2] + b'\\0\\0' for i in range(0, len(u), 2))\n"
        "for codec in ['shift_jis', 'euc_jp', 'utf-8', 'utf-16-le', 'utf-16-be', 'wide', 'utf-32-be']:\n"
        "    try:\n"
        "        data = wide(text) if codec == 'wide' else text.encode(codec)\n"
        "        print(data.hex())\n"
        "    except UnicodeEncodeError:\n"
        "        print('-')\n";
    TempDir dir;
    WriteFileText(dir.File("encode.py"), script);
    // Going by their comments, the last two samples hold JIS X 0212 characters and characters
    // above U+FFFF. Some encodings cannot hold them, and those conversions must fail.
    const char* samples[] = {
        "Disk /vm/a b.vmdk \\ ~ | 0-9",
        "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF \xE6\xBC\xA2\xE5\xAD\x97 "
        "\xEF\xBD\xB6\xEF\xBE\x85 \xE3\x81\x82\xE3\x80\x9C\xE2\x80\x96\xE2\x88\x92 \xC2\xA2\xC2\xAC",
        "\xE4\xB8\x82 \xE4\xB8\x84 \xCB\x98 \xE3\x81\x82",  // JIS X 0212 characters
        "\xF0\x9F\x98\x80 \xF0\xA0\x80\x8B \xC3\xA9 \xE2\x82\xAC",  // above U+FFFF
    };
    for (const char* sample : samples) {
        std::string hex;
        // The sample goes to the script as unseparated hex on the command line, so no raw byte has
        // to pass through shell quoting.
        for (const char* p = sample; *p != 0; ++p)
            hex += ToHex(std::string(1, *p));
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        std::string output;
        ASSERT_EQ(0, RunCommand("python3 " + ShellQuote(dir.File("encode.py")) + " " + hex,
                                &output));
        std::vector<std::string> forms;
        std::vector<bool> present;
        size_t start = 0;
        // Reads line e as encoding e; a missing line stops the test.
        for (TEXT_ENCODING e = 0; e < TEXT_ENC_COUNT; ++e) {
            size_t end = output.find('\n', start);
            ASSERT_NE(std::string::npos, end) << output;
            std::string line = output.substr(start, end - start);
            start = end + 1;
            present.push_back(line != "-");
            std::string bytes;
            for (size_t i = 0; line != "-" && i + 1 < line.size(); i += 2)
                bytes.push_back((char)std::stoul(line.substr(i, 2), nullptr, 16));
            forms.push_back(bytes);
        }
        ASSERT_TRUE(present[UTF8]);
        // Confirms that the script read the argument back as the same UTF-8 bytes.
        ASSERT_EQ(ToHex(sample), ToHex(forms[UTF8]));
        for (TEXT_ENCODING from = 0; from < TEXT_ENC_COUNT; ++from) {
            if (!present[from])
                continue;
            for (TEXT_ENCODING to = 0; to < TEXT_ENC_COUNT; ++to) {
                // Capacity 1024 keeps room from limiting the result. Same-encoding pairs are
                // included. When the target cannot hold the text, the conversion must fail.
                CONVERSION got = Convert(forms[from], from, to, 1024);
                if (present[to])
                    EXPECT_EQ(ToHex(forms[to]), ToHex(got.bytes))
                        << sample << ": " << from << "->" << to;
                else
                    EXPECT_EQ(-1, got.result) << sample << ": " << from << "->" << to;
            }
        }
    }
}

TEST(TextEncodingTest, ConvertToNewStringTerminatesAndFreesOnFailure)
{
    TEXT_VIEW text = {"\xE3\x81\x82" "b", 4};
    TEXT_VIEW out = {NULL, 0};
    // The new block holds the converted text plus one zero unit; the length excludes that unit.
    // Two characters in UTF-32BE give length 8 and 12 bytes in all.
    ASSERT_TRUE(TextConvertToNewString(&out, U32BE, &text, UTF8));
    ASSERT_EQ(8u, out.length);
    EXPECT_EQ("00 00 30 42 00 00 00 62 00 00 00 00", ToHex(std::string(out.data, 12)));
    // The caller owns the block and frees it with MemFree.
    MemFree((void*)out.data);
    ASSERT_TRUE(TextConvertToNewString(&out, SJIS, &text, UTF8));
    EXPECT_EQ("82 A0 62 00", ToHex(std::string(out.data, 4)));
    MemFree((void*)out.data);
    TEXT_VIEW empty = {"", 0};
    ASSERT_TRUE(TextConvertToNewString(&out, U16LE, &empty, UTF8));
    EXPECT_EQ(0u, out.length);
    EXPECT_EQ("00 00", ToHex(std::string(out.data, 2)));
    MemFree((void*)out.data);
    TEXT_VIEW bad = {"a\xC0\x80", 3};
    TEXT_VIEW untouched = {"x", 1};
    // On failure the output view keeps its previous contents.
    EXPECT_FALSE(TextConvertToNewString(&untouched, U16LE, &bad, UTF8));
    EXPECT_EQ(1u, untouched.length);
    EXPECT_FALSE(TextConvertToNewString(&untouched, 7, &text, UTF8));
}

// A converter is never handed fewer than 4 readable bytes, even at the end of the text.
int ConsumeFourCheckingPadding(const char* in, u8* out, u32* outLength)
{
    out[0] = (u8)in[0];
    *outLength = 1;
    // Claims 4 bytes only when the three bytes after the first are zero, the padding that follows
    // the last character. Anywhere else it consumes and copies one byte.
    return (in[1] == 0 && in[2] == 0 && in[3] == 0) ? 4 : 1;
}

TEST(TextEncodingTest, ConvertByCharsPadsTheLastCharacterAndRejectsOverruns)
{
    EXACT_BYTES in(Hex("41 42"));
    TEXT_VIEW view = in.View();
    char storage[8] = {'x', 'y'};
    TEXT_BUFFER buffer = {storage, 2, 8};
    // At 'B' (the last byte) the converter sees zero padding and claims 4 bytes: more
    // than are left, so the conversion fails and the buffer is restored.
    EXPECT_EQ(-1, TextConvertByChars(&view, &buffer, ConsumeFourCheckingPadding));
    EXPECT_EQ(2u, buffer.length);
    EXACT_BYTES longer(Hex("41 42 43 44 45"));
    view = longer.View();
    // The five-byte input ends with 'E' alone, so the same overrun fails when only measuring.
    EXPECT_EQ(-1, TextConvertByChars(&view, NULL, ConsumeFourCheckingPadding));
}

}  // namespace
