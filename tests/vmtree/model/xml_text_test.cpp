// The XML text functions: every value written as a CDATA line reads back unchanged.
#include "vmtree/model/xml_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vmtree/model/xml_file.h"

namespace {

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
    EXPECT_EQ(CDataLine(L"t", L"x]]>y"), "<t><![CDATA[x]]]]><![CDATA[>y]]></t>\n");
    EXPECT_EQ(CDataLine(L"t", std::wstring(L"a\0b", 3)), "<t><![CDATA[ab]]></t>\n");
    std::wstring pair = {0xD83D, 0xDE00};
    EXPECT_EQ(CDataLine(L"t", L"\x00E9" + pair), "<t><![CDATA[\xC3\xA9\xF0\x9F\x98\x80]]></t>\n");
}

TEST(XmlText, EveryValueReadsBackUnchanged)
{
    const std::wstring pair = {0xD83D, 0xDE00};
    const std::vector<std::wstring> values = {
        L"", L"plain", L"  leading and trailing blanks  ", L"\ttab", L"<>&\"'",
        L"]]>", L"]]>]]>", L"]", L"]]", L"a]", L"]]]>", L"x]]>y]]]]>z", L"<![CDATA[",
        L"one\ntwo", L"\n", L"caf\x00E9 " + pair, L"&amp; &#60; &lt;"};
    for (const std::wstring& value : values) {
        TiXmlDocument document;
        ASSERT_EQ(LoadXmlText("<r>\n" + CDataLine(L"v", value) + "</r>\n", document),
                  XML_LOAD_OK);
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
    EXPECT_TRUE(GetChildXmlText(document.RootElement(), "b", text));
    EXPECT_EQ(text, L"2");
    EXPECT_FALSE(GetChildXmlText(document.RootElement(), "c", text));
}
