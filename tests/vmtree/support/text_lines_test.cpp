/*
 * Tests two text splitters. GetLine reads lines from a stream and drops one trailing carriage
 * return. SplitMultiString splits a buffer into lines that keep their breaks, stops at the first
 * zero byte, and refuses invalid UTF-8, in which case it leaves its output untouched.
 */
#include "vmtree/support/text_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A last line with no break still counts, and empty input yields no lines.
std::vector<std::string> ReadLines(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::vector<std::string> lines;
    std::string line;
    while (GetLine(in, line))
        lines.push_back(line);
    return lines;
}

TEST(TextLines, GetLineDropsOneCarriageReturn)
{
    EXPECT_EQ(ReadLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
    // Only one carriage return is dropped, so "a\r\r\n" gives "a\r".
    EXPECT_EQ(ReadLines("a\r\r\nb\n"), (std::vector<std::string>{"a\r", "b"}));
    EXPECT_EQ(ReadLines("\r"), (std::vector<std::string>{""}));
    EXPECT_EQ(ReadLines(""), (std::vector<std::string>{}));
}

TEST(TextLines, SplitMultiStringKeepsBreaks)
{
    struct { const char* name; std::string data; std::vector<std::string> lines; } cases[] = {
        {"CR LF then LF", "a\r\nb\n", {"a\r\n", "b\n"}},
        {"no final break", "a\nb", {"a\n", "b"}},
        {"lone CR", "a\rb\r", {"a\r", "b\r"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"empty", "", {""}},
        {"stops at zero", std::string("a\nb\0c\nd", 7), {"a\n", "b"}},
        {"zero first", std::string("\0a", 2), {""}},
        {"invalid after zero", std::string("a\0\xFF", 3), {"a"}},
        {"utf-8", "\xC3\xA4\n\xF0\x9F\x98\x80", {"\xC3\xA4\n", "\xF0\x9F\x98\x80"}},
    };
    for (const auto& c : cases) {
        // "old" shows that a successful split replaces the vector rather than appending to it.
        std::vector<std::string> lines = {"old"};
        EXPECT_TRUE(SplitMultiString(c.data.data(), u32(c.data.size()), lines)) << c.name;
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(TextLines, SplitMultiStringRefusesInvalidUtf8)
{
    // A multi-byte sequence cut short, whether by a zero or by the end of the data, is refused. It
    // is not truncated.
    const std::string bad[] = {"a\n\xFF\n", std::string("\xC3\0", 2), "ab\xE6\x97"};
    for (const std::string& data : bad) {
        std::vector<std::string> lines = {"old"};
        EXPECT_FALSE(SplitMultiString(data.data(), u32(data.size()), lines));
        EXPECT_EQ(lines, std::vector<std::string>{"old"});
    }
}

}  // namespace
