/*
 * Checks how the message table turns each line of a text file into a stored message. DecodeLine
 * converts one UTF-8 line with backslash escapes into wide units, and Load reads a whole file into
 * the table, whose texts come back as UTF-8 through GetMessage. The load tests write their file
 * into a temporary folder, load it into a fresh CMessageTable, and compare the count and every
 * text. A file that cannot be opened, and any index the table does not hold, are expected to give
 * an empty text, not a failure.
 */
#include "vmtree/ui/message_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vmtree/support/wide_text.h"

namespace {

// Decodes one line into a buffer of LINE_UNITS wide units and expects the call to return 0; the
// result is read back as a zero-terminated string.
std::wstring Decode(const std::string& line)
{
    wchar_t out[CMessageTable::LINE_UNITS];
    EXPECT_EQ(CMessageTable::DecodeLine(line.c_str(), out), 0);
    return out;
}

TEST(MessageTableDecode, EscapesAndPlainText)
{
    // Each case pairs a raw line with its decoded text. A backslash before n or t gives a line
    // feed or tab, a doubled backslash gives one backslash, any other escaped character stands for
    // itself, and a backslash at the end is dropped. Percent signs pass through untouched. A
    // four-byte UTF-8 character becomes the surrogate pair 0xD83D 0xDE00, and each byte that
    // neither begins nor completes a sequence becomes U+FFFD.
    struct { const char* name; std::string line; std::wstring text; } cases[] = {
        {"empty", "", L""},
        {"plain", "Open file", L"Open file"},
        {"line feed", "a\\nb", L"a\nb"},
        {"tab", "a\\tb", L"a\tb"},
        {"two escapes", "\\n\\t", L"\n\t"},
        {"backslash escaped", "a\\\\nb", L"a\\nb"},
        {"other character", "a\\xb", L"axb"},
        {"trailing backslash ends the line", "ab\\", L"ab"},
        {"lone backslash", "\\", L""},
        {"percent stays", "%s %0 %d", L"%s %0 %d"},
        {"utf-8", "\xC3\xA4\\n\xF0\x9F\x98\x80",
         std::wstring{wchar_t(0xE4), L'\n', wchar_t(0xD83D), wchar_t(0xDE00)}},
        {"invalid utf-8 shown as replacement characters", "a\xFF\x80" "b\xC3",
         std::wstring{L'a', wchar_t(0xFFFD), wchar_t(0xFFFD), L'b', wchar_t(0xFFFD)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.line), c.text) << c.name;
}

// A decoded text never exceeds 511 units and is never cut inside a surrogate pair.
TEST(MessageTableDecode, LongLinesAreCut)
{
    // 600 plain characters keep only their first 511.
    EXPECT_EQ(Decode(std::string(600, 'x')), std::wstring(511, L'x'));
    // 300 escapes decode to 300 units: nothing is cut.
    std::string escapes;
    for (int i = 0; i < 300; ++i)
        escapes += "\\n";
    EXPECT_EQ(Decode(escapes), std::wstring(300, L'\n'));
    // A pair that would start at unit 511 is dropped whole.
    std::wstring cut = Decode(std::string(510, 'x') + "\xF0\x9F\x98\x80yz");
    // With 510 units used, only one of the pair's two units would fit, so decoding stops there and
    // the y and z after it are lost too.
    EXPECT_EQ(cut, std::wstring(510, L'x'));
    // With one x fewer, the pair fills zero-based positions 509 and 510 and reaches the 511-unit
    // limit, so y and z are dropped and the last unit is the low half 0xDE00.
    std::wstring fits = Decode(std::string(509, 'x') + "\xF0\x9F\x98\x80yz");
    EXPECT_EQ(fits.size(), 511u);
    EXPECT_EQ(fits[510], wchar_t(0xDE00));
}

// Writes the bytes to vekmsg.txt in a fresh temporary folder, loads it into a new table and
// returns every stored text as UTF-8, handing back the count as well when asked. Load is expected
// to return 0 for every input here.
std::vector<std::string> LoadTexts(const std::string& bytes, int* count = nullptr)
{
    TempDir dir;
    WriteFileText(dir.File("vekmsg.txt"), bytes);
    CMessageTable table;
    EXPECT_EQ(table.Load(dir.File("vekmsg.txt").c_str()), 0);
    if (count)
        *count = table.GetCount();
    std::vector<std::string> texts;
    for (int i = 0; i < table.GetCount(); ++i)
        texts.push_back(table.GetMessage(unsigned(i)).text());
    return texts;
}

TEST(MessageTableLoad, LineEnds)
{
    typedef std::vector<std::string> Texts;
    // A line ends at LF, and one CR right before it is removed; a last line without a break is
    // still kept. An empty line takes a slot of its own, so later lines keep their indices. Stored
    // texts are the decoded lines converted back to UTF-8.
    struct { const char* name; std::string bytes; Texts texts; } cases[] = {
        {"LF", "one\ntwo\n", Texts{"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", Texts{"one", "two"}},
        {"no final break", "one\ntwo", Texts{"one", "two"}},
        {"CR at the very end", "one\ntwo\r", Texts{"one", "two"}},
        {"only one CR dropped", "one\r\r\n", Texts{"one\r"}},
        {"empty line moves the rest", "one\n\nthree\n", Texts{"one", "", "three"}},
        {"escapes stored as UTF-8", "a\\nb\n\xC3\xA4\\tc\n", Texts{"a\nb", "\xC3\xA4\tc"}},
        {"empty file", "", Texts{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadTexts(c.bytes), c.texts) << c.name;
}

TEST(MessageTableLoad, KeepsAtMost256Lines)
{
    // 300 lines are written, but only the first 256 are kept, in file order.
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "text " + std::to_string(i) + "\n";
    int count = 0;
    std::vector<std::string> texts = LoadTexts(bytes, &count);
    EXPECT_EQ(count, 256);
    ASSERT_EQ(texts.size(), 256u);
    EXPECT_EQ(texts[0], "text 0");
    EXPECT_EQ(texts[255], "text 255");
}

TEST(MessageTableLoad, LongAndInvalidLines)
{
    // The 600-byte line is cut to 511 bytes without disturbing the line after it. The two invalid
    // bytes become two three-byte U+FFFD sequences in the stored UTF-8.
    std::vector<std::string> texts = LoadTexts(std::string(600, 'y') + "\nnext\n\xFF\xFE" "ok\n");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(511, 'y'));
    EXPECT_EQ(texts[1], "next");
    EXPECT_EQ(texts[2], "\xEF\xBF\xBD\xEF\xBF\xBDok");  // each invalid byte is a U+FFFD
}

TEST(MessageTableLoad, MissingFileLeavesTheTableEmpty)
{
    CMessageTable table;
    // A file that cannot be opened still returns 0 and leaves no messages, so index 59 reads as
    // empty.
    EXPECT_EQ(table.Load("/nonexistent/vekmsg.txt"), 0);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_STREQ(table.GetMessage(59).text(), "");
}

TEST(MessageTableLoad, IndexAtOrBeyondCountIsEmpty)
{
    TempDir dir;
    WriteFileText(dir.File("vekmsg.txt"), "zero\none\n");
    CMessageTable table;
    ASSERT_EQ(table.Load(dir.File("vekmsg.txt").c_str()), 0);
    EXPECT_STREQ(table.GetMessage(1).text(), "one");
    // Indices from the count upward, including 256 and the largest unsigned value, all read as
    // empty.
    const unsigned beyond[] = {2, 255, 256, 1000, 0xFFFFFFFFu};
    for (unsigned index : beyond)
        EXPECT_STREQ(table.GetMessage(index).text(), "") << index;
}

}  // namespace
