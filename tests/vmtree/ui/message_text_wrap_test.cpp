// Breaking a box's text into lines that fit a width, measured here as 10 pixels a character.
#include <gtest/gtest.h>

#include <string>

#include "vmtree/ui/message_text_wrap.h"

namespace {

// Measures a line at 10 pixels per UTF-8 character. Every byte that is not a continuation byte
// (10xxxxxx) starts a character, so a two-byte é counts once.
FXint TenPixelsACharacter(const FXString& line)
{
    FXint characters = 0;
    for (FXint at = 0; at < line.length(); ++at)
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80)
            ++characters;
    return characters * 10;
}

// Wraps with the 10-pixel measure and returns a std::string for comparison.
std::string Wrap(const std::string& text, FXint maxWidth)
{
    return WrapTextToWidth(FXString(text.c_str()), maxWidth, TenPixelsACharacter).text();
}

// Used to check that wrapping only inserts line feeds.
std::string WithoutLineBreaks(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '\n') out += c;
    return out;
}

TEST(MessageTextWrap, LinesBreakAtSlashSpaceOrCharacter)
{
    // A break comes after the last slash or space that keeps a line within the width, and a word
    // is split between characters only where no such break fits. Existing line breaks stay, and
    // each line is wrapped on its own. For example, at width 100 "one two " measures 80, while
    // "one two three" would measure 130, so the break falls after the space and the space stays on
    // the first line.
    const struct {
        const char* name;
        std::string text;
        FXint maxWidth;
        std::string wrapped;
    } cases[] = {
        {"short lines stay", "The file:\n/a/b\nwas kept.", 100, "The file:\n/a/b\nwas kept."},
        {"empty", "", 50, ""},
        {"empty lines stay", "\n\nx\n", 50, "\n\nx\n"},
        {"path after a slash", "/home/user/machines/tree.vek", 120,
         "/home/user/\nmachines/\ntree.vek"},
        {"words after a space", "one two three four", 100, "one two \nthree four"},
        {"the last break that fits", "ab/cd ef/gh", 90, "ab/cd ef/\ngh"},
        {"a long word at a character", "abcdefghijklmnopq", 50, "abcde\nfghij\nklmno\npq"},
        {"a long file name after its folder", "/vm/abcdefghijkl", 80, "/vm/\nabcdefgh\nijkl"},
        {"each line on its own", "aaaa bbbb\ncc/dd/ee", 60, "aaaa \nbbbb\ncc/dd/\nee"},
        {"a character never split", "\xC3\xA9\xC3\xA9\xC3\xA9", 20, "\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"one character wider than the width", "abc", 5, "a\nb\nc"},
    };
    for (const auto& c : cases) {
        const std::string wrapped = Wrap(c.text, c.maxWidth);
        EXPECT_EQ(wrapped, c.wrapped) << c.name;
        // Holds every case to the rule that wrapping never drops or changes a character.
        EXPECT_EQ(WithoutLineBreaks(wrapped), WithoutLineBreaks(c.text)) << c.name;
    }
}

// A 256-character path in a box's text: every line fits, and the path is all there.
TEST(MessageTextWrap, LongPathFitsEveryLine)
{
    // The path repeats "/Virtual Machines" and is cut to exactly 256 bytes, so it offers both
    // slashes and spaces as break points.
    std::string path;
    while (path.size() < 256) path += "/Virtual Machines";
    path.resize(256);
    const std::string text = "The tree data file could not be opened:\n" + path;
    const std::string wrapped = Wrap(text, 800);
    size_t start = 0;
    // Walks each line, including the one after the last break, and checks its measured width
    // against 800.
    while (start <= wrapped.size()) {
        size_t end = wrapped.find('\n', start);
        if (end == std::string::npos) end = wrapped.size();
        EXPECT_LE(TenPixelsACharacter(FXString(wrapped.substr(start, end - start).c_str())), 800);
        start = end + 1;
    }
    EXPECT_EQ(WithoutLineBreaks(wrapped), WithoutLineBreaks(text));
}

}  // namespace
