// Text buffers: fixed capacity, all-or-nothing appends, tails, numbers in every encoding.
#include "disklib/base/text_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "tests/support/encoded_text.h"

// A buffer over exact-size heap storage; bytes past the capacity are never touched.
class FixedBuffer {
public:
    // The '#' fill lets At tell the bytes a call wrote from those it left alone, and the capacity
    // equals the storage size.
    explicit FixedBuffer(u32 capacity) : storage_(capacity, '#')
    {
        TextBufferInit(&buffer, storage_.data(), 0, capacity);
    }
    std::string Text() const { return BytesOf(buffer); }
    // at() throws on an index past the storage instead of reading beyond it.
    char At(u32 index) const { return storage_.at(index); }
    TEXT_BUFFER buffer;

private:
    TEXT_BYTES storage_;
};

static TEXT_VIEW Ascii(const char* text)
{
    // The length leaves out the literal's zero, so the view holds only the characters.
    TEXT_VIEW view = {text, (u32)strlen(text)};
    return view;
}

TEST(TextBuffer, InitTailCommitAndSwap)
{
    // Eight bytes: seven letters and the literal's zero.
    char storage[8] = "abcdefg";
    TEXT_BUFFER buffer;
    // Init takes an existing length, so the first three bytes already count as content.
    TextBufferInit(&buffer, storage, 3, 8);
    EXPECT_EQ(BytesOf(buffer), "abc");
    TextBufferInit(&buffer, storage, 9, 8);
    // The length 9 is larger than the capacity 8, so the buffer ends up with length 8.
    EXPECT_EQ(buffer.length, 8u) << "a length above the capacity is clamped";

    TextBufferInit(&buffer, storage, 2, 8);
    TEXT_BUFFER tail;
    // The tail starts at the owner's end, with the rest of the capacity (8 - 2 = 6) and a length
    // of its own of 0.
    TextBufferInitTail(&tail, &buffer);
    EXPECT_EQ(tail.data, storage + 2);
    EXPECT_EQ(tail.length, 0u);
    EXPECT_EQ(tail.capacity, 6u);
    TEXT_VIEW xyz = Ascii("xyz");
    ASSERT_TRUE(TextBufferAppend(&tail, &xyz));
    EXPECT_EQ(buffer.length, 2u) << "the owner is unchanged until the commit";
    // Commit adds the tail's 3 bytes to the owner (2 + 3 = 5) and moves the tail to the new end,
    // where 8 - 5 = 3 bytes are left.
    TextBufferCommitTail(&tail, &buffer);
    EXPECT_EQ(BytesOf(buffer), "abxyz");
    EXPECT_EQ(tail.data, storage + 5);
    EXPECT_EQ(tail.capacity, 3u);
    EXPECT_EQ(tail.length, 0u);

    char other[4] = "pq";
    TEXT_BUFFER second;
    TextBufferInit(&second, other, 2, 4);
    // Swap exchanges the content and capacity of the two buffers, so each one then describes the
    // other's storage.
    TextBufferSwap(&buffer, &second);
    EXPECT_EQ(BytesOf(buffer), "pq");
    EXPECT_EQ(buffer.capacity, 4u);
    EXPECT_EQ(BytesOf(second), "abxyz");
    EXPECT_EQ(second.capacity, 8u);
}

TEST(TextBuffer, AppendsFillUpExactlyAndFailWithoutChange)
{
    FixedBuffer b(6);
    TEXT_VIEW abcd = Ascii("abcd");
    TEXT_VIEW ef = Ascii("ef");
    TEXT_VIEW g = Ascii("g");
    EXPECT_TRUE(TextBufferAppend(&b.buffer, &abcd));
    EXPECT_TRUE(TextBufferAppend(&b.buffer, &ef));
    EXPECT_EQ(b.Text(), "abcdef");
    // Adding "g" would make 7 bytes in a capacity of 6, so the call fails and the content stays as
    // it was.
    EXPECT_FALSE(TextBufferAppend(&b.buffer, &g));
    EXPECT_EQ(b.Text(), "abcdef");
    // An empty view appends nothing and succeeds, even with NULL data.
    TEXT_VIEW nothing = {NULL, 0};
    EXPECT_TRUE(TextBufferAppend(&b.buffer, &nothing));

    FixedBuffer c(5);
    EXPECT_TRUE(TextBufferAppend(&c.buffer, &ef));
    // The pair is not all or nothing: "ef" fits (4 of 5 bytes), "abcd" does not, and the first
    // part stays.
    EXPECT_FALSE(TextBufferAppendPair(&c.buffer, &ef, &abcd));
    EXPECT_EQ(c.Text(), "efef") << "the first part stays";
    // A prefix appends the first n bytes of the view: 2 bytes would make 6 in a capacity of 5,
    // while 1 fills it exactly.
    EXPECT_FALSE(TextBufferAppendPrefix(&c.buffer, &abcd, 2));
    EXPECT_TRUE(TextBufferAppendPrefix(&c.buffer, &abcd, 1));
    EXPECT_EQ(c.Text(), "efefa");
    FixedBuffer d(8);
    // Asking for a prefix longer than the view fails rather than reading past it.
    EXPECT_FALSE(TextBufferAppendPrefix(&d.buffer, &ef, 3)) << "never beyond the view";
    EXPECT_EQ(d.buffer.length, 0u);
    EXPECT_TRUE(TextBufferAppendBuffer(&d.buffer, &c.buffer));
    // Appending d to itself would double 5 bytes to 10, more than the capacity of 8, so d is
    // unchanged.
    EXPECT_FALSE(TextBufferAppendBuffer(&d.buffer, &d.buffer)) << "10 bytes do not fit in 8";
    EXPECT_EQ(d.Text(), "efefa");
}

TEST(TextBuffer, AssignEmptiesFirstAndPairKeepsItsFirstPart)
{
    FixedBuffer b(4);
    TEXT_VIEW ab = Ascii("ab");
    TEXT_VIEW cde = Ascii("cde");
    TEXT_VIEW long5 = Ascii("12345");
    ASSERT_TRUE(TextBufferAssign(&b.buffer, &cde));
    // Assign empties the buffer before it appends, so a failed assign leaves the buffer empty and
    // not as it was.
    EXPECT_FALSE(TextBufferAssign(&b.buffer, &long5));
    EXPECT_EQ(b.buffer.length, 0u) << "a failed assign leaves the buffer empty";
    // "ab" then "cde" would make 5 bytes in a capacity of 4; the pair keeps "ab".
    EXPECT_FALSE(TextBufferAssignPair(&b.buffer, &ab, &cde));
    EXPECT_EQ(b.Text(), "ab");
    TEXT_VIEW x = Ascii("x");
    EXPECT_TRUE(TextBufferAssignPair(&b.buffer, &cde, &x));
    EXPECT_EQ(b.Text(), "cdex");
    // Assigning a buffer's own tail to it moves the bytes safely.
    TEXT_VIEW own = {b.buffer.data + 2, 2};
    // The source "ex" starts at offset 2 of the same storage and ends up at offset 0 with a length
    // of 2.
    EXPECT_TRUE(TextBufferAssign(&b.buffer, &own));
    EXPECT_EQ(b.Text(), "ex");
}

TEST(TextBuffer, TerminateWritesUncountedZerosOnlyWhenTheyFit)
{
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        u32 size = TextTerminatorLength(enc);
        // The capacity is two content bytes plus exactly the terminator's width, so the first
        // terminate fits exactly.
        FixedBuffer b(2 + size);
        TEXT_VIEW ab = Ascii("ab");
        ASSERT_TRUE(TextBufferAppend(&b.buffer, &ab));
        ASSERT_TRUE(TextBufferTerminate(&b.buffer, enc)) << EncodingName(enc);
        EXPECT_EQ(b.buffer.length, 2u);
        for (u32 i = 0; i < size; i++)
            EXPECT_EQ(b.At(2 + i), '\0');
        // One more content byte leaves the terminator one byte short of room.
        ASSERT_TRUE(TextBufferAppendPrefix(&b.buffer, &ab, 1));
        EXPECT_FALSE(TextBufferTerminate(&b.buffer, enc)) << EncodingName(enc);
        // Index 2 is now content; the bytes after it are still zeros from the first terminate,
        // which shows the failed call added nothing.
        EXPECT_EQ(b.At(2), 'a');
        for (u32 i = 1; i < size; i++)
            EXPECT_EQ(b.At(2 + i), '\0') << "nothing written by the failed terminate";
    }
    FixedBuffer full(2);
    TEXT_VIEW xy = Ascii("xy");
    ASSERT_TRUE(TextBufferAppend(&full.buffer, &xy));
    // A full buffer has no room for the terminator when no encoding is given, and encoding 7 fails
    // as well.
    EXPECT_FALSE(TextBufferTerminate(&full.buffer));
    EXPECT_EQ(full.buffer.length, 2u);
    EXPECT_FALSE(TextBufferTerminate(&full.buffer, 7));
}

TEST(TextBuffer, AsciiAndCharactersInEveryEncoding)
{
    // Each entry is 'A' as one unit of that encoding, indexed by the encoding value, and the byte
    // order shows where the zero bytes go.
    const char* expected[TEXT_ENC_COUNT] = {"A", "A", "A", "A\0", "\0A", "A\0\0\0", "\0\0\0A"};
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        u32 size = TextUnitSize(enc);
        // The buffer holds exactly one unit, so a second character must fail without changing the
        // length.
        FixedBuffer b(size);
        EXPECT_TRUE(TextBufferAppendAscii(&b.buffer, 'A', enc));
        EXPECT_EQ(b.Text(), std::string(expected[enc], size)) << EncodingName(enc);
        EXPECT_FALSE(TextBufferAppendAscii(&b.buffer, 'B', enc));
        EXPECT_EQ(b.buffer.length, size);
    }
    FixedBuffer none(4);
    EXPECT_FALSE(TextBufferAppendAscii(&none.buffer, 'A', 7));

    struct CASE {
        TEXT_ENCODING enc;
        std::string character;  // followed by more text that must not be taken
    };
    // Each string is one character followed by one unit of "b"; AppendChar must take only the
    // first character, and the expected text drops that last unit. In UTF-16LE, for example, four
    // bytes of surrogate pair come before "b\0".
    const CASE cases[] = {
        {TEXT_ENC_UTF8, "\xE3\x81\x82" "b"},
        {TEXT_ENC_UTF8, "\xF0\x9F\x98\x80" "b"},
        {TEXT_ENC_SHIFT_JIS, "\x82\xA0" "b"},
        {TEXT_ENC_EUC_JP, "\x8F\xB0\xA1" "b"},
        {TEXT_ENC_UTF16LE, std::string("\x3D\xD8\x00\xDE" "b\0", 6)},
        {TEXT_ENC_UTF16BE, std::string("\x30\x42" "\0b", 4)},
        {TEXT_ENC_UTF32BE, std::string("\0\x01\xF6\x00" "\0\0\0b", 8)},
    };
    for (const CASE& c : cases) {
        FixedBuffer b(8);
        ASSERT_TRUE(TextBufferAppendChar(&b.buffer, c.character.data(), c.enc));
        EXPECT_EQ(b.Text(), c.character.substr(0, c.character.size() - TextUnitSize(c.enc)))
            << EncodingName(c.enc);
    }
    FixedBuffer small(3);
    // A four-byte UTF-8 character does not fit in 3 bytes, so nothing is written.
    EXPECT_FALSE(TextBufferAppendChar(&small.buffer, "\xF0\x9F\x98\x80", TEXT_ENC_UTF8));
    EXPECT_EQ(small.buffer.length, 0u);
    EXPECT_FALSE(TextBufferAppendChar(&small.buffer, "\x80", TEXT_ENC_UTF8)) << "no lead byte";
}

TEST(TextBuffer, ReverseUnitsKeepsEachUnitWhole)
{
    struct CASE {
        TEXT_ENCODING enc;
        std::string before;
        std::string after;
    };
    const CASE cases[] = {
        {TEXT_ENC_UTF8, "abcde", "edcba"},
        {TEXT_ENC_UTF16LE, std::string("1\0" "2\0" "3\0", 6), std::string("3\0" "2\0" "1\0", 6)},
        {TEXT_ENC_UTF32BE, std::string("\0\0\0" "1" "\0\0\0" "2", 8),
         std::string("\0\0\0" "2" "\0\0\0" "1", 8)},
        {TEXT_ENC_UTF16BE, "", ""},
    };
    for (const CASE& c : cases) {
        TEXT_BYTES bytes = RawBytes(c.before);
        TEXT_BUFFER buffer;
        TextBufferInit(&buffer, bytes.data(), (u32)bytes.size(), (u32)bytes.size());
        // The units are reversed whole, so in UTF-16LE the two-byte units "1\0", "2\0" and "3\0"
        // each keep their byte order; an empty buffer stays empty.
        TextBufferReverseUnits(&buffer, c.enc);
        EXPECT_EQ(BytesOf(buffer), c.after);
    }
}

// Numbers are checked in UTF-8 and, widened, in every other encoding.
static std::string Widen(const std::string& ascii, TEXT_ENCODING enc)
{
    // Each ASCII byte becomes one code point, so the expected digits can be encoded in any
    // encoding.
    std::u32string codePoints(ascii.begin(), ascii.end());
    return BytesOf(EncodeText(codePoints, enc));
}

TEST(TextBufferNumbers, UnsignedWithWidthPaddingAndBase)
{
    struct CASE {
        u32 value;
        bool zeroPad;
        i32 width;
        u32 base;
        bool upper;
        const char* expected;
    };
    // A width of -1 means no width, and a width of 0 produces nothing at all, even for 7; a
    // positive width smaller than the digit count still prints every digit, as 12345 with width 3
    // shows. Base 36 writes 35 as "z".
    const CASE cases[] = {
        {255, true, 4, 16, true, "00FF"},   {255, false, 4, 16, false, "  ff"},
        {0, false, 3, 10, false, "  0"},    {0, true, 3, 10, false, "000"},
        {7, false, -1, 10, false, "7"},     {7, true, 0, 10, false, ""},
        {0, false, 0, 10, false, ""},       {0, false, -1, 10, false, "0"},
        {0, false, 1, 10, false, "0"},      {12345, true, 3, 10, false, "12345"},
        {0x1a2b, true, 8, 16, false, "00001a2b"}, {4294967295u, false, -1, 10, false, "4294967295"},
        {5, false, -1, 2, false, "101"},    {35, false, -1, 36, false, "z"},
    };
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        for (const CASE& c : cases) {
            FixedBuffer b(64);
            EXPECT_TRUE(TextBufferAppendUnsigned(&b.buffer, c.value, c.zeroPad, c.width, c.base,
                                                 c.upper, enc));
            EXPECT_EQ(b.Text(), Widen(c.expected, enc)) << c.expected << " " << EncodingName(enc);
        }
    }
    FixedBuffer b(8);
    // Bases 1 and 37 are rejected, and nothing is written.
    EXPECT_FALSE(TextBufferAppendUnsigned(&b.buffer, 5, false, -1, 1, false, TEXT_ENC_UTF8));
    EXPECT_FALSE(TextBufferAppendUnsigned(&b.buffer, 5, false, -1, 37, false, TEXT_ENC_UTF8));
    EXPECT_EQ(b.buffer.length, 0u);
}

TEST(TextBufferNumbers, SignedAnd64BitDecimal)
{
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        FixedBuffer b(512);
        // All the values go into one buffer, so the expected text is -5, -2147483648, 0,
        // 18446744073709551615, 0, -9223372036854775808 and 4294967296 run together.
        EXPECT_TRUE(TextBufferAppendInt(&b.buffer, -5, enc));
        EXPECT_TRUE(TextBufferAppendInt(&b.buffer, INT_MIN, enc));
        EXPECT_TRUE(TextBufferAppendInt(&b.buffer, 0, enc));
        EXPECT_TRUE(TextBufferAppendU64(&b.buffer, 18446744073709551615ull, enc));
        EXPECT_TRUE(TextBufferAppendU64(&b.buffer, 0, enc));
        EXPECT_TRUE(TextBufferAppendI64(&b.buffer, INT64_MIN, enc));
        EXPECT_TRUE(TextBufferAppendI64(&b.buffer, 4294967296ll, enc));
        EXPECT_EQ(b.Text(), Widen("-5-2147483648018446744073709551615"
                                  "0-92233720368547758084294967296",
                                  enc))
            << EncodingName(enc);
    }
}

TEST(TextBufferNumbers, NumbersThatDoNotFitLeaveTheBufferAsItWas)
{
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        u32 unit = TextUnitSize(enc);
        // Four units of room with one taken by 'x' leave three, so every four-unit result below
        // fails, including a zero padded to width 4.
        FixedBuffer b(4 * unit);
        ASSERT_TRUE(TextBufferAppendAscii(&b.buffer, 'x', enc));
        std::string before = b.Text();
        EXPECT_FALSE(TextBufferAppendUnsigned(&b.buffer, 1234, false, -1, 10, false, enc));
        EXPECT_FALSE(TextBufferAppendUnsigned(&b.buffer, 1, true, 4, 10, false, enc));
        // A width of INT_MAX cannot fit and must fail without writing any padding.
        EXPECT_FALSE(TextBufferAppendUnsigned(&b.buffer, 0, false, INT_MAX, 10, false, enc));
        EXPECT_FALSE(TextBufferAppendInt(&b.buffer, -123, enc)) << "the sign is taken back";
        EXPECT_FALSE(TextBufferAppendI64(&b.buffer, -100, enc));
        EXPECT_FALSE(TextBufferAppendU64(&b.buffer, 1000, enc));
        // None of the failed calls changed the content, in any encoding.
        EXPECT_EQ(b.Text(), before) << EncodingName(enc);
        // "-12" takes exactly the three units that are left.
        EXPECT_TRUE(TextBufferAppendInt(&b.buffer, -12, enc));
        EXPECT_EQ(b.Text(), Widen("x-12", enc));
    }
}
