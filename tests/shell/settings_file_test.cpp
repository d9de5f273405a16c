// The settings file: the exact text written, a round trip through the file, every row of
// "missing or not valid" values, broken tab lists, and a write onto a full volume.
#include "shell/settings_file.h"

#include "tests/support/full_volume.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Printable(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "\\u" + std::to_string(unsigned(c));
    return out;
}

// Every field, for comparing and for showing what differs.
std::string Describe(const SettingsData& d)
{
    const VMWARE_OPTION& v = d.vmwareOption;
    const HARD_DISK_EXECUTE_OPTION& h = d.hardDiskExecuteOption;
    // Tests compare these strings instead of the structs, so any field left out here is not
    // compared at all. deleteMode is compared, but no element in kSampleText stores it, so both
    // sides keep its default.
    std::ostringstream out;
    out << "window " << d.window.x << ',' << d.window.y << ',' << d.window.width << ',' << d.window.height
        << ',' << d.window.state << "\nplayer [" << Printable(v.VMwarePlayer) << "] second ["
        << Printable(v.secondExecute) << "] leafOnly " << v.secondExecuteLeafNodeOnly << " name ["
        << Printable(v.secondExecuteName) << "] renameVmx " << v.renameVmxExtension << " deleteMode "
        << v.deleteMode << " displayName " << v.setDisplayName << " independent "
        << v.createIndependentDiskChild << " renameNvram " << v.renameNvram << " datAbs " << v.datVekAbsolute
        << " nodeAbs " << v.vekNodeAbsolute << "\ntool1 [" << Printable(h.hardDiskExecute1Path) << "] "
        << h.hardDiskExecute1LeafNodeOnly << " [" << Printable(h.hardDiskExecute1Name) << "] tool2 ["
        << Printable(h.hardDiskExecute2Path) << "] " << h.hardDiskExecute2LeafNodeOnly << " ["
        << Printable(h.hardDiskExecute2Name) << "]\ntabIndex " << d.tabIndex << '\n';
    // Tabs are listed in order, one line each, so a difference in their order or count shows as
    // well.
    for (const SettingsTab& tab : d.tabs)
        out << "tab [" << Printable(tab.title) << "] [" << Printable(tab.path) << "] " << tab.pathAbsolute << '\n';
    return out.str();
}

// The folder that relative tab paths are resolved against on reading and made relative to on
// writing; it ends in '/'.
const std::wstring kExeDir = L"/opt/vek/bin/";

// Every stored option away from the value that a missing or invalid element gives, so that
// each row of the table shows.
SettingsData Sample()
{
    SettingsData d;
    // The fields are x, y, width, height and state. The negative y checks that signed values are
    // written and read back.
    d.window = {12, -34, 800, 600, 1};
    VMWARE_OPTION& v = d.vmwareOption;
    v.VMwarePlayer = L"/usr/bin/vmplayer";
    v.secondExecute = L"vmware";
    v.secondExecuteLeafNodeOnly = true;
    v.secondExecuteName = L"Workstation";
    v.renameVmxExtension = true;
    // setDisplayName and datVekAbsolute are false here because a missing element makes them true.
    // The other flags are true because a missing element makes them false.
    v.setDisplayName = false;
    v.createIndependentDiskChild = true;
    v.datVekAbsolute = false;
    v.vekNodeAbsolute = true;
    HARD_DISK_EXECUTE_OPTION& h = d.hardDiskExecuteOption;
    h.hardDiskExecute1Path = L"/usr/bin/tool-one";
    h.hardDiskExecute1LeafNodeOnly = true;
    h.hardDiskExecute1Name = L"Tool one";
    // A bare name, stored as it is, with no lookup or folder added.
    h.hardDiskExecute2Path = L"tool-two";
    h.hardDiskExecute2LeafNodeOnly = true;
    h.hardDiskExecute2Name = L"Tool two";
    // 1 and not 0, because a missing or invalid tabIndex reads as 0.
    d.tabIndex = 1;
    // One tab inside kExeDir, written relative as "office.vek". One absolute tab, written as it
    // is. One beside kExeDir: /opt/vek/trees/beside.vek relative to /opt/vek/bin/ is
    // "../trees/beside.vek".
    d.tabs = {{L"Office", L"/opt/vek/bin/office.vek", false},
              {L"Lab", L"/srv/trees/lab.vek", true},
              {L"Beside", L"/opt/vek/trees/beside.vek", false}};
    return d;
}

// The exact bytes FormatSettingsFile must give for Sample(). There is one element per line with LF
// endings, strings go in CDATA, flags are 0 or 1, and the window fields are nested in windowData.
const char kSampleText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<vekData>\n"
    "<windowData>\n"
    "<x>12</x>\n"
    "<y>-34</y>\n"
    "<width>800</width>\n"
    "<height>600</height>\n"
    "<state>1</state>\n"
    "</windowData>\n"
    "<VMwarePlayer><![CDATA[/usr/bin/vmplayer]]></VMwarePlayer>\n"
    "<secondExecute><![CDATA[vmware]]></secondExecute>\n"
    "<secondExecuteLeafNodeOnly>1</secondExecuteLeafNodeOnly>\n"
    "<secondExecuteName><![CDATA[Workstation]]></secondExecuteName>\n"
    "<renameVmxExtension>1</renameVmxExtension>\n"
    "<setDisplayName>0</setDisplayName>\n"
    "<createIndependentDiskChild>1</createIndependentDiskChild>\n"
    "<datVekAbsolute>0</datVekAbsolute>\n"
    "<vekNodeAbsolute>1</vekNodeAbsolute>\n"
    "<hardDiskExecute1Path><![CDATA[/usr/bin/tool-one]]></hardDiskExecute1Path>\n"
    "<hardDiskExecute1LeafNodeOnly>1</hardDiskExecute1LeafNodeOnly>\n"
    "<hardDiskExecute1Name><![CDATA[Tool one]]></hardDiskExecute1Name>\n"
    "<hardDiskExecute2Path><![CDATA[tool-two]]></hardDiskExecute2Path>\n"
    "<hardDiskExecute2LeafNodeOnly>1</hardDiskExecute2LeafNodeOnly>\n"
    "<hardDiskExecute2Name><![CDATA[Tool two]]></hardDiskExecute2Name>\n"
    "<tabIndex>1</tabIndex>\n"
    "<vekList>\n"
    "<vek>\n"
    "<title><![CDATA[Office]]></title>\n"
    "<path><![CDATA[office.vek]]></path>\n"
    "</vek>\n"
    "<vek>\n"
    "<title><![CDATA[Lab]]></title>\n"
    "<path><![CDATA[/srv/trees/lab.vek]]></path>\n"
    "</vek>\n"
    "<vek>\n"
    "<title><![CDATA[Beside]]></title>\n"
    "<path><![CDATA[../trees/beside.vek]]></path>\n"
    "</vek>\n"
    "</vekList>\n"
    "</vekData>\n";

bool ReadText(const std::string& text, SettingsData& data)
{
    // Whitespace condensing is a process-wide TinyXML switch. With it off, a blank inside an
    // element such as "<x> 12</x>" reaches the reader unchanged, which is what the invalid-value
    // rows rely on. It also stays off for every test run after this one.
    TiXmlBase::SetCondenseWhiteSpace(false);
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    EXPECT_FALSE(document.Error()) << text;
    // The result is whether the reader reports the whole document read. A parse error only fails
    // the EXPECT above; the reader is still called.
    return ReadSettingsDocument(document, kExeDir, data);
}

// The text with the line that starts with "<key>" replaced by line ("": removed); an
// element whose children stand on lines of their own goes with them.
std::string WithLine(const std::string& text, const std::string& key, const std::string& line)
{
    // Matches "<key>", then optionally a line break and everything up to the first "</key>", then
    // the rest of that line with its line break. For "windowData" this takes the seven lines
    // through "</windowData>". For "x" the optional part needs a line break straight after "<x>",
    // so only "<x>12</x>" goes. The '>' in the pattern keeps "secondExecute" from matching
    // "<secondExecuteLeafNodeOnly>".
    const std::regex pattern("<" + key + ">(\n[\\s\\S]*?</" + key + ">)?[^\n]*\n");
    // A misspelt key would otherwise leave the text unchanged and the row would pass for the wrong
    // reason.
    EXPECT_TRUE(std::regex_search(text, pattern)) << key;
    // The match takes the line's own line break, so a replacement line gets one added back.
    // format_first_only leaves any later match untouched.
    return std::regex_replace(text, pattern, line.empty() ? "" : line + "\n",
                              std::regex_constants::format_first_only);
}

TEST(SettingsFile, WritesTheGoldenText)
{
    EXPECT_EQ(FormatSettingsFile(Sample(), kExeDir), kSampleText);
}

TEST(SettingsFile, WritesEmptyValuesAndAnEmptyTabList)
{
    SettingsData d;
    d.tabIndex = -1;
    const std::string text = FormatSettingsFile(d, kExeDir);
    // An empty string is still written as an empty CDATA section, not left out.
    EXPECT_NE(text.find("<VMwarePlayer><![CDATA[]]></VMwarePlayer>\n"), std::string::npos);
    // A default SettingsData has secondExecuteLeafNodeOnly set, so a default file stores 1 for it.
    EXPECT_NE(text.find("<secondExecuteLeafNodeOnly>1</secondExecuteLeafNodeOnly>\n"), std::string::npos);
    // With no tabs, </vekList> follows <vekList> on the next line.
    EXPECT_NE(text.find("<tabIndex>-1</tabIndex>\n<vekList>\n</vekList>\n</vekData>\n"), std::string::npos);
}

TEST(SettingsFile, ReadsTheGoldenText)
{
    SettingsData read;
    ASSERT_TRUE(ReadText(kSampleText, read));
    SettingsData expected = Sample();
    expected.tabs[0].pathAbsolute = false;
    expected.tabs[2].pathAbsolute = false;
    // Relative paths come back absolute, resolved against kExeDir. "office.vek" becomes
    // /opt/vek/bin/office.vek and "../trees/beside.vek" becomes /opt/vek/trees/beside.vek, as in
    // Sample().
    EXPECT_EQ(Describe(read), Describe(expected));
}

TEST(SettingsFile, RoundTripsThroughTheFileAndXmllintAcceptsIt)
{
    TempDir dir;
    // Each byte of the temporary path is widened to one wchar_t.
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    SettingsData written = Sample();
    // The text has leading and trailing blanks, the markup characters "<&>", quotes and a "]]>". A
    // "]]>" cannot stand inside one CDATA section, so the writer must still produce XML that
    // xmllint accepts and that reads back to this exact text.
    written.vmwareOption.VMwarePlayer = L"  /opt/player with <&> and ]]> and \"quotes\"  ";
    written.vmwareOption.secondExecuteName = L"two\r\nlines";
    written.hardDiskExecuteOption.hardDiskExecute1Name = L"\x65E5\x672C \xD83D\xDE00";  // a pair above U+FFFF
    written.tabs = {{L"Here", exeDir + L"here.vek", false},
                    {L"Abs ]]>", exeDir + L"sub/abs.vek", true},
                    {L"Up", exeDir.substr(0, exeDir.rfind(L'/', exeDir.size() - 2) + 1) + L"up.vek", false}};
    ASSERT_TRUE(SaveSettingsFile(exeDir, written));
    const std::string path = dir.File("vek.dat");
    // xmllint with --noout only checks well-formedness; exit status 0 means the file parsed.
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(path)), 0);
    const std::string text = ReadFileText(path);
    EXPECT_NE(text.find("<path><![CDATA[here.vek]]></path>"), std::string::npos);
    EXPECT_NE(text.find("<path><![CDATA[../up.vek]]></path>"), std::string::npos);
    // No carriage return reaches the file: the CR LF in secondExecuteName is stored as LF alone.
    EXPECT_EQ(text.find('\r'), std::string::npos);

    SettingsData read;
    ASSERT_TRUE(LoadSettingsFile(exeDir, read));
    written.vmwareOption.secondExecuteName = L"two\nlines";  // stored with LF only
    EXPECT_EQ(Describe(read), Describe(written));
    // The temporary file the save writes beside vek.dat is gone once the save has succeeded.
    EXPECT_FALSE(PathExists(path + "_VEK_TEMP"));
}

// A setting read as the reference "&#xD800;" (a surrogate of its own) is written back as a
// file that loads again with every option and tab; it once ran into the "]]>" after it, so
// that the next start lost everything.
TEST(SettingsFile, ASurrogateReferenceIsWrittenBackAsAFileThatLoads)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    std::string text = kSampleText;
    // Each search string occurs once in kSampleText, so replacing the first occurrence is enough.
    const auto replace = [&text](const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    };
    // Unpaired surrogate references, high and low, stand in both option strings, a tab title and a
    // relative tab path.
    replace("<![CDATA[Workstation]]>", "Work&#xD800;");
    replace("<![CDATA[/usr/bin/vmplayer]]>", "player&#xDC00;");
    replace("<![CDATA[Office]]>", "&#xD800;Office");
    replace("<![CDATA[office.vek]]>", "office&#xD800;.vek");
    const std::string path = dir.File("vek.dat");
    WriteFileText(path, text);
    SettingsData first;
    ASSERT_TRUE(LoadSettingsFile(exeDir, first));
    ASSERT_TRUE(SaveSettingsFile(exeDir, first));
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(path)), 0);
    SettingsData second;
    ASSERT_TRUE(LoadSettingsFile(exeDir, second));
    // The first load and the reload agree, so the U+FFFD checked below is produced at the first
    // load and survives the save unchanged.
    EXPECT_EQ(Describe(second), Describe(first));
    // All three tabs survive, so nothing after the damaged values was lost.
    EXPECT_EQ(second.tabs.size(), 3u);
    EXPECT_EQ(second.vmwareOption.secondExecuteName, L"Work\xFFFD");
    EXPECT_EQ(second.vmwareOption.VMwarePlayer, L"player\xFFFD");
    EXPECT_EQ(second.tabs[0].title, L"\xFFFDOffice");
    // The path with the reference is still relative and is resolved against exeDir.
    EXPECT_EQ(second.tabs[0].path, exeDir + L"office\xFFFD.vek");
}

// A tab path that ends in '/' keeps it through a write and a read, in either form.
TEST(SettingsFile, TabPathsKeepATrailingSlash)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    const std::wstring above = exeDir.substr(0, exeDir.rfind(L'/', exeDir.size() - 2) + 1);
    const std::vector<std::wstring> paths = {
        exeDir + L"trees/", exeDir + L"trees", exeDir, exeDir.substr(0, exeDir.size() - 1),
        above, above + L"other/", above + L"other", L"/", L"/srv/trees/", L"/srv/trees"};
    SettingsData written;
    for (const std::wstring& path : paths) {
        written.tabs.push_back({L"relative", path, false});
        // Every path is stored both with and without pathAbsolute, so both written forms are
        // covered.
        written.tabs.push_back({L"absolute", path, true});
    }
    ASSERT_TRUE(SaveSettingsFile(exeDir, written));
    SettingsData read;
    ASSERT_TRUE(LoadSettingsFile(exeDir, read));
    // Describe shows each path as it is, so a trailing slash gained or lost shows as a difference.
    EXPECT_EQ(Describe(read), Describe(written));
}

// Rows of the file's table: one element missing or not valid, and what the reader makes of it.
struct MissingCase {
    const char* name;
    const char* key;      // the line "<key>..." that is changed
    const char* line;     // its replacement; "" removes it
    bool whole;           // whether the read still reports the whole file read
    std::function<void(SettingsData&)> expect;  // applied to the sample to give the result
};

// The reader's target before reading: string options hold stale text (a missing string
// becomes empty, it does not keep the old value) and the window a geometry of its own.
SettingsData Target()
{
    SettingsData d;
    // The first row of the table expects exactly this geometry, so a missing windowData leaves the
    // window untouched. A bad child of windowData instead gives the WindowData() defaults.
    d.window = {7, 8, 9, 10, 2};
    d.vmwareOption.secondExecute = L"stale";
    d.vmwareOption.secondExecuteName = L"stale";
    d.hardDiskExecuteOption.hardDiskExecute1Path = L"stale";
    d.hardDiskExecuteOption.hardDiskExecute1Name = L"stale";
    d.hardDiskExecuteOption.hardDiskExecute2Path = L"stale";
    d.hardDiskExecuteOption.hardDiskExecute2Name = L"stale";
    // One stale tab; it stays only when the reader stops before the tab list.
    d.tabs = {{L"stale", L"/stale.vek", true}};
    return d;
}

TEST(SettingsFile, MissingOrInvalidValuesGiveTheTablesResults)
{
    using D = SettingsData;
    // Any one window field missing, non-numeric, empty or with a blank resets all five fields to
    // their defaults, not just that one.
    auto noWindow = [](D& d) { d.window = WindowData(); };
    // Every row still counts as a whole read. A string that is missing or empty reads as empty,
    // and a flag that is missing, "yes" or "2" takes its missing-value default. "+0" and "+1" are
    // read as the numbers they carry, so those rows expect the sample itself. For tabIndex, "abc",
    // "1.5" and " 2" read as 0, while "-1" is kept.
    const MissingCase cases[] = {
        {"windowData missing", "windowData", "", true, [](D& d) { d.window = {7, 8, 9, 10, 2}; }},
        {"state missing", "state", "", true, noWindow},
        {"width not an int", "width", "<width>abc</width>", true, noWindow},
        {"x with a blank", "x", "<x> 12</x>", true, noWindow},
        {"height empty", "height", "<height></height>", true, noWindow},
        {"secondExecute missing", "secondExecute", "", true, [](D& d) { d.vmwareOption.secondExecute.clear(); }},
        {"secondExecute empty element", "secondExecute", "<secondExecute></secondExecute>", true,
         [](D& d) { d.vmwareOption.secondExecute.clear(); }},
        {"secondExecuteLeafNodeOnly missing", "secondExecuteLeafNodeOnly", "", true,
         [](D& d) { d.vmwareOption.secondExecuteLeafNodeOnly = false; }},
        {"secondExecuteLeafNodeOnly yes", "secondExecuteLeafNodeOnly",
         "<secondExecuteLeafNodeOnly>yes</secondExecuteLeafNodeOnly>", true,
         [](D& d) { d.vmwareOption.secondExecuteLeafNodeOnly = false; }},
        {"secondExecuteName missing", "secondExecuteName", "", true,
         [](D& d) { d.vmwareOption.secondExecuteName.clear(); }},
        {"renameVmxExtension missing", "renameVmxExtension", "", true,
         [](D& d) { d.vmwareOption.renameVmxExtension = false; }},
        {"setDisplayName missing", "setDisplayName", "", true, [](D& d) { d.vmwareOption.setDisplayName = true; }},
        {"setDisplayName yes", "setDisplayName", "<setDisplayName>yes</setDisplayName>", true,
         [](D& d) { d.vmwareOption.setDisplayName = true; }},
        {"setDisplayName +0", "setDisplayName", "<setDisplayName>+0</setDisplayName>", true, [](D&) {}},
        {"createIndependentDiskChild missing", "createIndependentDiskChild", "", true,
         [](D& d) { d.vmwareOption.createIndependentDiskChild = false; }},
        {"datVekAbsolute missing", "datVekAbsolute", "", true, [](D& d) { d.vmwareOption.datVekAbsolute = true; }},
        {"vekNodeAbsolute missing", "vekNodeAbsolute", "", true,
         [](D& d) { d.vmwareOption.vekNodeAbsolute = false; }},
        {"hardDiskExecute1Path missing", "hardDiskExecute1Path", "", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute1Path.clear(); }},
        {"hardDiskExecute1LeafNodeOnly missing", "hardDiskExecute1LeafNodeOnly", "", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute1LeafNodeOnly = false; }},
        {"hardDiskExecute1Name missing", "hardDiskExecute1Name", "", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute1Name.clear(); }},
        {"hardDiskExecute2Path missing", "hardDiskExecute2Path", "", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute2Path.clear(); }},
        {"hardDiskExecute2LeafNodeOnly 2", "hardDiskExecute2LeafNodeOnly",
         "<hardDiskExecute2LeafNodeOnly>2</hardDiskExecute2LeafNodeOnly>", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute2LeafNodeOnly = false; }},
        {"hardDiskExecute2Name missing", "hardDiskExecute2Name", "", true,
         [](D& d) { d.hardDiskExecuteOption.hardDiskExecute2Name.clear(); }},
        {"tabIndex missing", "tabIndex", "", true, [](D& d) { d.tabIndex = 0; }},
        {"tabIndex abc", "tabIndex", "<tabIndex>abc</tabIndex>", true, [](D& d) { d.tabIndex = 0; }},
        {"tabIndex 1.5", "tabIndex", "<tabIndex>1.5</tabIndex>", true, [](D& d) { d.tabIndex = 0; }},
        {"tabIndex with a blank", "tabIndex", "<tabIndex> 2</tabIndex>", true, [](D& d) { d.tabIndex = 0; }},
        {"tabIndex -1", "tabIndex", "<tabIndex>-1</tabIndex>", true, [](D& d) { d.tabIndex = -1; }},
        {"renameVmxExtension +1", "renameVmxExtension", "<renameVmxExtension>+1</renameVmxExtension>", true,
         [](D&) {}},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Target() for each row, so a value the reader fails to overwrite shows up as
        // stale text or the stale geometry.
        SettingsData read = Target();
        EXPECT_EQ(ReadText(WithLine(kSampleText, c.key, c.line), read), c.whole);
        SettingsData expected = Sample();
        expected.tabs[0].pathAbsolute = false;
        expected.tabs[2].pathAbsolute = false;
        // The row's lambda changes only the field or fields its element controls; the rest must
        // match the sample.
        c.expect(expected);
        EXPECT_EQ(Describe(read), Describe(expected));
    }
}

// The steps at which reading stops early, keeping what was read before.
TEST(SettingsFile, StopsWhereTheTableSaysAndKeepsWhatCameBefore)
{
    {
        SCOPED_TRACE("no vekData: nothing changes");
        SettingsData read = Target();
        // A root that is not vekData is refused before anything is assigned.
        EXPECT_FALSE(ReadText("<?xml version=\"1.0\"?>\n<other/>\n", read));
        EXPECT_EQ(Describe(read), Describe(Target()));
    }
    {
        SCOPED_TRACE("no VMwarePlayer: window read, options as they were, tabs as they were");
        SettingsData read = Target();
        // Reading stops at the missing VMwarePlayer. The window, read before it, is taken from the
        // file, while every option, tabIndex and the stale tab keep their earlier values.
        EXPECT_FALSE(ReadText(WithLine(kSampleText, "VMwarePlayer", ""), read));
        SettingsData expected = Target();
        expected.window = Sample().window;
        EXPECT_EQ(Describe(read), Describe(expected));
    }
    {
        SCOPED_TRACE("VMwarePlayer without text counts as missing");
        SettingsData read = Target();
        // An element with no text has no child to read and is treated like a missing one.
        EXPECT_FALSE(ReadText(WithLine(kSampleText, "VMwarePlayer", "<VMwarePlayer></VMwarePlayer>"), read));
        EXPECT_TRUE(read.vmwareOption.secondExecute == L"stale");
    }
    {
        SCOPED_TRACE("no vekList: options read, tabs as they were");
        std::string text = kSampleText;
        // The text is cut just before <vekList> and vekData is closed again, so the document still
        // parses.
        text = text.substr(0, text.find("<vekList>")) + "</vekData>\n";
        SettingsData read = Target();
        EXPECT_FALSE(ReadText(text, read));
        SettingsData expected = Sample();
        expected.tabs = Target().tabs;
        // Everything up to and including tabIndex is read, but the result is false and the stale
        // tab stays.
        EXPECT_EQ(Describe(read), Describe(expected));
    }
}

struct TabListCase {
    const char* name;
    const char* entries;  // what stands between <vekList> and </vekList>
    bool whole;
    std::vector<SettingsTab> tabs;
};

TEST(SettingsFile, ReadsTheTabListAsTheTableSays)
{
    // Plain text without CDATA is read too. "<path></path>" has no text, so reading stops there;
    // earlier entries are kept and the result is false. An empty CDATA path gives kExeDir without
    // its slash. Relative paths are normalised: from /opt/vek/bin/, "../x/./../trees/d.vek" goes
    // to /opt/vek, /opt/vek/x, back to /opt/vek, then to /opt/vek/trees/d.vek. Absolute paths are
    // kept as written. Four ".." steps from /opt/vek/bin/ would rise above the root.
    const TabListCase cases[] = {
        {"empty list", "", true, {}},
        {"relative, absolute and empty paths",
         "<vek><title>A</title><path>a.vek</path></vek>"
         "<vek><title>B</title><path>/abs/./b.vek</path></vek>"
         "<vek><title>C</title><path></path></vek>",
         false,  // an empty path element has no text: missing
         {{L"A", L"/opt/vek/bin/a.vek", false}, {L"B", L"/abs/./b.vek", true}}},
        {"an empty CDATA path resolves to the executable's folder",
         "<vek><title>C</title><path><![CDATA[]]></path></vek>", true, {{L"C", L"/opt/vek/bin", false}}},
        {"relative paths are normalised",
         "<vek><title>D</title><path>../x/./../trees/d.vek</path></vek>", true,
         {{L"D", L"/opt/vek/trees/d.vek", false}}},
        {"a path above the root stops the list",
         "<vek><title>A</title><path>a.vek</path></vek>"
         "<vek><title>E</title><path>../../../../e.vek</path></vek>"
         "<vek><title>F</title><path>f.vek</path></vek>",
         false, {{L"A", L"/opt/vek/bin/a.vek", false}}},
        {"an entry without a title stops the list",
         "<vek><title>A</title><path>a.vek</path></vek><vek><path>g.vek</path></vek>"
         "<vek><title>H</title><path>h.vek</path></vek>",
         false, {{L"A", L"/opt/vek/bin/a.vek", false}}},
        {"elements before the first vek are skipped, any name after it counts",
         "<junk><title>J</title><path>j.vek</path></junk>"
         "<vek><title>A</title><path>a.vek</path></vek>"
         "<other><title>K</title><path>k.vek</path></other>",
         true, {{L"A", L"/opt/vek/bin/a.vek", false}, {L"K", L"/opt/vek/bin/k.vek", false}}},
    };
    for (const TabListCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kSampleText;
        // 10 is the length of "<vekList>\n", so the entries replace everything between that line
        // and </vekList>.
        const std::size_t begin = text.find("<vekList>\n") + 10, end = text.find("</vekList>");
        text = text.substr(0, begin) + c.entries + text.substr(end);
        SettingsData read = Target();
        EXPECT_EQ(ReadText(text, read), c.whole);
        SettingsData expected;
        expected.tabs = c.tabs;
        // The non-tab fields are reset so that Describe compares only the tabs.
        read.window = WindowData();
        read.vmwareOption = VMWARE_OPTION();
        read.hardDiskExecuteOption = HARD_DISK_EXECUTE_OPTION();
        read.tabIndex = 0;
        EXPECT_EQ(Describe(read), Describe(expected));
    }
}

TEST(SettingsFile, FilesThatDoNotLoadChangeNothing)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    SettingsData read = Target();
    EXPECT_FALSE(LoadSettingsFile(exeDir, read));  // no file
    EXPECT_FALSE(LoadSettingsFile(L"", read));     // no executable folder
    // The golden text is longer than 700 bytes, so this file ends inside the document and does not
    // parse.
    WriteFileText(dir.File("vek.dat"), std::string(kSampleText).substr(0, 700));  // cut short
    EXPECT_FALSE(LoadSettingsFile(exeDir, read));
    // None of the three failed loads changed any field.
    EXPECT_EQ(Describe(read), Describe(Target()));
    // With no folder there is nowhere to write vek.dat.
    EXPECT_FALSE(SaveSettingsFile(L"", Sample()));
}

// A settings file whose elements nest 100,000 deep.
std::string DeeplyNested()
{
    std::string deep = "<?xml version=\"1.0\"?>\n<vekData>";
    // Only opening tags are written, so the document is also unfinished. The depth alone is what
    // must be refused.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    return deep;
}

// Hostile or broken files are refused before they reach the XML parser's recursion, and
// the settings keep their defaults.
TEST(SettingsFile, HostileFilesAreRefusedWithoutACrash)
{
    const std::string deep = DeeplyNested();
    const std::string sample = kSampleText;
    const std::pair<const char*, std::string> cases[] = {
        {"100,000 nested elements", deep},
        {"cut short inside a tab title", sample.substr(0, sample.find("Office"))},
        {"invalid UTF-8", std::string(kSampleText).replace(sample.find("Office"), 6, "Off\xFF\xFE" "ce")},
        {"a zero byte", std::string(kSampleText).replace(sample.find("Office"), 1, std::string(1, '\0'))},
    };
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        WriteFileText(dir.File("vek.dat"), c.second);
        SettingsData read = Target();
        // Unlike the partial reads above, these loads assign nothing, not even the window read
        // before the damage.
        EXPECT_FALSE(LoadSettingsFile(exeDir, read));
        EXPECT_EQ(Describe(read), Describe(Target()));
    }
}

// A file in the settings file's place that cannot be read at all holds the user's tabs and
// options all the same: the load says why, and keeping it moves it aside byte for byte under
// a name that says so, a second one beside the first without replacing it. No file, a link to
// nothing and a file read in part are no file to keep.
TEST(SettingsFile, AnUnreadableFileIsMovedAsideWhole)
{
    const std::string deep = DeeplyNested();
    const std::string sample = kSampleText;
    const std::pair<const char*, std::string> cases[] = {
        {"invalid UTF-8", std::string(sample).replace(sample.find("Office"), 6, "Off\xFF\xFE" "ce")},
        {"Latin-1 text", std::string(sample).replace(sample.find("Office"), 6, "B\xFCro")},
        {"a zero byte", std::string(sample).replace(sample.find("Office"), 1, std::string(1, '\0'))},
        {"cut short", sample.substr(0, 700)},
        {"empty", ""},
        {"100,000 nested elements", deep},
        {"no vekData element", "<?xml version=\"1.0\"?>\n<other><tabIndex>1</tabIndex></other>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir dir;
        const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
        // 0 marks that the first kept file's inode is not yet known; the first round records it.
        ino_t first = 0;
        // Two rounds per case: the first keeps the file under ".unreadable", and the second, with
        // a new vek.dat, has to choose "-2" because that name is taken.
        for (const std::string kept : {"vek.dat.unreadable", "vek.dat.unreadable-2"}) {
            WriteFileText(dir.File("vek.dat"), c.second);
            SettingsData read = Target();
            std::string unreadable;
            // The third argument receives a reason, which must be non-empty for each of these
            // files.
            EXPECT_FALSE(LoadSettingsFile(exeDir, read, &unreadable));
            EXPECT_FALSE(unreadable.empty());
            EXPECT_EQ(Describe(read), Describe(Target()));
            std::wstring keptPath;
            ASSERT_TRUE(KeepUnreadableSettingsFile(exeDir, &keptPath));
            EXPECT_EQ(keptPath, exeDir + std::wstring(kept.begin(), kept.end()));
            // The kept file holds exactly the bytes written, including the zero byte and the bytes
            // that are not valid UTF-8.
            EXPECT_EQ(ReadFileText(dir.File(kept)), c.second);
            // The file was moved, not copied, so a later save starts with no vek.dat in its place.
            EXPECT_FALSE(PathExists(dir.File("vek.dat")));
            struct stat info;
            ASSERT_EQ(stat(dir.File("vek.dat.unreadable").c_str(), &info), 0);
            if (first == 0)
                first = info.st_ino;
            // Both rounds find the same inode under ".unreadable", so the second keep did not
            // replace or rewrite it.
            EXPECT_EQ(info.st_ino, first) << "the first kept file is never replaced";
        }
    }
}

TEST(SettingsFile, SomethingNotARegularFileInItsPlaceIsKept)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    // A directory with a file inside it takes the settings file's place.
    ASSERT_EQ(mkdir(dir.File("vek.dat").c_str(), 0700), 0);
    WriteFileText(dir.File("vek.dat/inside"), "kept");
    SettingsData read = Target();
    std::string unreadable;
    EXPECT_FALSE(LoadSettingsFile(exeDir, read, &unreadable));
    EXPECT_NE(unreadable.find("not a regular file"), std::string::npos) << unreadable;
    std::wstring keptPath;
    ASSERT_TRUE(KeepUnreadableSettingsFile(exeDir, &keptPath));
    // The whole directory moves, its contents with it.
    EXPECT_EQ(ReadFileText(dir.File("vek.dat.unreadable/inside")), "kept");
    // With the directory moved aside, the save can create a regular vek.dat.
    EXPECT_TRUE(SaveSettingsFile(exeDir, Sample()));
    EXPECT_EQ(ReadFileText(dir.File("vek.dat")), FormatSettingsFile(Sample(), exeDir));
}

TEST(SettingsFile, NoFileOrAFileReadInPartIsNothingToKeep)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    std::string unreadable = "stale";
    SettingsData read = Target();
    EXPECT_FALSE(LoadSettingsFile(exeDir, read, &unreadable));
    // The reason is cleared even though the load fails, so an empty result always means there is
    // nothing to keep.
    EXPECT_EQ(unreadable, "");
    // A link to a file that does not exist counts as no file as well.
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("vek.dat").c_str()), 0);
    unreadable = "stale";
    EXPECT_FALSE(LoadSettingsFile(exeDir, read, &unreadable));
    EXPECT_EQ(unreadable, "");
    // std::remove takes away the link itself, not its target.
    std::remove(dir.File("vek.dat").c_str());
    const std::string sample = kSampleText;
    const std::string labTitle = "<title><![CDATA[Lab]]></title>\n";
    // Without the Lab title the tab list stops there, so the file parses but is only read in part.
    // That counts as a failure with no reason, because the file is not unreadable.
    WriteFileText(dir.File("vek.dat"),
                  std::string(sample).replace(sample.find(labTitle), labTitle.size(), ""));
    unreadable = "stale";
    EXPECT_FALSE(LoadSettingsFile(exeDir, read, &unreadable));
    EXPECT_EQ(unreadable, "");
    WriteFileText(dir.File("vek.dat"), sample);
    unreadable = "stale";
    EXPECT_TRUE(LoadSettingsFile(exeDir, read, &unreadable));
    EXPECT_EQ(unreadable, "");
    std::wstring keptPath;
    // With no folder there is no file to keep.
    EXPECT_FALSE(KeepUnreadableSettingsFile(L"", &keptPath));
}

TEST(SettingsFile, ASettingsFileThatIsALinkIsWrittenThrough)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    const std::string target = dir.File("kept-elsewhere.dat");
    WriteFileText(target, "old");
    ASSERT_EQ(symlink(target.c_str(), dir.File("vek.dat").c_str()), 0);
    ASSERT_TRUE(SaveSettingsFile(exeDir, Sample()));
    // The save writes into the link's target.
    EXPECT_EQ(ReadFileText(target), FormatSettingsFile(Sample(), exeDir));
    // readlink does not add a terminating zero, so one byte of the zeroed buffer is kept free.
    char link[4096] = {};
    // vek.dat is still a link after the save.
    EXPECT_GT(readlink(dir.File("vek.dat").c_str(), link, sizeof link - 1), 0);
}

// A link to nothing in the settings file's place is not followed: its target (any file the
// user may write) is never made; the settings file takes the link's place.
TEST(SettingsFile, ALinkToNothingInItsPlaceIsReplacedNotFollowed)
{
    TempDir dir;
    const std::wstring exeDir = std::wstring(dir.Path().begin(), dir.Path().end()) + L"/";
    ASSERT_EQ(mkdir(dir.File("ssh").c_str(), 0700), 0);
    // The link points at a file that does not exist in a folder that does, so following it would
    // create that file.
    const std::string target = dir.File("ssh/authorized_keys");
    ASSERT_EQ(symlink(target.c_str(), dir.File("vek.dat").c_str()), 0);
    ASSERT_TRUE(SaveSettingsFile(exeDir, Sample()));
    EXPECT_FALSE(PathExists(target));
    struct stat info;
    // lstat reports on vek.dat itself, not on what a link would point to, so S_ISREG means the
    // link was replaced by a regular file.
    ASSERT_EQ(lstat(dir.File("vek.dat").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFileText(dir.File("vek.dat")), FormatSettingsFile(Sample(), exeDir));
}

TEST(SettingsFile, WriteOnAFullVolumeFailsAndKeepsTheOldFile)
{
    SmallVolume volume;
    // Mounting a small tmpfs needs root, so the test is skipped elsewhere rather than failed.
    if (!volume.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
    const std::wstring exeDir = std::wstring(volume.Path().begin(), volume.Path().end()) + L"/";
    SettingsData old;
    old.tabs = {{L"Old", exeDir + L"old.vek", false}};
    // A first save succeeds while space is left and gives the old file the failed save must not
    // touch.
    ASSERT_TRUE(SaveSettingsFile(exeDir, old));
    const std::string before = ReadFileText(volume.File("vek.dat"));
    ASSERT_TRUE(volume.Fill());
    EXPECT_FALSE(SaveSettingsFile(exeDir, Sample()));
    // The old file is unchanged byte for byte.
    EXPECT_EQ(ReadFileText(volume.File("vek.dat")), before);
    // The temporary file of the failed save is removed as well.
    EXPECT_FALSE(PathExists(volume.File("vek.dat_VEK_TEMP")));
    SettingsData read;
    ASSERT_TRUE(LoadSettingsFile(exeDir, read));
    // The old settings still load in full after the failed save.
    EXPECT_EQ(Describe(read), Describe(old));
}

}  // namespace
