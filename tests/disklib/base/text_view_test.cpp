// Views: construction from strings, comparison and searching, in every encoding.
#include "disklib/base/text_view.h"

#include <gtest/gtest.h>

#include "tests/support/encoded_text.h"

// The fixture adds nothing of its own; each TEST_P runs once for every encoding through the
// instantiation below.
class TextViewTest : public EncodingTest {};
INSTANTIATE_FOR_ALL_ENCODINGS(TextViewTest);

TEST_P(TextViewTest, FromStringStopsAtTheTerminatorUnit)
{
    TEXT_VIEW view;
    // The call returns the view it filled, so calls can be chained, as the ->length tests below
    // do.
    EXPECT_EQ(TextViewFromString(&view, S(U"disk.vmdk"), Enc()), &view);
    // Length is counted in bytes: 9 characters times Unit().
    EXPECT_EQ(view.length, 9 * Unit());
    TextViewFromString(&view, S(U""), Enc());
    EXPECT_EQ(view.length, 0u);
}

TEST(TextViewFromString, ZeroBytesInsideWideUnitsDoNotEndTheString)
{
    // "A/" in UTF-32LE: the zero bytes inside its units end a UTF-16 string, not a UTF-32 one.
    TEXT_BYTES text = RawBytes(std::string("A\0\0\0/\0\0\0\0\0\0\0", 12));
    TEXT_VIEW view;
    // In UTF-32LE the terminator is a whole zero 4-byte unit, so 'A' and '/' give 8 bytes.
    EXPECT_EQ(TextViewFromString(&view, text.data(), TEXT_ENC_UTF32LE)->length, 8u);
    // In UTF-16LE "A\0" is one unit and the next unit "\0\0" ends the string after 2 bytes.
    EXPECT_EQ(TextViewFromString(&view, text.data(), TEXT_ENC_UTF16LE)->length, 2u);
    // In UTF-16BE the first unit is 0x4100, which is not zero, so the string again ends after 2
    // bytes.
    EXPECT_EQ(TextViewFromString(&view, text.data(), TEXT_ENC_UTF16BE)->length, 2u);
    // Starting one byte in, the first big-endian unit is "\0\0", so the view is empty.
    EXPECT_EQ(TextViewFromString(&view, text.data() + 1, TEXT_ENC_UTF16BE)->length, 0u);
}

TEST(TextViewFromString, CutOffLeadByteDoesNotCarryTheWalkOverTheTerminator)
{
    // A Shift_JIS lead byte, then the terminator: the walk must stop there, not read beyond.
    TEXT_BYTES sjis = RawBytes(std::string("a\x82\x00", 3));
    TEXT_BYTES utf8 = RawBytes(std::string("\xE3\x00", 2));
    TEXT_VIEW view;
    // The cut-off lead byte stays in the view (2 bytes), but the terminator is not taken as its
    // trail byte.
    EXPECT_EQ(TextViewFromString(&view, sjis.data(), TEXT_ENC_SHIFT_JIS)->length, 2u);
    // No encoding is passed; the lone 0xE3 before the terminator gives a length of 1.
    EXPECT_EQ(TextViewFromString(&view, utf8.data())->length, 1u);
}

TEST(TextViewFromString, UnknownEncodingGivesAnEmptyView)
{
    TEXT_VIEW view;
    // 7 is not an encoding the call knows; it still returns the view, now with length zero.
    EXPECT_EQ(TextViewFromString(&view, "abc", 7)->length, 0u);
}

TEST(TextView, SkipAndSplitAtClampToTheLength)
{
    TEXT_BYTES text = RawBytes("abcdef");
    TEXT_VIEW view = ViewOf(text);
    TextViewSkip(&view, 2);
    EXPECT_EQ(BytesOf(view), "cdef");
    // Skipping past the end clamps: data stops at the end of the text instead of becoming null.
    TextViewSkip(&view, 100);
    EXPECT_EQ(view.length, 0u);
    EXPECT_EQ(view.data, text.data() + 6);

    TEXT_VIEW whole = ViewOf(text);
    TEXT_VIEW left;
    TextViewSplitAt(&whole, 4, &left, &whole);  // outputs may alias the input
    EXPECT_EQ(BytesOf(left), "abcd");
    EXPECT_EQ(BytesOf(whole), "ef");
    // The left output may be NULL, and a split index beyond the length 2 leaves the right part
    // empty.
    TextViewSplitAt(&whole, 9, NULL, &left);
    EXPECT_EQ(left.length, 0u);

    // Unlike an empty view at the end of a text, a cleared view has null data.
    TextViewClear(&whole);
    EXPECT_EQ(whole.data, nullptr);
    EXPECT_EQ(whole.length, 0u);
}

TEST_P(TextViewTest, CompareOrdersPrefixesFirstAndFoldsAsciiOnly)
{
    struct CASE {
        const char32_t* a;
        const char32_t* b;
        u32 maxChars;  // 0: no limit
        bool fold;
        int expected;
    };
    // Results are -1, 0 or 1. A prefix sorts first; a limit compares only the leading part;
    // folding affects ASCII letters only. Unfolded, 'a' (0x61) sorts after 'B' (0x42), while
    // folded "a" sorts before "b".
    const CASE cases[] = {
        {U"abc", U"ab", 0, false, 1},  {U"ab", U"abc", 0, false, -1}, {U"abc", U"ab", 2, false, 0},
        {U"ab", U"abc", 2, false, 0},  {U"ABC", U"abc", 0, true, 0},  {U"ABC", U"abc", 0, false, -1},
        {U"a", U"B", 0, true, -1},     {U"a", U"B", 0, false, 1},     {U"", U"", 0, false, 0},
        {U"", U"a", 0, false, -1},     {U"abd", U"abc", 0, false, 1}, {U"x", U"y", 0, false, -1},
    };
    for (const CASE& c : cases) {
        TEXT_VIEW a = V(c.a);
        TEXT_VIEW b = V(c.b);
        // The limit is in bytes, so the character count is scaled by Unit(); 0xFFFFFFFF stands for
        // no limit.
        u32 max = c.maxChars == 0 ? 0xFFFFFFFFu : c.maxChars * Unit();
        EXPECT_EQ(TextViewCompare(&a, &b, max, c.fold, Enc()), c.expected)
            << BytesOf(V(c.a)).size() << " vs " << BytesOf(V(c.b)).size();
    }
    TEXT_VIEW abc = V(U"abc");
    // A view compared with itself gives 0.
    EXPECT_EQ(TextViewCompareWhole(&abc, &abc, Enc()), 0);
}

TEST(TextViewCompare, CodePointsOrderAboveTheBasicPlane)
{
    // U+FF61 against U+1F600: in UTF-16 the pair's first unit 0xD83D is smaller than 0xFF61,
    // but the characters compare by code point. (Wide strings, encoding 5, are compared unit by
    // unit: each 4-byte unit is one character there.)
    const TEXT_ENCODING encodings[] = {TEXT_ENC_UTF8, TEXT_ENC_UTF16LE, TEXT_ENC_UTF16BE,
                                       TEXT_ENC_UTF32BE};
    for (TEXT_ENCODING enc : encodings) {
        TEXT_BYTES small = EncodeText(U"\uFF61", enc);
        TEXT_BYTES large = EncodeText(U"\U0001F600", enc);
        TEXT_VIEW a = ViewOf(small);
        TEXT_VIEW b = ViewOf(large);
        // Checking both argument orders shows that the ordering is antisymmetric for each
        // encoding.
        EXPECT_EQ(TextViewCompareWhole(&a, &b, enc), -1) << EncodingName(enc);
        EXPECT_EQ(TextViewCompareWhole(&b, &a, enc), 1) << EncodingName(enc);
    }
}

TEST(TextViewCompare, CutOffCharactersCompareAsBytesWithoutReadingPastTheView)
{
    // Each view ends inside a multibyte character; the heap block ends there too.
    TEXT_BYTES a = RawBytes("ab\xE3\x81");
    TEXT_BYTES b = RawBytes("ab\xE3\x81");
    TEXT_BYTES c = RawBytes("ab\xE3");
    TEXT_VIEW va = ViewOf(a);
    TEXT_VIEW vb = ViewOf(b);
    TEXT_VIEW vc = ViewOf(c);
    // Identical bytes that end inside a character compare equal.
    EXPECT_EQ(TextViewCompare(&va, &vb, 0xFFFFFFFFu, false), 0);
    // va has one more byte than vc, so the prefix rule makes it greater.
    EXPECT_EQ(TextViewCompare(&va, &vc, 0xFFFFFFFFu, false), 1);
    // Folding changes nothing in the byte fallback; the shorter view still sorts first.
    EXPECT_EQ(TextViewCompare(&vc, &va, 0xFFFFFFFFu, true), -1);
    TEXT_BYTES wide = RawBytes(std::string("a\x00\x3D", 3));  // UTF-16LE: 'a', half a unit
    TEXT_VIEW vw = ViewOf(wide);
    // The odd trailing byte of the UTF-16LE view does not stop a self-comparison from giving 0.
    EXPECT_EQ(TextViewCompareWhole(&vw, &vw, TEXT_ENC_UTF16LE), 0);
}

TEST(TextViewCompare, InvalidTextFallsBackToUnfoldedBytes)
{
    TEXT_BYTES a = RawBytes("A\xFF");
    TEXT_BYTES b = RawBytes("a\xFF");
    TEXT_VIEW va = ViewOf(a);
    TEXT_VIEW vb = ViewOf(b);
    // 'A' and 'a' fold to equal, and the identical 0xFF bytes after them compare equal too.
    EXPECT_EQ(TextViewCompare(&va, &vb, 0xFFFFFFFFu, true), 0) << "A and a fold before the bad byte";
    TEXT_BYTES c = RawBytes("\xFF" "A");
    TEXT_BYTES d = RawBytes("\xFF" "a");
    TEXT_VIEW vc = ViewOf(c);
    TEXT_VIEW vd = ViewOf(d);
    // With the bad byte first, the rest is compared as raw bytes: 'A' (0x41) is below 'a' (0x61),
    // so the result is -1.
    EXPECT_EQ(TextViewCompare(&vc, &vd, 0xFFFFFFFFu, true), -1) << "after it, bytes without folding";
}

TEST(TextViewEqualsAscii, ComparesWithATerminatedStringAndAnswersZeroWhenEqual)
{
    // Callers pass ASCII literals with Shift_JIS and UTF-8 views.
    for (TEXT_ENCODING enc : {TEXT_ENC_SHIFT_JIS, TEXT_ENC_UTF8}) {
        TEXT_BYTES version = RawBytes("Version");
        TEXT_VIEW key = ViewOf(version);
        EXPECT_EQ(TextViewEqualsAscii(&key, "version", 0xFFFFFFFFu, true, enc), 0);
        // Unfolded, 'V' (0x56) is below 'v' (0x76), so the call does not give 0.
        EXPECT_EQ(TextViewEqualsAscii(&key, "version", 0xFFFFFFFFu, false, enc), -1);
        // The limit of 7 bytes ignores the literal's extra "S".
        EXPECT_EQ(TextViewEqualsAscii(&key, "VERSIONS", 7, true, enc), 0);
        // Without a limit the key is a proper prefix of the literal, so they differ.
        EXPECT_EQ(TextViewEqualsAscii(&key, "VERSIONS", 0xFFFFFFFFu, true, enc), -1);
    }
    TEXT_BYTES ktrDisk = RawBytes("KTRdisk");
    TEXT_BYTES kt = RawBytes("KT");
    TEXT_VIEW a = ViewOf(ktrDisk);
    TEXT_VIEW b = ViewOf(kt);
    EXPECT_EQ(TextViewEqualsAscii(&a, "KTR", 3, false), 0);
    // "KT" is shorter than the 3 bytes asked for, so it does not match.
    EXPECT_EQ(TextViewEqualsAscii(&b, "KTR", 3, false), -1);
}

TEST_P(TextViewTest, FindsCharactersAndTexts)
{
    TEXT_VIEW path = V(U"/vm/a.b/c.vmdk");
    const char* slash = TextSlashChar(Enc());
    const char* dot = TextDot(Enc())->data;
    EXPECT_EQ(TextViewFindChar(&path, slash, Enc()), 0);
    // Offsets are in bytes: the last slash is character 7 and the first dot character 5 of
    // "/vm/a.b/c.vmdk".
    EXPECT_EQ(TextViewFindLastChar(&path, slash, Enc()), (i32)(7 * Unit()));
    EXPECT_EQ(TextViewFindChar(&path, dot, Enc()), (i32)(5 * Unit()));
    EXPECT_EQ(TextViewFindLastChar(&path, dot, Enc()), (i32)(9 * Unit()));
    TEXT_VIEW none = V(U"abc");
    EXPECT_EQ(TextViewFindChar(&none, slash, Enc()), -1);
    EXPECT_EQ(TextViewFindLastChar(&none, slash, Enc()), -1);

    struct CASE {
        const char32_t* needle;
        i32 expectedChars;
    };
    // An empty needle is found at 0; a needle longer than the text, or not present in it, gives
    // -1.
    const CASE cases[] = {{U"", 0},     {U"vm", 1},   {U".vmdk", 9},  {U"/c.vmdk", 7},
                          {U"vmdkx", -1}, {U"a.c", -1}, {U"/vm/a.b/c.vmdk/", -1}};
    for (const CASE& c : cases) {
        TEXT_VIEW needle = V(c.needle);
        i32 expected = c.expectedChars < 0 ? -1 : c.expectedChars * (i32)Unit();
        EXPECT_EQ(TextViewFind(&path, &needle, Enc()), expected);
    }
    TEXT_VIEW repeated = V(U"aaab");
    TEXT_VIEW aab = V(U"aab");
    // In "aaab" the match of "aab" starts at character 1, so after the partial match from
    // character 0 fails, the search must resume at character 1.
    EXPECT_EQ(TextViewFind(&repeated, &aab, Enc()), (i32)Unit());
}

TEST_P(TextViewTest, SetSearches)
{
    TEXT_VIEW text = V(U"  key = \"a b\"  ");
    TEXT_VIEW blanks = *TextBlanks(Enc());
    TEXT_VIEW equals = V(U"=");
    TEXT_VIEW quote = V(U"\"");
    TEXT_VIEW letters = V(U"abyek");
    i32 u = (i32)Unit();
    // Characters of "  key = \"a b\"  ": '=' is at 6, the quotes at 8 and 12, and the last blank
    // at 14.
    EXPECT_EQ(TextViewFindAny(&text, &equals, Enc()), 6 * u);
    EXPECT_EQ(TextViewFindNotAny(&text, &blanks, Enc()), 2 * u);
    // With false, the call returns the last character not in the set, here the closing quote at
    // 12; with true, the last one in the set.
    EXPECT_EQ(TextViewFindLastAny(&text, &blanks, false, Enc()), 12 * u);
    EXPECT_EQ(TextViewFindLastAny(&text, &blanks, true, Enc()), 14 * u);
    EXPECT_EQ(TextViewFindAny(&text, &quote, Enc()), 8 * u);

    i32 stop = 99;
    // Both sets are searched together: '=' at 6 comes before any quote, so it is returned.
    EXPECT_EQ(TextViewFindAnyUntil(&text, &equals, &quote, Enc(), &stop), 6 * u);
    // Searching for a quote, '=' from the stop set comes first, so the result is -1 and stop holds
    // its offset 6.
    EXPECT_EQ(TextViewFindAnyUntil(&text, &quote, &equals, Enc(), &stop), -1);
    EXPECT_EQ(stop, 6 * u);
    TEXT_VIEW noMatch = V(U"xyz");
    EXPECT_EQ(TextViewFindAnyUntil(&noMatch, &quote, &equals, Enc(), &stop), -1);
    // When neither set matches, stop is set to -1 as well.
    EXPECT_EQ(stop, -1);
    // The stop output is optional.
    EXPECT_EQ(TextViewFindAnyUntil(&noMatch, &quote, &equals, Enc()), -1);

    TEXT_VIEW word = V(U"keyb=1");
    // In "keyb=1" every character before '=' is a letter of the set, so the offset of '=' (4) is
    // returned; the '1' in "ke1y" breaks the run and gives -1.
    EXPECT_EQ(TextViewFindAnyWhile(&word, &equals, &letters, Enc()), 4 * u);
    TEXT_VIEW broken = V(U"ke1y=1");
    EXPECT_EQ(TextViewFindAnyWhile(&broken, &equals, &letters, Enc()), -1);
    // This looks for the first character outside the set before '=': "keyb" has none, while "ke1y"
    // has '1' at 2.
    EXPECT_EQ(TextViewFindNotAnyUntil(&word, &letters, &equals, Enc()), -1);
    EXPECT_EQ(TextViewFindNotAnyUntil(&broken, &letters, &equals, Enc()), 2 * u);

    // The same with the sets as terminated strings in the view's encoding.
    EXPECT_EQ(TextViewFindAny(&text, S(U"=\""), Enc()), 6 * u);
    EXPECT_EQ(TextViewFindNotAny(&text, S(U" \t"), Enc()), 2 * u);
    EXPECT_EQ(TextViewFindLastAny(&text, S(U" "), false, Enc()), 12 * u);
    EXPECT_EQ(TextViewFindAnyUntil(&text, S(U"\""), S(U"="), Enc(), &stop), -1);
    EXPECT_EQ(stop, 6 * u);
    EXPECT_EQ(TextViewFindAnyWhile(&word, S(U"="), S(U"abyek"), Enc()), 4 * u);
    EXPECT_EQ(TextViewFindNotAnyUntil(&broken, S(U"abyek"), S(U"="), Enc()), 2 * u);

    TEXT_VIEW empty = V(U"");
    // An empty view gives -1 for every kind of set search.
    EXPECT_EQ(TextViewFindAny(&empty, &equals, Enc()), -1);
    EXPECT_EQ(TextViewFindNotAny(&empty, &equals, Enc()), -1);
    EXPECT_EQ(TextViewFindLastAny(&empty, &equals, false, Enc()), -1);
}

TEST_P(TextViewTest, IndexInSetCountsCharacters)
{
    TEXT_VIEW set = V(U"rwxRW");
    TEXT_VIEW w = V(U"Wide");
    i32 index = -7;
    EXPECT_TRUE(TextViewIndexInSet(&w, &set, false, &index, Enc()));
    // The index counts characters in the set: 'W' is the fifth character of "rwxRW", index 4.
    EXPECT_EQ(index, 4);
    EXPECT_TRUE(TextViewIndexInSet(&w, &set, true, &index, Enc()));
    // Folded, 'W' already matches the 'w' at index 1, so the first match in the set wins.
    EXPECT_EQ(index, 1) << "folded, w comes first";
    TEXT_VIEW x = V(U"X");
    // The index output may be NULL; unfolded, 'X' is not in the set, which holds only a lowercase
    // 'x'.
    EXPECT_FALSE(TextViewIndexInSet(&x, &set, false, NULL, Enc()));
    EXPECT_TRUE(TextViewIndexInSet(&x, S(U"rwx"), true, &index, Enc()));
    EXPECT_EQ(index, 2);
    TEXT_VIEW empty = V(U"");
    // An empty view has no character to look up, so the answer is false.
    EXPECT_FALSE(TextViewIndexInSet(&empty, &set, true, &index, Enc()));

    TEXT_VIEW r = V(U"r");
    // TextCharInSet takes raw data and a length instead of a view.
    EXPECT_TRUE(TextCharInSet(r.data, r.length, &set, Enc()));
    EXPECT_FALSE(TextCharInSet(x.data, x.length, &set, Enc()));
    EXPECT_TRUE(TextCharInSet(x.data, x.length, S(U"xX"), Enc()));
}

TEST(TextViewSearch, WideCharactersAboveTheBasicPlaneAreOneCharacter)
{
    // U+1F600 and U+1F62F share their high surrogate; a search for one must not match the other.
    for (TEXT_ENCODING enc : {TEXT_ENC_UTF16LE, TEXT_ENC_UTF16BE, TEXT_ENC_UTF8}) {
        TEXT_BYTES text = EncodeText(U"a\U0001F600b\U0001F62F", enc);
        TEXT_BYTES wanted = EncodeText(U"\U0001F62F", enc);
        TEXT_VIEW view = ViewOf(text);
        // The expected offset is the byte length of the text before the wanted character in each
        // encoding.
        i32 expected = (i32)EncodeText(U"a\U0001F600b", enc).size();
        EXPECT_EQ(TextViewFindChar(&view, wanted.data(), enc), expected) << EncodingName(enc);
        TEXT_VIEW needle = ViewOf(wanted);
        EXPECT_EQ(TextViewFind(&view, &needle, enc), expected) << EncodingName(enc);
    }
}

TEST(TextViewSearch, InvalidAndCutOffCharactersAreNeverFound)
{
    // An overlong UTF-8 '/' (E0 80 AF) is not a separator; a cut-off character at the end is
    // stepped over without reading past the view.
    TEXT_BYTES overlong = RawBytes("a\xE0\x80\xAF" "b");
    TEXT_VIEW view = ViewOf(overlong);
    // The call does not take the overlong sequence for a '/'.
    EXPECT_EQ(TextViewFindChar(&view, "/", TEXT_ENC_UTF8), -1);
    // The invalid sequence at offset 1 counts as a non-member.
    EXPECT_EQ(TextViewFindNotAny(&view, "a", TEXT_ENC_UTF8), 1) << "invalid bytes are no member";
    TEXT_BYTES cut = RawBytes("ab\xE3\x81");
    view = ViewOf(cut);
    // The lone trail byte 0x81 of the cut-off character does not match on its own.
    EXPECT_EQ(TextViewFindChar(&view, "\x81", TEXT_ENC_UTF8), -1);
    EXPECT_EQ(TextViewFindLastAny(&view, "ab", true, TEXT_ENC_UTF8), 1);
    // With false, the last non-member is reported at offset 3, the final byte of the view.
    EXPECT_EQ(TextViewFindLastAny(&view, "ab", false, TEXT_ENC_UTF8), 3);

    // UTF-16LE: a high surrogate as the last unit, and a trailing half unit.
    TEXT_BYTES lone = RawBytes(std::string("/\x00\x3D\xD8", 4));
    view = ViewOf(lone);
    // The unpaired high surrogate at the end does not hide the slash at 0.
    EXPECT_EQ(TextViewFindLastChar(&view, TextSlashChar(TEXT_ENC_UTF16LE), TEXT_ENC_UTF16LE), 0);
    TEXT_BYTES half = RawBytes(std::string("a\x00/", 3));
    view = ViewOf(half);
    // The trailing '/' is only half a UTF-16 unit, so it is not found.
    EXPECT_EQ(TextViewFindChar(&view, TextSlashChar(TEXT_ENC_UTF16LE), TEXT_ENC_UTF16LE), -1);
    // A high surrogate followed by an ordinary unit hides nothing: the '/' after it is found.
    TEXT_BYTES unpaired = RawBytes(std::string("\x3D\xD8/\x00", 4));
    view = ViewOf(unpaired);
    EXPECT_EQ(TextViewFindChar(&view, TextSlashChar(TEXT_ENC_UTF16LE), TEXT_ENC_UTF16LE), 2);

    // Shift_JIS: a lead byte cut off at the end.
    TEXT_BYTES sjis = RawBytes("a/\x82");
    view = ViewOf(sjis);
    // The cut-off lead byte at the end does not hide the '/' at 1.
    EXPECT_EQ(TextViewFindLastChar(&view, "/", TEXT_ENC_SHIFT_JIS), 1);
    // Its trail byte 0x5C is part of the character, not a separate character.
    TEXT_BYTES so = RawBytes("\x83\x5C" "a");
    view = ViewOf(so);
    EXPECT_EQ(TextViewFindChar(&view, "\x5C", TEXT_ENC_SHIFT_JIS), -1);
}

TEST(TextViewSearch, UnknownEncodingFindsNothing)
{
    TEXT_BYTES text = RawBytes("a/b");
    TEXT_VIEW view = ViewOf(text);
    // With the unknown encoding 9, the character and set searches give -1.
    EXPECT_EQ(TextViewFindChar(&view, "/", 9), -1);
    EXPECT_EQ(TextViewFindAny(&view, &view, 9), -1);
}
