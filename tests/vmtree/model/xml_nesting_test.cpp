// The nesting walk never sees fewer open elements than TinyXML reaches while parsing.
#include "vmtree/model/xml_nesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/repeat_text.h"
#include "tests/support/xml_depth.h"

namespace {

// The text with the zeros the parser may step onto after a cut-off ending.
std::string Padded(const std::string& text)
{
    // Both ParsedDepth and WalkedDepth read this padded form, so the parser and the walk see the
    // same bytes.
    return text + std::string(4, '\0');
}

u32 ParsedDepth(const std::string& text)
{
    // This is a process-wide TinyXML setting. It is set before each parse so that the depth does
    // not depend on what another test left in it.
    TiXmlBase::SetCondenseWhiteSpace(false);
    std::string padded = Padded(text);
    TiXmlDocument document;
    // The parse result is not checked: ParsedElementDepth measures whatever elements the parser
    // built before it stopped, including on an error.
    document.Parse(padded.c_str(), 0, TIXML_ENCODING_UTF8);
    return ParsedElementDepth(&document);
}

u32 WalkedDepth(const std::string& text)
{
    // The limit of 1000000 is far above every text here, so the walk never stops early in these
    // checks.
    return XmlNestingDepth(Padded(text).c_str(), 1000000);
}

struct DEPTH_CASE {
    const char* name;
    std::string text;
    u32 depth;
};

} // namespace

TEST(XmlNesting, CountsWhatTheParserNests)
{
    // Each row gives the exact depth the walk must count. In "a reference hides a closing tag",
    // the "</a>" inside "&#</a>#1;" is not a closing tag, so b and c nest under a and the depth is
    // 3. Text before the first element stops the parser, and the walk then counts 0.
    const std::vector<DEPTH_CASE> cases = {
        {"empty", "", 0},
        {"one element", "<a/>", 1},
        {"plain nesting", "<a><b><c>x</c></b></a>", 3},
        {"siblings do not add up", "<a><b></b><b></b><b><c/></b></a>", 3},
        {"tree file shape",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<vek>\n"
         "<type>VMware</type>\n<VMwareNode>\n<title><![CDATA[x]]></title>\n"
         "<VMwareNodeList>\n<VMwareNode>\n</VMwareNode>\n</VMwareNodeList>\n"
         "</VMwareNode>\n</vek>\n",
         4},
        {"markup inside CDATA is text", "<a><![CDATA[<b><c><d>]]></a>", 1},
        {"markup inside a comment is text", "<a><!-- <b><c><d> --></a>", 1},
        {"quoted '>' in an attribute", "<a x='>'><b y=\"/>\"><c/></b></a>", 3},
        {"declaration value holds '>'", "<?xml version='>' ?><a><b/></a>", 2},
        {"unknown markup", "<!DOCTYPE a><a><!x><b></b></a>", 2},
        {"closing tag at document level", "</a><a><b></b></a>", 2},
        {"byte order mark", "\xEF\xBB\xBF<a><b/></a>", 2},
        {"text at document level stops the parser", "x<a><b></b></a>", 0},
        {"a reference hides a closing tag", "<a>&#</a>#1;<b><c></c></b></a>", 3},
        {"a hex reference hides a closing tag", "<a>&#x</a>x1;<b></b></a>", 2},
        {"a reference in an attribute hides its quote", "<a x='&#'>#1;'><b></b></a>", 2},
        {"a declaration attribute hides closing tags",
         "<a><?xml version=\"</a></a>\"?><b><c></c></b></a>", 3},
        {"blank characters after '<'", "<\xEF\xBB\xBF" "a><b></b></a>", 2},
    };
    for (const DEPTH_CASE& c : cases) {
        EXPECT_EQ(WalkedDepth(c.text), c.depth) << c.name;
        // The check is "at least", not "equal": the walk may count more than the parser builds,
        // but never less, since the load limit relies on that.
        EXPECT_GE(WalkedDepth(c.text), ParsedDepth(c.text)) << c.name;
    }
}

TEST(XmlNesting, StopsAtTheLimit)
{
    std::string deep = RepeatText("<a>", 100000);
    // Past the limit the walk stops and returns limit + 1, here 4097, instead of counting all
    // 100000 tags. Exactly 4096 levels returns 4096, so any result above the limit means too deep.
    EXPECT_EQ(XmlNestingDepth(Padded(deep).c_str(), 4096), 4097u);
    EXPECT_EQ(XmlNestingDepth(Padded(RepeatText("<a>", 4096)).c_str(), 4096), 4096u);
}

// Random texts made of the pieces where the parser's reading is subtle: whatever it makes
// of them, the walk must not see less nesting than the parser reached.
TEST(XmlNesting, NeverBelowTheParserOnRandomMarkup)
{
    // The pieces mix quotes, references, comments, CDATA, declarations, a byte order mark and
    // non-ASCII names, which can open or close each other in random orders.
    const std::vector<std::string> pieces = {
        "<a>", "</a>", "<b x='", "'", "\"", ">", "/>", "<", "</", "&#", "&#x", "#1;",
        "x1;", ";", "&amp;", "&", "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=",
        "<?xml ", "encoding=", "?>", "<!", " ", "\n", "\xEF\xBB\xBF", "a", "=", "<a x=\"1\">",
        "<_", "\xC3\xA9", "<\xC3\xA9>", "</\xC3\xA9>", "/", "x", "#"};
    // The fixed seed makes every run build the same texts, so a failing text can be reproduced.
    // Each round joins 1 to 40 pieces, for 40000 rounds.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> count(1, 40);
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        for (int i = count(random); i > 0; --i)
            text += pieces[pick(random)];
        // ASSERT stops at the first failing text and prints it.
        ASSERT_GE(WalkedDepth(text), ParsedDepth(text)) << text;
    }
}
