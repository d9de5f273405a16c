// The XML text functions: every value written as a CDATA line reads back unchanged.
#include "vmtree/model/xml_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vmtree/model/xml_file.h"
#include "vmtree/support/wide_text.h"

namespace {

// Returns the UTF-8 bytes WriteCDataElement writes for one element, for example
// "<t><![CDATA[...]]></t>\n".
std::string CDataLine(const std::wstring& tag, const std::wstring& value)
{
    std::ostringstream out;
    WriteCDataElement(out, tag, value);
    return out.str();
}

} // namespace

TEST(XmlText, ReplaceAllGoesOnAfterEachReplacement)
{
    struct CASE {
        std::wstring text, from, to, result;
    };
    // The search goes on after each inserted text, so "axa" with "a" to "aa" gives "aaxaa" and
    // does not loop. Matches do not overlap: "aaa" with "aa" gives "ba".
    const std::vector<CASE> cases = {
        {L"aaa", L"a", L"b", L"bbb"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"axa", L"a", L"aa", L"aaxaa"},
        {L"abc", L"x", L"y", L"abc"},
        {L"", L"a", L"b", L""},
        {L"a\r\nb\r\n", L"\r\n", L"\n", L"a\nb\n"},
        {L"a\nb", L"\n", L"\r\n", L"a\r\nb"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.result) << c.text.size();
}

TEST(XmlText, WritesOneCDataLine)
{
    EXPECT_EQ(CDataLine(L"title", L""), "<title><![CDATA[]]></title>\n");
    EXPECT_EQ(CDataLine(L"t", L"a <b> & c"), "<t><![CDATA[a <b> & c]]></t>\n");
    EXPECT_EQ(CDataLine(L"t", L"one\r\ntwo"), "<t><![CDATA[one\ntwo]]></t>\n");
    // "]]>" cannot stand inside CDATA, so the section is closed after "]]" and a new one starts
    // with ">". The output is "x]]" then "]]>" then "<![CDATA[" then ">y".
    EXPECT_EQ(CDataLine(L"t", L"x]]>y"), "<t><![CDATA[x]]]]><![CDATA[>y]]></t>\n");
    // A zero unit is dropped from the output.
    EXPECT_EQ(CDataLine(L"t", std::wstring(L"a\0b", 3)), "<t><![CDATA[ab]]></t>\n");
    std::wstring pair = {0xD83D, 0xDE00};
    // The surrogate pair is written as one four-byte UTF-8 character.
    EXPECT_EQ(CDataLine(L"t", L"\x00E9" + pair), "<t><![CDATA[\xC3\xA9\xF0\x9F\x98\x80]]></t>\n");
}

TEST(XmlText, EveryValueReadsBackUnchanged)
{
    const std::wstring pair = {0xD83D, 0xDE00};
    // Most values crowd around "]]>" and brackets, where the CDATA splitting could lose or add a
    // character. The references must come back as plain text, not resolved.
    const std::vector<std::wstring> values = {
        L"", L"plain", L"  leading and trailing blanks  ", L"\ttab", L"<>&\"'",
        L"]]>", L"]]>]]>", L"]", L"]]", L"a]", L"]]]>", L"x]]>y]]]]>z", L"<![CDATA[",
        L"one\ntwo", L"\n", L"caf\x00E9 " + pair, L"&amp; &#60; &lt;"};
    for (const std::wstring& value : values) {
        TiXmlDocument document;
        ASSERT_EQ(LoadXmlText("<r>\n" + CDataLine(L"v", value) + "</r>\n", document),
                  XML_LOAD_OK);
        // The value starts as "unset", so a call that returns true without writing would fail the
        // comparison.
        std::wstring read = L"unset";
        ASSERT_TRUE(GetChildXmlText(document.RootElement(), "v", read));
        EXPECT_EQ(read, value);
    }
}

TEST(XmlText, TextIsTheRunOfTextNodesAtTheStart)
{
    struct CASE {
        const char* xml;
        bool found;
        std::wstring text;
    };
    // Leading text and CDATA nodes are joined until the first other child. An empty CDATA counts
    // as found with "". An element that has no children, or starts with an element or a comment,
    // gives false and leaves the text as it was.
    const std::vector<CASE> cases = {
        {"<t>plain</t>", true, L"plain"},
        {"<t><![CDATA[]]></t>", true, L""},
        {"<t>a<![CDATA[b]]>c</t>", true, L"abc"},
        {"<t>a<x/>b</t>", true, L"a"},
        {"<t></t>", false, L"unchanged"},
        {"<t/>", false, L"unchanged"},
        {"<t><x/>b</t>", false, L"unchanged"},
        {"<t><!--c-->b</t>", false, L"unchanged"},
    };
    for (const CASE& c : cases) {
        TiXmlDocument document;
        ASSERT_EQ(LoadXmlText(c.xml, document), XML_LOAD_OK) << c.xml;
        std::wstring text = L"unchanged";
        EXPECT_EQ(GetXmlText(document.RootElement(), text), c.found) << c.xml;
        EXPECT_EQ(text, c.text) << c.xml;
    }
    TiXmlDocument document;
    ASSERT_EQ(LoadXmlText("<r><a>1</a><b>2</b><b>3</b></r>", document), XML_LOAD_OK);
    std::wstring text;
    // Only the first child with the name is read, so the result is "2", not "3".
    EXPECT_TRUE(GetChildXmlText(document.RootElement(), "b", text));
    EXPECT_EQ(text, L"2");
    EXPECT_FALSE(GetChildXmlText(document.RootElement(), "c", text));
}

namespace {

struct STORED_CASE {
    const char* name;
    std::wstring value;   // as it stands in memory
    std::wstring stored;  // as every reader reads it back
};

// Builds the string from raw units, so lone surrogates and values that are not UTF-16 can be put
// in as they stand.
std::wstring Units(std::initializer_list<wchar_t> units)
{
    return std::wstring(units);
}

// The text of /r/v as libxml2 reads the file, or why it refuses it.
std::string XmllintText(const std::string& path)
{
    // xmllint --noout exits nonzero when libxml2 refuses the file. Its message is returned with a
    // prefix, so the comparison fails and shows why.
    std::string output;
    if (RunCommand("xmllint --noout " + ShellQuote(path), &output) != 0)
        return "refused: " + output;
    // The XPath string() prints the text of /r/v followed by a newline, which is why the expected
    // text adds "\n".
    RunCommand("xmllint --xpath 'string(/r/v)' " + ShellQuote(path), &output);
    return output;
}

} // namespace

// Values that no XML file can hold as they stand: each is written as a file that TinyXML and
// libxml2 both load, reads back as its stored form, and that form is written unchanged.
TEST(XmlText, ValuesXmlCannotHoldAreWrittenAsLoadableFiles)
{
    // HIGH and LOW are lone surrogate halves, and R is U+FFFD, which takes the place of each half
    // that has no partner.
    const wchar_t HIGH = 0xD800, LOW = 0xDC00, R = 0xFFFD;
    const std::wstring SMILE = Units({0xD83D, 0xDE00});
    // Traced rules: each lone half becomes R, and a valid pair stays. Zero, U+FFFE, U+FFFF and
    // controls below 0x20 other than tab are dropped, while 0x7F stays. Units beyond UTF-16 are
    // dropped. A lone CR and CR LF each become LF, so "a\rb\r\r\nc" gives "a\nb\n\nc".
    const std::vector<STORED_CASE> cases = {
        {"high surrogate at the end", Units({L'a', HIGH}), Units({L'a', R})},
        {"low surrogate at the end", Units({L'a', LOW}), Units({L'a', R})},
        {"high surrogate before ]]>", Units({L'a', HIGH, L']', L']', L'>', L'b'}),
         Units({L'a', R, L']', L']', L'>', L'b'})},
        {"low surrogate after ]]>", Units({L']', L']', L'>', LOW}), Units({L']', L']', L'>', R})},
        {"high surrogate in the middle", Units({L'a', HIGH, L'b'}), Units({L'a', R, L'b'})},
        {"low surrogate in the middle", Units({L'a', LOW, L'b'}), Units({L'a', R, L'b'})},
        {"halves in the wrong order", Units({LOW, HIGH}), Units({R, R})},
        {"pair beside ]]>", L"]]>" + SMILE + L"]]>", L"]]>" + SMILE + L"]]>"},
        {"high surrogate before a pair", Units({HIGH, 0xD83D, 0xDE00}), R + SMILE},
        {"control characters", Units({L'a', 0x01, L'b', 0x1F, L'\t', 0x7F}),
         Units({L'a', L'b', L'\t', 0x7F})},
        {"zero", Units({L'a', 0, L'b'}), L"ab"},
        {"U+FFFE and U+FFFF", Units({0xFFFE, L'x', 0xFFFF, 0xFFFD}), Units({L'x', 0xFFFD})},
        {"units that are not UTF-16", Units({L'a', wchar_t(0x1F600), wchar_t(-1), L'b'}), L"ab"},
        {"lone CR and CR CR LF", L"a\rb\r\r\nc", L"a\nb\n\nc"},
        {"invalid UTF-8 from outside", Utf8ToWide("vm\xED\xA0\x80 \xFF\xC3(]]>"),
         Units({L'v', L'm', R, L' ', R, R, L'(', L']', L']', L'>'})},
    };
    TempDir dir;
    const std::string path = dir.File("value.xml");
    for (const STORED_CASE& c : cases) {
        // The declaration is included because libxml2 reads the same text from the file.
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n" +
                                 CDataLine(L"v", c.value) + "</r>\n";
        TiXmlDocument document;
        ASSERT_EQ(LoadXmlText(text, document), XML_LOAD_OK) << c.name << "\n" << text;
        std::wstring read = L"unset";
        ASSERT_TRUE(GetChildXmlText(document.RootElement(), "v", read)) << c.name;
        EXPECT_EQ(read, c.stored) << c.name;
        // Writing the stored form gives the same bytes as writing the value in memory, so saving a
        // second time leaves the file unchanged.
        EXPECT_EQ(CDataLine(L"v", read), CDataLine(L"v", c.value)) << c.name;
        WriteFileText(path, text);
        // Every case overwrites the same file.
        EXPECT_EQ(XmllintText(path), WideToUtf8(c.stored) + "\n") << c.name;
    }
}

// Character references can name what no XML file holds; such a value reads as the writer
// stores it, so that reading what was written gives the same value again.
TEST(XmlText, ReferencesToCharactersXmlCannotHoldReadAsStored)
{
    // A surrogate or a value above U+10FFFF becomes U+FFFD, one per reference, so a pair of
    // references gives two. Zero, a control character and U+FFFF are dropped. The reference to CR
    // becomes LF, just as a written CR does.
    const std::vector<STORED_CASE> cases = {
        {"high surrogate", L"&#xD800;", Units({L'a', 0xFFFD})},
        {"pair of references", L"&#xD83D;&#xDE00;", Units({L'a', 0xFFFD, 0xFFFD})},
        {"above U+10FFFF", L"&#x110000;", Units({L'a', 0xFFFD})},
        {"zero", L"&#0;", L"a"},
        {"control character", L"&#1;", L"a"},
        {"U+FFFF", L"&#xFFFF;", L"a"},
        {"CR", L"&#13;b", L"a\nb"},
    };
    for (const STORED_CASE& c : cases) {
        TiXmlDocument document;
        // The leading "a" means the element always has text, even when the reference is dropped.
        ASSERT_EQ(LoadXmlText("<r><v>a" + WideToUtf8(c.value) + "</v></r>", document),
                  XML_LOAD_OK) << c.name;
        std::wstring read;
        ASSERT_TRUE(GetChildXmlText(document.RootElement(), "v", read)) << c.name;
        EXPECT_EQ(read, c.stored) << c.name;
        TiXmlDocument again;
        // The read value is written and read again. It must come back unchanged, so the stored
        // form is a fixed point.
        ASSERT_EQ(LoadXmlText("<r>\n" + CDataLine(L"v", read) + "</r>\n", again), XML_LOAD_OK);
        std::wstring reread;
        ASSERT_TRUE(GetChildXmlText(again.RootElement(), "v", reread)) << c.name;
        EXPECT_EQ(reread, read) << c.name;
    }
}
