/*
 * Checks conversion between wide text and UTF-8 in both directions, where each wchar_t holds a
 * UTF-16 unit and a code point above U+FFFF is written as a surrogate pair. Valid text must
 * round-trip through both named forms of each converter. Ill-formed input in either direction
 * becomes U+FFFD, one per bad sequence, and the text after it is decoded as it stands. Further
 * tests cover TextToWide over the library's encodings, unit-by-unit comparison with WideEquals,
 * and the shared, terminated buffer of CUtf8Buffer.
 */
#include "vmtree/support/wide_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "disklib/base/memory.h"
#include "vmtree/support/utf8_buffer.h"

namespace {

// The name labels a failing case; both forms are full strings, so an embedded zero counts by
// length.
struct ConversionCase {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

// Valid UTF-16 and its UTF-8 form: both directions must give the other.
TEST(WideText, ValidTextConvertsBothWays)
{
    const ConversionCase cases[] = {
        {"empty", L"", ""},
        {"ascii", L"vm.vmx", "vm.vmx"},
        {"two bytes", std::wstring(1, wchar_t(0xE9)), "\xC3\xA9"},
        {"three bytes", std::wstring(1, wchar_t(0x65E5)), "\xE6\x97\xA5"},
        {"last of three bytes", std::wstring(1, wchar_t(0xFFFD)), "\xEF\xBF\xBD"},
        {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {"highest code point", std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)},
         "\xF4\x8F\xBF\xBF"},
        {"embedded zero", std::wstring{L'a', L'\0', L'b'}, std::string("a\0b", 3)},
        {"mixed", std::wstring{L'/', wchar_t(0x00E4), L'/', wchar_t(0xD83D), wchar_t(0xDE00),
                               L'x'},
         "/\xC3\xA4/\xF0\x9F\x98\x80x"},
    };
    // The two names of each direction must give the same result.
    for (const ConversionCase& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.name;
        EXPECT_EQ(ToUtf8(c.wide), c.utf8) << c.name;
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;
        EXPECT_EQ(ToWide(c.utf8), c.wide) << c.name;
    }
}

TEST(WideText, WideToUtf8DropsUnitsOutsideUtf16)
{
    // Any unit above 0xFFFF is dropped, including 0x10000, which is a valid code point but not a
    // UTF-16 unit; wchar_t(-1) is dropped as well, leaving "abc".
    std::wstring text{L'a', wchar_t(0x110000), L'b', wchar_t(-1), L'c', wchar_t(0x10000)};
    EXPECT_EQ(WideToUtf8(text), "abc");
}

// A surrogate always takes the unit after it; a pair that is not high + low becomes U+FFFD.
TEST(WideText, WideToUtf8UnpairedSurrogates)
{
    // In "low first" the low surrogate takes the 'x' after it, so the pair gives one U+FFFD and
    // only 'y' follows.
    const ConversionCase cases[] = {
        {"high at the end", std::wstring{L'a', wchar_t(0xD800)}, "a\xEF\xBF\xBD"},
        {"low first", std::wstring{wchar_t(0xDC00), L'x', L'y'}, "\xEF\xBF\xBDy"},
        {"high then letter", std::wstring{wchar_t(0xD83D), L'x', L'y'}, "\xEF\xBF\xBDy"},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.name;
}

// Every ill-formed sequence becomes one U+FFFD, so that no surrogate of its own reaches the
// wide text; what follows it is decoded as it stands, and nothing is read past the end.
TEST(WideText, Utf8ToWideReplacesIllFormedSequences)
{
    const std::wstring r(1, wchar_t(0xFFFD));
    // A sequence cut short by a letter or a lead byte gives one U+FFFD, and that byte then starts
    // its own sequence; each stray continuation byte gives its own U+FFFD. The noncharacter U+FFFF
    // is kept as it stands.
    const ConversionCase cases[] = {
        {"lone lead at the end", L"a" + r, "a\xC3"},
        {"three-byte lead cut off", r, "\xEE"},
        {"four-byte lead cut off", r, "\xF0"},
        {"cut off before a letter", r + L"A", "\xE6\x97" "A"},
        {"cut off before a lead", r + wchar_t(0xE9), "\xE6\xC3\xA9"},
        {"stray continuation", L"a" + r + r + L"b", "a\x80\xBF" "b"},
        {"bytes F8 to FF", L"a" + r + r + L"b", "a\xF8\xFF" "b"},
        {"trail byte missing before a letter", r + L"A", "\xC3" "A"},
        {"above U+10FFFF", r + L"x", "\xF7\xBF\xBF\xBFx"},
        {"overlong zero", r, "\xC0\x80"},
        {"overlong four bytes", r, "\xF0\x80\x81\x81"},
        {"encoded surrogate", r, "\xED\xA0\x80"},
        {"encoded surrogate at the end of a name", L"vm" + r, "vm\xED\xA0\x80"},
        {"encoded surrogate before a quote", r + L"\"", "\xED\xB0\x80\""},
        {"encoded surrogate pair", r + r, "\xED\xA0\xBD\xED\xB8\x80"},
        {"noncharacter U+FFFF", std::wstring(1, wchar_t(0xFFFF)), "\xEF\xBF\xBF"},
    };
    for (const ConversionCase& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;
}

TEST(WideText, TextToWideFromLibraryEncodings)
{
    const std::wstring expected{L'a', wchar_t(0xE9), wchar_t(0xD83D), wchar_t(0xDE00)};
    TEXT_VIEW utf8 = {"a\xC3\xA9\xF0\x9F\x98\x80", 7};
    EXPECT_EQ(TextToWide(utf8, TEXT_ENC_UTF8), expected);
    // UTF-16LE bytes: two single units, then a surrogate pair with the low byte first.
    const char utf16le[] = {'a', 0, char(0xE9), 0, 0x3D, char(0xD8), 0x00, char(0xDE)};
    TEXT_VIEW view16 = {utf16le, sizeof utf16le};
    EXPECT_EQ(TextToWide(view16, TEXT_ENC_UTF16LE), expected);
    TEXT_VIEW wide = WideView(expected);
    // Four units of 4 bytes each give 16, so the length of WideView is in bytes and wchar_t is 4
    // bytes wide here.
    EXPECT_EQ(wide.length, 16u);
    EXPECT_EQ(TextToWide(wide, TEXT_ENC_UTF32LE), expected);
    TEXT_VIEW invalid = {"a\xC3", 2};
    // Through TextToWide, ill-formed UTF-8 fails with std::bad_alloc instead of becoming U+FFFD.
    EXPECT_THROW(TextToWide(invalid, TEXT_ENC_UTF8), std::bad_alloc);
}

TEST(WideText, WideEqualsComparesEveryUnit)
{
    EXPECT_TRUE(WideEquals(L"", L""));
    EXPECT_TRUE(WideEquals(L"/vm/a.vmdk", L"/vm/a.vmdk"));
    EXPECT_FALSE(WideEquals(L"/vm/a.vmdk", L"/vm/A.vmdk"));
    EXPECT_FALSE(WideEquals(L"/vm/a", L"/vm/a.vmdk"));
    // The comparison continues past an embedded zero.
    EXPECT_FALSE(WideEquals(std::wstring(L"a\0b", 3), std::wstring(L"a\0c", 3)));
}

TEST(Utf8Buffer, HoldsTerminatedUtf8SharedByCopies)
{
    std::wstring path{L'/', wchar_t(0xE4), L'/', wchar_t(0xD83D), wchar_t(0xDE00)};
    CUtf8Buffer first(path);
    // The length counts 1 + 2 + 1 + 4 bytes and leaves out the terminator.
    EXPECT_EQ(first.Length(), 8u);
    EXPECT_STREQ(first.Data(), "/\xC3\xA4/\xF0\x9F\x98\x80");
    CUtf8Buffer copy = first;
    // A copy shares the first buffer's data instead of converting again.
    EXPECT_EQ(copy.Data(), first.Data());
    // An empty path still gives a terminated empty string.
    CUtf8Buffer empty(L"");
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_STREQ(empty.Data(), "");
}

}  // namespace
