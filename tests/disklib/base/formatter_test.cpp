// The formatter: conversions, padding, texts in their own encodings, output in every encoding,
// and the translation of "%w" for the platform's printf.
#include "disklib/base/formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "disklib/base/text_buffer.h"
#include "tests/support/encoded_text.h"

// Output storage of an exact size; the tests check the terminator too.
class PrintBuffer {
public:
    // The storage is filled with '#' so that the zero terminator after the content shows up
    // clearly; the buffer starts empty and has exactly `capacity` bytes of room.
    explicit PrintBuffer(u32 capacity) : storage_(capacity, '#')
    {
        TextBufferInit(&buffer, storage_.data(), 0, capacity);
    }
    // Returns only the counted content, so a terminator written after it is never part of this
    // text.
    std::string Text() const { return BytesOf(buffer); }
    // The bytes just after the content: the terminator when one was written.
    std::string After(u32 count) const
    {
        // Reads the `count` raw bytes that follow the counted length, whether or not they were
        // written; callers keep buffer.length + count within the capacity.
        return std::string(storage_.data() + buffer.length, count);
    }
    TEXT_BUFFER buffer;

private:
    // Holds the bytes that `buffer` points into, since the constructor hands TextBufferInit a
    // pointer to this storage.
    TEXT_BYTES storage_;
};

TEST(TextPrint, NumbersAndPadding)
{
    // Each case passes one unsigned value to a UTF-8 format, and a NULL expectation means
    // TextPrint must return false.
    struct CASE {
        const char* format;
        unsigned value;
        const char* expected;  // NULL: the call fails
    };
    // The rejected forms are a zero width, left alignment, the conversions f, c, o and p, a
    // trailing '%', a width with no conversion after it, and a precision; "%03u" shows that a
    // leading zero before a real width is accepted.
    const CASE cases[] = {
        {"%08x", 0x1a2b, "00001a2b"}, {"%X", 255, "FF"},         {"%5u", 42, "   42"},
        {"%d", (unsigned)-5, "-5"},   {"%05d", 7, "7"},          {"%i", 12, "12"},
        {"%u", 4294967295u, "4294967295"}, {"%x", 0, "0"},       {"%03u", 7, "007"},
        {"% 4u", 9, "   9"},          {"%10x", 0xabc, "       abc"},
        {"%0u", 1, NULL},             {"%-5u", 1, NULL},         {"%f", 1, NULL},
        {"%c", 65, NULL},             {"%o", 8, NULL},           {"%p", 0, NULL},
        {"abc%", 0, NULL},            {"%5", 0, NULL},           {"%5.2u", 0, NULL},
    };
    for (const CASE& c : cases) {
        // Each case gets a fresh 64-byte buffer, so a failed case leaves no output behind for the
        // next one.
        PrintBuffer out(64);
        bool ok = TextPrint(&out.buffer, TEXT_ENC_UTF8, c.format, TEXT_ENC_UTF8, c.value);
        EXPECT_EQ(ok, c.expected != NULL) << c.format;
        if (ok && c.expected != NULL) {
            EXPECT_EQ(out.Text(), c.expected) << c.format;
            // After a success the byte right after the content is a zero: the terminator is
            // written but is not counted in the length.
            EXPECT_EQ(out.After(1), std::string(1, '\0'));
        }
    }
}

TEST(TextPrint, NumbersMatchThePlatformPrintf)
{
    // Each format is compared with snprintf over the same values, including the edges 0x7fffffff,
    // 0x80000000 and 0xffffffff.
    const char* formats[] = {"%u", "%x", "%X", "%1u", "%5u", "%08x", "%012X", "%3x", "%010u",
                             "[%4X]", "%d", "%i", "%w"};
    const unsigned values[] = {0, 1, 7, 42, 255, 4096, 0x7fffffff, 0x80000000u, 0xffffffffu};
    for (const char* format : formats) {
        for (unsigned value : values) {
            char expected[64];
            // "%w" reads a 64-bit signed value; the test passes the value negated and tripled, so
            // 0xffffffff gives -12884901885, which is out of 32-bit range.
            bool wide = strcmp(format, "%w") == 0;
            if (wide)
                snprintf(expected, sizeof(expected), "%lld", -(long long)value * 3);
            else if (format[1] == 'd' || format[1] == 'i')
                snprintf(expected, sizeof(expected), format, (int)value);
            else
                snprintf(expected, sizeof(expected), format, value);
            PrintBuffer out(64);
            // The cast to i64 makes the variadic call pass the 64 bits that %w reads.
            bool ok = wide ? TextPrint(&out.buffer, TEXT_ENC_UTF8, format, TEXT_ENC_UTF8,
                                       (i64)(-(long long)value * 3))
                           : TextPrint(&out.buffer, TEXT_ENC_UTF8, format, TEXT_ENC_UTF8, value);
            ASSERT_TRUE(ok) << format;
            EXPECT_EQ(out.Text(), expected) << format << " " << value;
        }
    }
}

TEST(TextPrint, LiteralsPercentAnd64BitValues)
{
    PrintBuffer out(128);
    // "%%" yields a single '%', and each %w takes one i64 argument, here with values beyond 32
    // bits on both sides of zero.
    ASSERT_TRUE(TextPrint(&out.buffer, TEXT_ENC_UTF8, "100%% of %w/%w sectors", TEXT_ENC_UTF8,
                          (i64)-4294967296ll, (i64)INT64_MAX));
    EXPECT_EQ(out.Text(), "100% of -4294967296/9223372036854775807 sectors");

    // A capacity of 1 holds only the UTF-8 terminator, so an empty format succeeds with length 0.
    PrintBuffer empty(1);
    ASSERT_TRUE(TextPrint(&empty.buffer, TEXT_ENC_UTF8, "", TEXT_ENC_UTF8));
    EXPECT_EQ(empty.buffer.length, 0u);
    EXPECT_EQ(empty.After(1), std::string(1, '\0'));
    // With no room at all even the terminator does not fit, so an empty format fails.
    PrintBuffer none(0);
    EXPECT_FALSE(TextPrint(&none.buffer, TEXT_ENC_UTF8, "", TEXT_ENC_UTF8));
}

TEST(TextPrint, DescriptorLinesWithTextsInTheirOwnEncodings)
{
    // An extent line and a split extent name, as the descriptor writer builds them.
    PrintBuffer out(256);
    // Each %s text is followed by its own encoding, while %u takes no encoding; the empty last
    // text adds nothing before the newline.
    ASSERT_TRUE(TextPrint(&out.buffer, TEXT_ENC_UTF8, "%s %u %s \"%s\"%s\n", TEXT_ENC_UTF8, "RW",
                          TEXT_ENC_UTF8, 4192256u, "SPARSE", TEXT_ENC_UTF8, "disk-s001.vmdk",
                          TEXT_ENC_UTF8, "", TEXT_ENC_UTF8));
    EXPECT_EQ(out.Text(), "RW 4192256 SPARSE \"disk-s001.vmdk\"\n");

    // %t takes a TEXT_VIEW and uses only its length, so "disk.vmdk" with length 4 prints as
    // "disk".
    TEXT_VIEW base = {"disk.vmdk", 4};  // a view need not be terminated
    TEXT_VIEW extension = {"vmdk", 4};
    PrintBuffer name(64);
    // The number 2 is padded by %03u to "002", giving "disk-s002.vmdk".
    ASSERT_TRUE(TextPrint(&name.buffer, TEXT_ENC_UTF8, "%t-s%03u.%t", TEXT_ENC_UTF8, base,
                          TEXT_ENC_UTF8, 2u, extension, TEXT_ENC_UTF8));
    EXPECT_EQ(name.Text(), "disk-s002.vmdk");
}

TEST(TextPrint, ShiftJisArgumentsConvertToTheOutputEncoding)
{
    const char* sjisName = "\x93\xfa\x96\x7b.vmdk";  // U+65E5 U+672C
    PrintBuffer utf8(64);
    // The format and the output are UTF-8, but the %s text is Shift_JIS, so it is converted before
    // it is written.
    ASSERT_TRUE(TextPrint(&utf8.buffer, TEXT_ENC_UTF8, "\"%s\"", TEXT_ENC_UTF8, sjisName,
                          TEXT_ENC_SHIFT_JIS));
    EXPECT_EQ(utf8.Text(), "\"\xE6\x97\xA5\xE6\x9C\xAC.vmdk\"");

    PrintBuffer sjis(64);
    // With Shift_JIS output the Shift_JIS text comes out byte for byte, and the ASCII quotes keep
    // their single bytes.
    ASSERT_TRUE(TextPrint(&sjis.buffer, TEXT_ENC_SHIFT_JIS, "\"%s\"", TEXT_ENC_UTF8, sjisName,
                          TEXT_ENC_SHIFT_JIS));
    EXPECT_EQ(sjis.Text(), std::string("\"") + sjisName + "\"");

    // In the reverse direction, a UTF-8 view printed into Shift_JIS output gives back the bytes
    // from the top of this test.
    TEXT_BYTES utf8Name = EncodeText(U"\u65E5\u672C", TEXT_ENC_UTF8);
    PrintBuffer back(64);
    ASSERT_TRUE(TextPrint(&back.buffer, TEXT_ENC_SHIFT_JIS, "%t", TEXT_ENC_UTF8, ViewOf(utf8Name),
                          TEXT_ENC_UTF8));
    EXPECT_EQ(back.Text(), "\x93\xfa\x96\x7b");
}

TEST(TextPrint, TextsThatDoNotConvertFail)
{
    // The emoji has no Shift_JIS form, so printing it in Shift_JIS fails.
    TEXT_BYTES emoji = EncodeText(U"\U0001F600", TEXT_ENC_UTF8);
    PrintBuffer out(64);
    EXPECT_FALSE(TextPrint(&out.buffer, TEXT_ENC_SHIFT_JIS, "x%t", TEXT_ENC_UTF8, ViewOf(emoji),
                           TEXT_ENC_UTF8));
    // A lone 0xff byte is not valid UTF-8 input, so it cannot be converted to UTF-16LE.
    EXPECT_FALSE(TextPrint(&out.buffer, TEXT_ENC_UTF16LE, "%s", TEXT_ENC_UTF8, "\xff",
                           TEXT_ENC_UTF8));
    // An argument encoding outside the known set, a NULL %s text and an unknown output encoding
    // each make the call fail.
    EXPECT_FALSE(TextPrint(&out.buffer, TEXT_ENC_UTF8, "%s", TEXT_ENC_UTF8, "a", 9));
    EXPECT_FALSE(TextPrint(&out.buffer, TEXT_ENC_UTF8, "%s", TEXT_ENC_UTF8, (const char*)NULL,
                           TEXT_ENC_UTF8));
    EXPECT_FALSE(TextPrint(&out.buffer, 7, "abc", TEXT_ENC_UTF8));
}

TEST(TextPrint, WritesEveryEncodingWithItsTerminator)
{
    TEXT_BYTES emoji = EncodeText(U"\U0001F600", TEXT_ENC_UTF16BE);
    // The same mixed format is written in each output encoding and checked against the independent
    // encoder; the argument is UTF-16BE, so it goes through conversion as well.
    for (TEXT_ENCODING enc : ALL_TEXT_ENCODINGS) {
        if (enc == TEXT_ENC_SHIFT_JIS || enc == TEXT_ENC_EUC_JP)
            continue;  // no U+1F600 there; covered by the ASCII case below
        PrintBuffer out(256);
        ASSERT_TRUE(TextPrint(&out.buffer, enc, "id=%08x n=%d%% %t", TEXT_ENC_UTF8, 0xBEEFu, -3,
                              ViewOf(emoji), TEXT_ENC_UTF16BE))
            << EncodingName(enc);
        EXPECT_EQ(out.Text(), BytesOf(EncodeText(U"id=0000beef n=-3% \U0001F600", enc)))
            << EncodingName(enc);
        // The terminator's width depends on the encoding, and each of its bytes must be zero right
        // after the counted content.
        EXPECT_EQ(out.After(TextTerminatorLength(enc)),
                  std::string(TextTerminatorLength(enc), '\0'));
    }
    for (TEXT_ENCODING enc : {TEXT_ENC_SHIFT_JIS, TEXT_ENC_EUC_JP}) {
        PrintBuffer out(64);
        // For the two Japanese encodings only ASCII output is checked, so the digits and padding
        // come out as single bytes.
        ASSERT_TRUE(TextPrint(&out.buffer, enc, "%5u|%X", TEXT_ENC_UTF8, 12u, 0xABu));
        EXPECT_EQ(out.Text(), "   12|AB");
    }
}

TEST(TextPrint, FormatInAWideEncoding)
{
    // The format itself is a terminated UTF-16LE text, so TextPrint reads the format in its own
    // encoding and converts its literal accented letter to the UTF-8 output.
    TEXT_BYTES format = Terminated(EncodeText(U"%s-%04x\u00E9", TEXT_ENC_UTF16LE), TEXT_ENC_UTF16LE);
    PrintBuffer out(64);
    ASSERT_TRUE(TextPrint(&out.buffer, TEXT_ENC_UTF8, format.data(), TEXT_ENC_UTF16LE, "ab",
                          TEXT_ENC_UTF8, 0x2Fu));
    EXPECT_EQ(out.Text(), "ab-002f\xC3\xA9");
}

TEST(TextPrint, OutputMustFitWithItsTerminator)
{
    for (TEXT_ENCODING enc : {TEXT_ENC_UTF8, TEXT_ENC_UTF16LE, TEXT_ENC_UTF32BE}) {
        // Sizes here count code units, so in UTF-16LE a 10-unit buffer is 20 bytes and in UTF-32BE
        // it is 40.
        u32 unit = TextUnitSize(enc);
        // "abcd" and "12345" make nine characters, so nine units of content and one unit of
        // terminator fill the buffer exactly.
        PrintBuffer fits(10 * unit);  // nine characters and the terminator
        EXPECT_TRUE(TextPrint(&fits.buffer, enc, "%s%u", TEXT_ENC_UTF8, "abcd", TEXT_ENC_UTF8,
                              12345u));
        EXPECT_EQ(fits.buffer.length, 9 * unit);
        PrintBuffer tooSmall(10 * unit);
        // One more letter makes ten characters and leaves no room for the terminator, so the call
        // fails.
        EXPECT_FALSE(TextPrint(&tooSmall.buffer, enc, "%s%u", TEXT_ENC_UTF8, "abcde",
                               TEXT_ENC_UTF8, 12345u));
        // Nine characters still fit, but the terminator is one byte short because the capacity is
        // one byte less than ten units.
        PrintBuffer noTerminator(10 * unit - 1);
        EXPECT_FALSE(TextPrint(&noTerminator.buffer, enc, "abcdefghi", TEXT_ENC_UTF8));
    }
}

TEST(TextTranslateFormat, TurnsTheWideModifierIntoLongLong)
{
    struct CASE {
        const char* format;
        const char* expected;  // NULL: fails
    };
    // Only 'w' changes, into "ll", whatever conversion follows it; "%%w" is a literal percent
    // followed by a plain 'w'; non-ASCII bytes are copied unchanged; a format that ends inside a
    // conversion fails.
    const CASE cases[] = {
        {"%wu / %wu", "%llu / %llu"}, {"ab%%cd", "ab%%cd"}, {"%5wd", "%5lld"},
        {"%w", NULL},                 {"%08x", "%08x"},     {"plain", "plain"},
        {"", ""},                     {"%", NULL},          {"%5", NULL},
        {"%ws", "%lls"},              {"%%w", "%%w"},       {"\xE6\x97\xA5 %wx", "\xE6\x97\xA5 %llx"},
    };
    for (const CASE& c : cases) {
        char out[32];
        // The '#' fill means EXPECT_STREQ passes only if the translation wrote its own terminator.
        memset(out, '#', sizeof(out));
        bool ok = TextTranslateFormat(c.format, out, sizeof(out));
        EXPECT_EQ(ok, c.expected != NULL) << c.format;
        if (ok && c.expected != NULL) {
            EXPECT_STREQ(out, c.expected);
        }
    }
    char buffer[64];
    ASSERT_TRUE(TextTranslateFormat("%wu / %wu", buffer, sizeof(buffer)));
    char printed[64];
    // The translated format goes straight to snprintf with unsigned long long arguments, which
    // shows that "%llu" reads all 64 bits.
    snprintf(printed, sizeof(printed), buffer, 1ull << 40, 18446744073709551615ull);
    EXPECT_STREQ(printed, "1099511627776 / 18446744073709551615");
}

TEST(TextTranslateFormat, ResultMustFitWithItsTerminator)
{
    char exact[12];  // "%llu / %llu" is 11 bytes
    EXPECT_TRUE(TextTranslateFormat("%wu / %wu", exact, sizeof(exact)));
    EXPECT_STREQ(exact, "%llu / %llu");
    char small[11];
    // Eleven bytes hold the text but not its terminator, so the translation fails.
    EXPECT_FALSE(TextTranslateFormat("%wu / %wu", small, sizeof(small)));
    char none[1];
    // A size of 0 fails even for one character, while a size of 1 holds just the terminator of an
    // empty format.
    EXPECT_FALSE(TextTranslateFormat("a", none, 0));
    EXPECT_TRUE(TextTranslateFormat("", none, 1));
    EXPECT_EQ(none[0], '\0');
}
