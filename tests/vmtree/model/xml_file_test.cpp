// Loading XML files: what reaches TinyXML, and what is refused before it.
#include "vmtree/model/xml_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/repeat_text.h"
#include "tests/support/temp_dir.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_text.h"

namespace {

// Nested(3) gives "<a><a><a></a></a></a>": depth opening tags and then as many closing tags, so
// the nesting is exactly depth levels.
std::string Nested(size_t depth)
{
    return RepeatText("<a>", depth) + RepeatText("</a>", depth);
}

// One load row: what labels a failure, the bytes handed to LoadXmlText, and the result they must
// give.
struct LOAD_CASE {
    const char* name;
    std::string text;
    XML_LOAD_RESULT result;
};

std::wstring Wide(const std::string& path)
{
    // The test builds its paths as UTF-8 bytes, while LoadXmlFile takes a wide path.
    return Utf8ToWide(path);
}

} // namespace

TEST(XmlFile, RefusesWhatWouldMisleadOrCrashTheParser)
{
    // The two depth rows show the limit is inclusive: XML_FILE_MAX_DEPTH levels load, and one more
    // gives XML_LOAD_TOO_DEEP. In the last row each "&#</a>#1;" hides its closing tag inside a
    // reference, so the opening tags keep nesting. The limit must catch this even though the
    // closing tags in the text match the opening ones.
    const std::vector<LOAD_CASE> cases = {
        {"well formed", "<a><b>x</b></a>", XML_LOAD_OK},
        {"byte order mark", "\xEF\xBB\xBF<a/>", XML_LOAD_OK},
        {"empty", "", XML_LOAD_MALFORMED},
        {"only blanks", " \n ", XML_LOAD_MALFORMED},
        {"cut inside an element", "<a><b>", XML_LOAD_MALFORMED},
        {"cut inside CDATA", "<a><![CDATA[abc", XML_LOAD_MALFORMED},
        {"cut inside a quoted value", "<a x=\"abc", XML_LOAD_MALFORMED},
        {"cut inside a comment", "<a><!-- abc", XML_LOAD_MALFORMED},
        {"mismatched closing tag", "<a><b></a></b>", XML_LOAD_MALFORMED},
        {"overlong zero", "<a>\xC0\x80</a>", XML_LOAD_NOT_UTF8},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>", XML_LOAD_NOT_UTF8},
        {"above U+10FFFF", "<a>\xF4\x90\x80\x80</a>", XML_LOAD_NOT_UTF8},
        {"stray trail byte", "<a>\x80</a>", XML_LOAD_NOT_UTF8},
        {"Latin-1 byte", "<a>caf\xE9</a>", XML_LOAD_NOT_UTF8},
        {"lead byte hiding '<'", "<a>\xF0</a><a>", XML_LOAD_NOT_UTF8},
        {"character cut off at the end", "<a/>\xE2\x82", XML_LOAD_NOT_UTF8},
        {"zero byte", std::string("<a>\0</a>", 8), XML_LOAD_NOT_UTF8},
        {"deepest allowed nesting", Nested(XML_FILE_MAX_DEPTH), XML_LOAD_OK},
        {"one level too deep", Nested(XML_FILE_MAX_DEPTH + 1), XML_LOAD_TOO_DEEP},
        {"100,000 levels", RepeatText("<a>", 100000), XML_LOAD_TOO_DEEP},
        {"deep nesting behind references",
         "<a>" + RepeatText("&#</a>#1;<a>", 50000), XML_LOAD_TOO_DEEP},
    };
    for (const LOAD_CASE& c : cases) {
        // Each case gets a new document, so content from an earlier load cannot make the check
        // below pass.
        TiXmlDocument document;
        EXPECT_EQ(LoadXmlText(c.text, document), c.result) << c.name;
        // On every refusal the document is left with no children, so a caller can never go on with
        // a half-built tree.
        EXPECT_EQ(document.FirstChild() != nullptr, c.result == XML_LOAD_OK) << c.name;
    }
}

TEST(XmlFile, KeepsBlanksAndTurnsLineBreaksIntoLf)
{
    TiXmlDocument document;
    // Blanks inside text are kept as written, and "\r\n", a lone "\r" and "\n" each become one
    // "\n". For example, "a\r\nb\rc\nd" reads as "a\nb\nc\nd".
    ASSERT_EQ(LoadXmlText("<r><t>  two  blanks  </t><u>a\r\nb\rc\nd</u></r>", document),
              XML_LOAD_OK);
    std::wstring text;
    ASSERT_TRUE(GetChildXmlText(document.RootElement(), "t", text));
    EXPECT_EQ(text, L"  two  blanks  ");
    ASSERT_TRUE(GetChildXmlText(document.RootElement(), "u", text));
    EXPECT_EQ(text, L"a\nb\nc\nd");
}

TEST(XmlFile, ReadsOnlyRegularFilesOfBoundedSize)
{
    TempDir dir;
    TiXmlDocument document;
    // A missing file and a folder give the same result: neither is a regular file that can be
    // read.
    EXPECT_EQ(LoadXmlFile(Wide(dir.File("missing.xml")), document), XML_LOAD_CANNOT_READ);
    EXPECT_EQ(LoadXmlFile(Wide(dir.Path()), document), XML_LOAD_CANNOT_READ);

    // A FIFO would block the open until a writer comes.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // The FIFO must be refused without blocking, so the test would hang if LoadXmlFile opened it.
    EXPECT_EQ(LoadXmlFile(Wide(dir.File("fifo")), document), XML_LOAD_CANNOT_READ);

    // A disk image chosen by mistake: refused by its size, not read into memory.
    std::string huge = dir.File("huge.xml");
    WriteFileText(huge, "<a>");
    // truncate makes the file one byte over XML_FILE_MAX_BYTES without writing those bytes, so the
    // refusal depends on the size alone.
    ASSERT_EQ(truncate(huge.c_str(), (off_t)XML_FILE_MAX_BYTES + 1), 0);
    EXPECT_EQ(LoadXmlFile(Wide(huge), document), XML_LOAD_TOO_LARGE);

    // A non-ASCII file name checks that the wide path is turned back into the same bytes when the
    // file is opened.
    std::string named = dir.File("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.xml");
    WriteFileText(named, "<a>x</a>");
    EXPECT_EQ(LoadXmlFile(Wide(named), document), XML_LOAD_OK);
}

TEST(XmlFile, LoadsTensOfMegabytesOfText)
{
    TempDir dir;
    std::string path = dir.File("big.xml");
    // Here 24 × 1024 × 1024 = 25,165,824 bytes of text load as XML_LOAD_OK, so XML_FILE_MAX_BYTES
    // lies above that.
    const size_t length = 24u * 1024u * 1024u;
    WriteFileText(path, "<a><![CDATA[" + std::string(length, 'x') + "]]></a>");
    TiXmlDocument document;
    ASSERT_EQ(LoadXmlFile(Wide(path), document), XML_LOAD_OK);
    // The CDATA section comes back as one text node of exactly that length, with nothing cut off.
    EXPECT_EQ(document.RootElement()->FirstChild()->ValueStr().size(), length);
}
