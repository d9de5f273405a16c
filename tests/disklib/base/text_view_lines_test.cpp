// Lines, tokens, trimming, decimal numbers and file-name splitting, in every encoding.
#include "disklib/base/text_view.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/encoded_text.h"

class TextLinesTest : public EncodingTest {
protected:
    // Every line of the text with the result that came with it.
    std::vector<std::pair<std::string, bool>> Lines(const std::u32string& text)
    {
        std::vector<std::pair<std::string, bool>> lines;
        TEXT_VIEW rest = V(text);
        // The guard stops the loop after 100 calls, so a TextViewNextLine that never returns false
        // fails the test instead of hanging it.
        for (int guard = 0; guard < 100; guard++) {
            TEXT_VIEW line;
            // The same rest view is both the input and the remainder output, so this also checks
            // that the call accepts aliased arguments; the returned bool says whether another line
            // follows.
            bool more = TextViewNextLine(&rest, &line, &rest, Enc());
            lines.push_back(std::make_pair(BytesOf(line), more));
            // The final line is recorded before leaving, so every text gives at least one pair and
            // the last pair always carries false.
            if (!more)
                break;
        }
        return lines;
    }
    // L runs the expected line through the same byte conversion as the text, so both sides of a
    // comparison are in the encoding under test.
    std::pair<std::string, bool> L(const std::u32string& line, bool more)
    {
        return std::make_pair(B(line), more);
    }
};
INSTANTIATE_FOR_ALL_ENCODINGS(TextLinesTest);

TEST_P(TextLinesTest, LinesEndAtCrLfCrOrLf)
{
    typedef std::vector<std::pair<std::string, bool>> LINES;
    // CR LF counts as one terminator, and a line ended by the last newline reports false because
    // nothing follows it: "a\r\nb\n" gives two lines, not three.
    EXPECT_EQ(Lines(U"a\r\nb\n"), (LINES{L(U"a", true), L(U"b", false)}));
    // Two CRs in a row are two terminators, so an empty line sits between "a" and "b".
    EXPECT_EQ(Lines(U"a\r\rb"), (LINES{L(U"a", true), L(U"", true), L(U"b", false)}));
    // Empty text still yields one empty line, flagged false.
    EXPECT_EQ(Lines(U""), (LINES{L(U"", false)}));
    EXPECT_EQ(Lines(U"one"), (LINES{L(U"one", false)}));
    EXPECT_EQ(Lines(U"\n\nx"), (LINES{L(U"", true), L(U"", true), L(U"x", false)}));
    // Only CR followed by LF pairs up; LF followed by CR is two terminators and yields an empty
    // line.
    EXPECT_EQ(Lines(U"a\n\rb"), (LINES{L(U"a", true), L(U"", true), L(U"b", false)}));
}

TEST(TextViewNextLine, RestOfALastLineIsAnEmptyViewAtTheEnd)
{
    TEXT_BYTES text = RawBytes("ab");
    TEXT_VIEW view = ViewOf(text);
    TEXT_VIEW line;
    TEXT_VIEW rest;
    EXPECT_FALSE(TextViewNextLine(&view, &line, &rest, TEXT_ENC_UTF8));
    // The remainder of a last line is not null: it points just past the two bytes with length 0.
    EXPECT_EQ(rest.data, text.data() + 2);
    EXPECT_EQ(rest.length, 0u);
}

TEST_P(TextLinesTest, TokensAreBlankSeparatedOrQuoted)
{
    TEXT_VIEW rest = V(U"  KTR  \"my disk\" 63\t");
    TEXT_VIEW token;
    // onlyBlanks is an output: the loop ends when the call reports that nothing but blanks was
    // left, here the trailing tab.
    bool onlyBlanks = true;
    std::vector<std::string> tokens;
    for (int guard = 0; guard < 10; guard++) {
        ASSERT_TRUE(TextViewNextToken(&rest, &token, &rest, &onlyBlanks, Enc()));
        if (onlyBlanks)
            break;
        tokens.push_back(BytesOf(token));
    }
    EXPECT_TRUE(onlyBlanks);
    EXPECT_EQ(token.length, 0u);
    EXPECT_EQ(rest.length, 0u);
    // The quotes are removed and the blank inside them is kept, so "my disk" is a single token.
    EXPECT_EQ(tokens, (std::vector<std::string>{B(U"KTR"), B(U"my disk"), B(U"63")}));

    // A closing quote ends the token even with no blank after it, and "b" is left in the
    // remainder.
    TEXT_VIEW adjacent = V(U"\"a\"b");
    ASSERT_TRUE(TextViewNextToken(&adjacent, &token, &rest, &onlyBlanks, Enc()));
    EXPECT_EQ(BytesOf(token), B(U"a"));
    EXPECT_EQ(BytesOf(rest), B(U"b"));
    TEXT_VIEW empty = V(U"\"\"");
    ASSERT_TRUE(TextViewNextToken(&empty, &token, &rest, &onlyBlanks, Enc()));
    // An empty quoted token still counts as a token; onlyBlanks false tells it apart from the end
    // of the text.
    EXPECT_FALSE(onlyBlanks);
    EXPECT_EQ(token.length, 0u);
}

TEST_P(TextLinesTest, TokenFailsOnStrayOrUnterminatedQuotes)
{
    // The cases are a quote inside an unquoted word, an unterminated quote, a quote straight after
    // a token, and a lone quote.
    const char32_t* bad[] = {U"ab\"c d", U"\"abc", U"  x\"", U"\""};
    for (const char32_t* text : bad) {
        TEXT_VIEW view = V(text);
        // 77 is a sentinel length, so any write to the outputs on failure shows up.
        TEXT_VIEW token = {NULL, 77};
        TEXT_VIEW rest = {NULL, 77};
        bool onlyBlanks = true;
        EXPECT_FALSE(TextViewNextToken(&view, &token, &rest, &onlyBlanks, Enc()));
        EXPECT_EQ(token.length, 77u) << "outputs untouched on failure";
    }
    TEXT_VIEW blanks = V(U" \t ");
    TEXT_VIEW token;
    TEXT_VIEW rest;
    // onlyBlanks starts false to prove the call sets it to true for all-blank input, and that it
    // does not treat such input as a failure.
    bool onlyBlanks = false;
    EXPECT_TRUE(TextViewNextToken(&blanks, &token, &rest, &onlyBlanks, Enc()));
    EXPECT_TRUE(onlyBlanks);
}

TEST_P(TextLinesTest, TrimRemovesSpacesAndTabsAtBothEnds)
{
    struct CASE {
        const char32_t* text;
        const char32_t* trimmed;
        // startChars is how many characters are cut from the front; it checks that the result
        // points into the original buffer.
        u32 startChars;
    };
    // "x\n " keeps its newline, because only spaces and tabs are trimmed.
    const CASE cases[] = {{U"  a b\t", U"a b", 2}, {U"ab", U"ab", 0}, {U" \t ", U"", 0},
                          {U"", U"", 0},           {U"\tx", U"x", 1}, {U"x\n ", U"x\n", 0}};
    for (const CASE& c : cases) {
        TEXT_VIEW view = V(c.text);
        TEXT_VIEW out;
        TextViewTrim(&view, &out, Enc());
        EXPECT_EQ(BytesOf(out), B(c.trimmed));
        // The offset is in bytes, so the character count is scaled by Unit().
        EXPECT_EQ(out.data, view.data + c.startChars * Unit());
    }
}

TEST_P(TextLinesTest, ParseU32RefusesWhatDoesNotFit)
{
    struct CASE {
        const char32_t* text;
        bool ok;
        u32 value;
    };
    // 4294967295 is the largest u32 and 4294967296 one past it; 42949672950 is 10 × 4294967295,
    // which wraps to 4294967286 modulo 2^32, so a parser that wraps would wrongly accept it.
    const CASE cases[] = {
        {U" 42 ", true, 42},          {U"0", true, 0},
        {U"007", true, 7},            {U"4294967295", true, 4294967295u},
        {U"4294967296", false, 0},    {U"4294967300", false, 0},
        {U"42949672950", false, 0},   {U"99999999999999999999999", false, 0},
        {U"4 2", false, 0},           {U"", false, 0},
        {U"  ", false, 0},            {U"+1", false, 0},
        {U"-1", false, 0},            {U"12a", false, 0},
        {U"0x10", false, 0},          {U"\uFF11", false, 0},
    };
    for (const CASE& c : cases) {
        if (Unit() == 1 && Enc() != TEXT_ENC_UTF8 && c.text[0] >= 0x80)
            continue;  // no full-width digits in the ASCII-only builder
        TEXT_VIEW view = V(c.text);
        // 12345 is a sentinel: after a refusal the output must still hold it.
        u32 value = 12345;
        EXPECT_EQ(TextParseU32(&view, &value, Enc()), c.ok) << BytesOf(view);
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << BytesOf(view);
    }
}

TEST_P(TextLinesTest, ParseU64RefusesWhatDoesNotFit)
{
    struct CASE {
        const char32_t* text;
        bool ok;
        u64 value;
    };
    // 18446744073709551616 is 2^64, one past the largest u64; 184467440737095516150 is 10 × (2^64
    // − 1) and wraps to 2^64 − 10, which would fit if the parser wrapped.
    const CASE cases[] = {
        {U"4294967296", true, 4294967296ull},  // 2 TiB in sectors: must not become 0
        {U"2199023255552", true, 2199023255552ull},
        {U"18446744073709551615", true, 18446744073709551615ull},
        {U"18446744073709551616", false, 0},
        {U"18446744073709551620", false, 0},
        {U"184467440737095516150", false, 0},
        {U"\t 0 ", true, 0},
        {U"1 0", false, 0},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW view = V(c.text);
        u64 value = 12345;
        EXPECT_EQ(TextParseU64(&view, &value, Enc()), c.ok) << BytesOf(view);
        EXPECT_EQ(value, c.ok ? c.value : 12345u) << BytesOf(view);
    }
}

TEST(TextParseU32, DefaultsToUtf8AndRejectsBrokenText)
{
    TEXT_BYTES text = RawBytes("63");
    TEXT_VIEW view = ViewOf(text);
    u32 value = 0;
    // No encoding argument is given here, and "63" parses to 63.
    EXPECT_TRUE(TextParseU32(&view, &value));
    EXPECT_EQ(value, 63u);
    // 0xE3 starts a three-byte UTF-8 sequence and has no continuation bytes, so the text is
    // malformed and the parse fails even though a digit comes first.
    TEXT_BYTES broken = RawBytes("6\xE3");
    view = ViewOf(broken);
    EXPECT_FALSE(TextParseU32(&view, &value));
    TEXT_BYTES wideHalf = RawBytes(std::string("6\0" "3", 3));  // UTF-16LE "6" and half a unit
    view = ViewOf(wideHalf);
    EXPECT_FALSE(TextParseU32(&view, &value, TEXT_ENC_UTF16LE));
}

TEST_P(TextLinesTest, SplitPathAndFileName)
{
    struct CASE {
        const char32_t* path;
        const char32_t* folder;
        const char32_t* name;
        const char32_t* base;
        const char32_t* extension;
    };
    // The folder keeps its trailing slash, and the extension is what follows the last dot of the
    // name. A leading dot gives an empty base, a trailing dot gives an empty extension, and a path
    // ending in a slash gives an empty name.
    const CASE cases[] = {
        {U"/a/b.c.vmdk", U"/a/", U"b.c.vmdk", U"b.c", U"vmdk"},
        {U"/a/b", U"/a/", U"b", U"b", U""},
        {U".ktr", U"", U".ktr", U"", U"ktr"},
        {U"name.", U"", U"name.", U"name", U""},
        {U"/vm/x.d/", U"/vm/x.d/", U"", U"", U""},
        {U"disk", U"", U"disk", U"disk", U""},
        {U"", U"", U"", U"", U""},
        {U"/", U"/", U"", U"", U""},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW path = V(c.path);
        TEXT_VIEW folder;
        TEXT_VIEW name;
        TEXT_VIEW base;
        TEXT_VIEW extension;
        TextViewSplitPath(&path, &folder, &name, Enc());
        EXPECT_EQ(BytesOf(folder), B(c.folder));
        EXPECT_EQ(BytesOf(name), B(c.name));
        // The folder is a subview that starts at the path's own data, not a copy.
        EXPECT_EQ(folder.data, path.data);
        TextViewSplitFileName(&path, &folder, &base, &extension, Enc());
        EXPECT_EQ(BytesOf(folder), B(c.folder));
        EXPECT_EQ(BytesOf(base), B(c.base));
        EXPECT_EQ(BytesOf(extension), B(c.extension));
    }
    TEXT_VIEW path = V(U"/x/y.z");
    // Any of the outputs may be NULL; asking for the extension alone still splits correctly.
    TextViewSplitFileName(&path, NULL, NULL, NULL, Enc());
    TEXT_VIEW extension;
    TextViewSplitFileName(&path, NULL, NULL, &extension, Enc());
    EXPECT_EQ(BytesOf(extension), B(U"z"));
}

TEST(TextViewSplitFileName, Utf8FormAndJapaneseNames)
{
    // The Shift_JIS character 0x83 0x5C holds the byte of '\' as its trail, 0x81 0x44 the byte
    // of 'D'; neither is a separator or a dot.
    TEXT_BYTES sjis = RawBytes("/vm/\x83\x5C\x81\x44.vmdk");
    TEXT_VIEW path = ViewOf(sjis);
    TEXT_VIEW folder;
    TEXT_VIEW base;
    TEXT_VIEW extension;
    TextViewSplitFileName(&path, &folder, &base, &extension, TEXT_ENC_SHIFT_JIS);
    EXPECT_EQ(BytesOf(base), "\x83\x5C\x81\x44");
    EXPECT_EQ(BytesOf(extension), "vmdk");
    TEXT_BYTES utf8 = EncodeText(U"/d/\u65E5\u672C.img", TEXT_ENC_UTF8);
    path = ViewOf(utf8);
    // No encoding is passed here; the UTF-8 result shows how the path is read by default.
    TextViewSplitFileName(&path, &folder, &base, &extension);
    EXPECT_EQ(BytesOf(folder), "/d/");
    // The six bytes are the UTF-8 form of the two characters, returned unchanged as the base.
    EXPECT_EQ(BytesOf(base), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(BytesOf(extension), "img");
}
