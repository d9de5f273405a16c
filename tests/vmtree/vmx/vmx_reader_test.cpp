// The .vmx reader: line grammar, disk slots in bus order, exclusions, escapes, the state and
// nvram values, and the parent-disk queries judged against disks made by qemu-img.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"
#include "tests/support/vmx_fixture.h"
#include "vmtree/vmx/vek_suffix.h"
#include "vmtree/vmx/vmx_disk_query.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_grammar.h"
#include "vmtree/vmx/vmx_reader.h"
#include "vmtree/vmx/vmx_rewriter.h"
#include "vmtree/vmx/vmx_value.h"

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

// Wraps the text in an in-memory stream so grammar and slot cases need no file on disk; the
// outputs come in by pointer so callers can prime them with sentinel values and check afterwards
// whether a refused read left them alone.
bool ReadDisks(const std::string& text, Names* disks, std::wstring* displayName,
               bool includeIndependent = false)
{
    std::istringstream in(text);
    return ReadVmxDisks(in, *disks, *displayName, includeIndependent);
}

// Each case is a single line with its LF appended: blank lines, comments, a key with an empty
// value and a quoted value followed by a comment pass, while an unquoted value holding a space, a
// stray quote, a missing key, a missing '=' or an unterminated quote fail.
TEST(VmxGrammar, EachLineIsJudgedAlone)
{
    struct Case { const char* line; bool valid; };
    const Case cases[] = {
        {"", true},
        {" \t ", true},
        {"# only a comment", true},
        {".encoding = \"UTF-8\"", true},
        {"numvcpus = 2", true},
        {"empty.value =", true},
        {"scsi0:0.fileName = \"a b.vmdk\"  # note", true},
        {"\tkey\t=\t\"v\"\t", true},
        {"key = a b", false},
        {"key = \"a\"b\"", false},
        {"= \"v\"", false},
        {"key", false},
        {"key = \"unterminated", false},
    };
    for (const Case& c : cases) {
        Names disks = {L"before"};
        std::wstring name = L"kept";
        // Only the verdict is checked here; the sentinel outputs are checked in the blank-run and
        // bad-line tests below.
        EXPECT_EQ(ReadDisks(std::string(c.line) + "\n", &disks, &name), c.valid) << c.line;
    }
}

// Lines of 100,000 units: the matcher must neither give up (it throws when a match grows too
// complex) nor take quadratic time.
TEST(VmxGrammar, LongLines)
{
    // Runs of 100,000 characters, far beyond what a hand-written .vmx holds, so a matcher that
    // backtracks per character would show up as a timeout or an exception.
    const std::string run(100000, 'a'), blanks(100000, ' ');
    struct Case { std::string line; bool valid; };
    const Case cases[] = {
        {run, false},
        {run + " = \"v\"", true},
        {"k" + blanks + "= \"" + run + "\" # " + run, true},
        {blanks, true},
        {blanks + "x", false},
        {"scsi0:0.fileName = \"" + run + ".vmdk\"", true},
    };
    for (const Case& c : cases) {
        Names disks;
        std::wstring name;
        EXPECT_EQ(ReadDisks(c.line + "\n", &disks, &name), c.valid) << c.line.substr(0, 20);
        // The rewrite gets the same line whether or not it is valid; its result is not checked,
        // only that it returns instead of throwing.
        std::istringstream in(c.line + "\n");
        std::ostringstream out;
        // Empty rename lists: nothing is to be changed, so the call exercises only the matching of
        // each line.
        EXPECT_NO_THROW(RewriteVmxStream(in, {}, out, {}, L"", L"", false, L"", false, nullptr,
                                         nullptr));
    }
}

// Runs of blanks around an empty value, up to the longest line a .vmx may hold: a few thousand
// blanks made the matcher give up (an exception that ended the program). The reader refuses
// the lines that break the grammar; the rewriters keep every one of them byte for byte.
TEST(VmxGrammar, LongBlankRunsNeitherThrowNorChangeTheVerdict)
{
    // Every case below is exactly this long, the longest line a .vmx may hold.
    const size_t longest = VMX_MAX_LINE_BYTES;
    // prefix, blanks (or blanks and tabs) up to the given length, suffix
    auto fill = [](const std::string& prefix, size_t length, const std::string& suffix,
                   bool tabs = false) {
        // The blank run fills whatever the prefix and suffix leave, so the result is always
        // exactly length bytes; for example fill("displayName =", 2200, "!") is 13 bytes of
        // prefix, 2186 blanks and "!". length must be at least the prefix and suffix together.
        std::string run(length - prefix.size() - suffix.size(), ' ');
        // With tabs, every odd position becomes a tab, so the run alternates space and tab and
        // starts with a space.
        for (size_t i = 1; tabs && i < run.size(); i += 2)
            run[i] = '\t';
        return prefix + run + suffix;
    };
    struct Case { std::string line; bool valid; };
    // Text other than a comment after the blanks, such as "!", breaks the grammar; blanks followed
    // by nothing or by "# comment" leave an empty value and are valid, and the split case puts the
    // blanks on both sides of the '='.
    const Case cases[] = {
        {fill("displayName =", longest, "!"), false},
        {fill("displayName =", 2200, "!"), false},
        {fill("displayName =", longest, "!", true), false},
        {fill("displayName", longest, "= !"), false},
        {fill("displayName", longest / 2, "=") + fill("", longest / 2, "!"), false},
        {fill("displayName =", longest, "!# comment"), false},
        {fill("displayName =", longest, "# comment"), true},
        {fill("displayName = \"x\"", longest, "!"), false},
        {fill("displayName = \"x\"", longest, "# comment"), true},
        {fill("scsi0:0.fileName =", longest, "!"), false},
        {fill("scsi0:0.fileName =", longest, "\"a.vmdk\""), true},
        {fill("numvcpus = 2", longest, "!"), false},
        {fill("numvcpus =", longest, ""), true},
        {fill("", longest, ""), true},
        {fill("", longest, "", true), true},
        {fill("", longest, "!"), false},
        {fill("", longest, "#"), true},
    };
    TempDir dir;
    const std::string path = dir.File("m.vmx");
    // Widens byte by byte rather than decoding UTF-8.
    const std::wstring widePath(path.begin(), path.end());
    for (const Case& c : cases) {
        const std::string text = c.line + "\n";
        // A label of the first 16 characters and the length, since the full line is too long to
        // print in a failure message.
        const std::string name = c.line.substr(0, 16) + "... " + std::to_string(c.line.size());
        Names disks = {L"before"};
        std::wstring displayName = L"kept";
        EXPECT_EQ(ReadDisks(text, &disks, &displayName), c.valid) << name;
        WriteFileText(path, text);
        // The file reader is held to the same verdict as the stream reader for the same bytes.
        EXPECT_EQ(ReadVmxDisksFromFile(widePath, disks, displayName, false), c.valid) << name;
        // A refused line must leave both outputs as they were primed, not half-filled.
        if (!c.valid) {
            EXPECT_EQ(disks, Names{L"before"}) << name;
            EXPECT_EQ(displayName, L"kept") << name;
        }
        std::wstring state, nvram;
        // The state and nvram reader does not check the grammar, so it returns true for valid and
        // invalid lines alike (see the StateAndNvram cases).
        EXPECT_TRUE(ReadVmxStateAndNvram(widePath, state, nvram)) << name;

        std::istringstream in(text);
        std::ostringstream out;
        const Names same = {L"a.vmdk"};   // renamed to itself: no byte may change
        // None of these lines carries a fileName, a state or an nvram key, so the new state "s"
        // and nvram "n" have nowhere to go and the output must equal the input even for lines the
        // reader refuses.
        EXPECT_TRUE(RewriteVmxStream(in, same, out, same, L"s", L"n", false, L"", false, nullptr,
                                     nullptr)) << name;
        EXPECT_EQ(out.str(), text) << name;
        // The stored line keeps its LF; the in-memory rewrite must hand it back unchanged as well.
        Lines stored = {text};
        EXPECT_TRUE(RewriteVmxLines(stored, same, same, L"n", false)) << name;
        EXPECT_EQ(stored, Lines{text}) << name;
    }
}

// The last line of defence: a match that passes the matcher's complexity bound fails the work
// like a line that breaks the grammar, instead of throwing out of it.
TEST(VmxGrammar, AMatcherThatGivesUpFailsTheWork)
{
    // Three runs that take the same blanks: cubic, so the bound is passed soon.
    const boost::wregex ambiguous(L"^[ \\t]*[ \\t]*[ \\t]*x$");
    // 1000 blanks and a '!' never match the final 'x', so the engine tries every way to share the
    // blanks among the three runs, roughly 1000³/6, about 167 million, before it could fail, which
    // passes the complexity bound and makes it throw.
    const std::wstring line = std::wstring(1000, L' ') + L"!";
    // Stays false only if the body is left by the exception, proving the wrapper caught it rather
    // than the match returning.
    bool reached = false;
    EXPECT_FALSE(VmxFalseOnMatcherError([&] {
        boost::regex_match(line, ambiguous);
        reached = true;
        return true;
    }));
    EXPECT_FALSE(reached);
    // A body that returns normally has its result passed through.
    EXPECT_TRUE(VmxFalseOnMatcherError([] { return true; }));
}

TEST(VmxGrammar, OneBadLineFailsTheWholeFileAndLeavesTheOutputs)
{
    const Lines good = RealisticVmxLines();
    // Inserts before the first line, in the middle and after the last line, so a bad line is
    // caught wherever it sits.
    for (size_t at : {size_t(0), good.size() / 2, good.size()}) {
        Lines lines = good;
        lines.insert(lines.begin() + at, "annotation = two words");
        Names disks = {L"old.vmdk"};
        std::wstring name = L"old title";
        // The valid lines around the bad one must not leak into the outputs either.
        EXPECT_FALSE(ReadDisks(JoinLines(lines, false), &disks, &name)) << at;
        EXPECT_EQ(disks, Names{L"old.vmdk"});
        EXPECT_EQ(name, L"old title");
    }
}

TEST(VmxReader, RealisticMachineInLfAndCrLf)
{
    // Both line endings, each with and without independent disks.
    for (bool crlf : {false, true}) {
        for (bool independent : {false, true}) {
            // The sentinel must be gone afterwards, showing the list is rebuilt rather than
            // appended to.
            Names disks = {L"discarded"};
            std::wstring name;
            ASSERT_TRUE(ReadDisks(JoinLines(RealisticVmxLines(), crlf), &disks, &name, independent));
            EXPECT_EQ(disks, independent ? RealisticVmx::DisksWithIndependent() : RealisticVmx::Disks());
            EXPECT_EQ(name, RealisticVmx::DisplayName());
        }
    }
}

TEST(VmxReader, SlotsAndExclusions)
{
    struct Case { const char* name; Lines lines; bool independent; Names disks; };
    // Slots sort by bus (ide, scsi, sata), then controller, then unit; a deviceType must match a
    // known hard-disk type exactly, so "Disk" drops the disk; present = false on a controller
    // drops all its units; unit 12 is outside the slots read; and a fileName with an invalid
    // escape is kept as written.
    const Case cases[] = {
        {"bus order ide, scsi, sata",
         {"sata0:0.fileName = \"t.vmdk\"", "scsi0:0.fileName = \"s.vmdk\"", "ide0:0.fileName = \"i.vmdk\""},
         false, {L"i.vmdk", L"s.vmdk", L"t.vmdk"}},
        {"controller then unit",
         {"scsi1:0.fileName = \"c.vmdk\"", "scsi0:1.fileName = \"b.vmdk\"", "scsi0:0.fileName = \"a.vmdk\""},
         false, {L"a.vmdk", L"b.vmdk", L"c.vmdk"}},
        {"keys in any case", {"SCSI0:0.FILENAME = \"a.vmdk\""}, false, {L"a.vmdk"}},
        {"device type compared exactly",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:0.deviceType = \"Disk\""}, false, {}},
        {"cdrom image skipped",
         {"ide1:0.fileName = \"x.iso\"", "ide1:0.deviceType = \"cdrom-image\""}, false, {}},
        {"known hard-disk types",
         {"ide0:0.fileName = \"a.vmdk\"", "ide0:0.deviceType = \"ata-hardDisk\"",
          "ide0:1.fileName = \"b.vmdk\"", "ide0:1.deviceType = \"disk\"",
          "scsi0:0.fileName = \"c.vmdk\"", "scsi0:0.deviceType = \"vmdk\""},
         false, {L"a.vmdk", L"b.vmdk", L"c.vmdk"}},
        {"controller switched off",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:1.fileName = \"b.vmdk\"",
          "scsi1:0.fileName = \"c.vmdk\"", "scsi0.present = \"false\""},
         false, {L"c.vmdk"}},
        {"unit switched off",
         {"ide1:0.fileName = \"a.vmdk\"", "ide1:1.fileName = \"b.vmdk\"", "ide1:0.present = \"FALSE\""},
         false, {L"b.vmdk"}},
        {"present TRUE removes nothing",
         {"sata0:0.fileName = \"a.vmdk\"", "sata0:0.present = \"TRUE\"", "sata0.present = \"TRUE\""},
         false, {L"a.vmdk"}},
        {"independent left out",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:0.mode = \"independent-persistent\""}, false, {}},
        {"independent taken when asked",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:0.mode = \"independent-nonpersistent\""},
         true, {L"a.vmdk"}},
        {"persistent mode keeps the disk",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:0.mode = \"persistent\""}, false, {L"a.vmdk"}},
        {"unit 12 is no slot", {"scsi0:12.fileName = \"a.vmdk\""}, false, {}},
        {"later fileName wins",
         {"scsi0:0.fileName = \"a.vmdk\"", "scsi0:0.fileName = \"b.vmdk\""}, false, {L"b.vmdk"}},
        {"escapes decoded", {"scsi0:0.fileName = \"a|7Cb|22c.vmdk\""}, false, {L"a|b\"c.vmdk"}},
        {"invalid escape listed as written", {"scsi0:0.fileName = \"a|7cb.vmdk\""}, false, {L"a|7cb.vmdk"}},
        {"state and nvram are no disks",
         {"checkpoint.vmState = \"x.vmss\"", "nvram = \"x.nvram\""}, false, {}},
    };
    for (const Case& c : cases) {
        Names disks = {L"discarded"};
        std::wstring name;
        // Each case is joined with LF; the CR LF path is covered by the realistic machine.
        ASSERT_TRUE(ReadDisks(JoinLines(c.lines, false), &disks, &name, c.independent)) << c.name;
        EXPECT_EQ(disks, c.disks) << c.name;
    }
}

TEST(VmxReader, DisplayName)
{
    struct Case { const char* name; Lines lines; std::wstring expected; };
    const Case cases[] = {
        {"decoded", {"displayName = \"a|7Cb\""}, L"a|b"},
        {"the last line wins", {"displayName = \"first\"", "displayName = \"second\""}, L"second"},
        {"invalid escape gives empty", {"displayName = \"a|7\""}, L""},
        {"no line keeps the value", {"memsize = \"1024\""}, L"previous"},
    };
    for (const Case& c : cases) {
        Names disks;
        // Kept when the file has no displayName line; an invalid escape, unlike in a disk name,
        // replaces it with an empty string.
        std::wstring name = L"previous";
        // Joined with CR LF, so the CR must not end up in the decoded name.
        ASSERT_TRUE(ReadDisks(JoinLines(c.lines, true), &disks, &name)) << c.name;
        EXPECT_EQ(name, c.expected) << c.name;
    }
}

// An escape is '|' followed by two upper-case hex digits; lower-case, short or non-hex escapes
// fail and leave the output untouched.
TEST(VmxValue, EscapesDecodeAndEncode)
{
    struct Case { std::wstring in; bool valid; std::wstring out; };
    const Case cases[] = {
        {L"a|7Cb", true, L"a|b"},
        {L"x|22y", true, L"x\"y"},
        {L"|23|00|FF", true, std::wstring(L"#\0\xFF", 3)},
        {L"plain", true, L"plain"},
        {L"a|7cb", false, L"unchanged"},
        {L"a|7", false, L"unchanged"},
        {L"a|", false, L"unchanged"},
        {L"|G0", false, L"unchanged"},
    };
    for (const Case& c : cases) {
        std::wstring out = L"unchanged";
        EXPECT_EQ(DecodeVmxValue(c.in, out), c.valid) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    // The output may be the very string being decoded.
    std::wstring same = L"a|7Cb";
    EXPECT_TRUE(DecodeVmxValue(same, same));
    EXPECT_EQ(same, L"a|b");
    // Both '|' and '#' are encoded, since a bare '#' would start a comment.
    EXPECT_EQ(EncodeVmxValue(L"a|#"), L"a|7C|23");
    EXPECT_EQ(EncodeVmxValue(L"say \"hi\""), L"say |22hi|22");
    std::wstring round;
    // The input already contains the text "|7C"; encoding must escape its '|' so the decode gives
    // back the literal text, not a single '|'.
    ASSERT_TRUE(DecodeVmxValue(EncodeVmxValue(L"|\"#x|7C"), round));
    EXPECT_EQ(round, L"|\"#x|7C");
}

// Unlike displayName, where the last line wins, here the first line of each key wins; an invalid
// escape fails the read and leaves both outputs primed, while the line grammar is not checked at
// all.
TEST(VmxReader, StateAndNvram)
{
    TempDir dir;
    struct Case { const char* name; Lines lines; bool ok; const wchar_t* state; const wchar_t* nvram; };
    const Case cases[] = {
        {"realistic machine", RealisticVmxLines(), true, RealisticVmx::State(), RealisticVmx::Nvram()},
        {"first state line wins",
         {"checkpoint.vmState = \"first.vmss\"", "checkpoint.vmState = \"second.vmss\"",
          "nvram = \"a.nvram\"", "nvram = \"b.nvram\""},
         true, L"first.vmss", L"a.nvram"},
        {"neither key", {"memsize = \"1024\""}, true, L"", L""},
        {"escapes decoded", {"checkpoint.vmState = \"a|22b.vmss\""}, true, L"a\"b.vmss", L""},
        {"invalid escape in state", {"checkpoint.vmState = \"a|7.vmss\""}, false, L"s", L"n"},
        {"invalid escape in nvram", {"nvram = \"|zz\""}, false, L"s", L"n"},
        {"grammar is not checked", {"key = a b", "nvram = \"x.nvram\""}, true, L"", L"x.nvram"},
        {"later invalid line of a found key is not read",
         {"nvram = \"a.nvram\"", "nvram = \"|zz\""}, true, L"", L"a.nvram"},
    };
    for (const Case& c : cases) {
        for (bool crlf : {false, true}) {
            std::string path = dir.File("m.vmx");
            WriteFileText(path, JoinLines(c.lines, crlf));
            // Primed with "s" and "n" so the failing cases can show that nothing was written.
            std::wstring state = L"s", nvram = L"n";
            EXPECT_EQ(ReadVmxStateAndNvram(std::wstring(path.begin(), path.end()), state, nvram), c.ok)
                << c.name;
            EXPECT_EQ(state, c.state) << c.name;
            EXPECT_EQ(nvram, c.nvram) << c.name;
        }
    }
    std::wstring state = L"s", nvram = L"n";
    // A missing file fails both readers and leaves their outputs as primed.
    EXPECT_FALSE(ReadVmxStateAndNvram(L"/nonexistent/m.vmx", state, nvram));
    EXPECT_EQ(state, L"s");
    Names disks = {L"kept"};
    std::wstring name;
    EXPECT_FALSE(ReadVmxDisksFromFile(L"/nonexistent/m.vmx", disks, name, false));
    EXPECT_EQ(disks, Names{L"kept"});
}

TEST(VmxReader, DisksFromFile)
{
    TempDir dir;
    std::string path = dir.File("machine.vmx");
    WriteFileText(path, JoinLines(RealisticVmxLines(), true));
    Names disks;
    std::wstring name;
    ASSERT_TRUE(ReadVmxDisksFromFile(std::wstring(path.begin(), path.end()), disks, name, false));
    EXPECT_EQ(disks, RealisticVmx::Disks());
}

// Widens byte by byte, like widePath above.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A child disk made by qemu-img in folder with the given backing hint. qemu writes geometry and
// adapter lines into child descriptors, which a child may not carry; they are turned into
// comments in place (same length), and qemu must still follow the chain.
void MakeQemuChild(const std::string& folder, const std::string& hint, const std::string& name)
{
    // Runs from inside the folder so a relative hint is taken relative to the child; -F names the
    // backing format.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(folder) + " && qemu-img create -q -f vmdk -b " +
                         ShellQuote(hint) + " -F vmdk " + ShellQuote(name)), 0);
    const std::string path = folder + "/" + name;
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    // Each key is looked for only at the start of a line; writing '#' over its first character
    // turns the line into a comment without changing the file's length or any later offset.
    for (const char* key : {"\nddb.geometry.", "\nddb.adapterType"}) {
        // The search restarts one past the last hit so every occurrence is turned, not just the
        // first.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
            bytes[at + 1] = '#';
    }
    WriteFileBytes(path, bytes);
    std::string info;
    // qemu-img must still read the edited descriptor and report the hint, proving the edit left
    // the chain intact.
    ASSERT_EQ(RunCommand("qemu-img info --backing-chain " + ShellQuote(path), &info), 0) << info;
    ASSERT_NE(info.find(hint), std::string::npos) << info;
}

TEST(VmxDiskQuery, ParentsOfDisksMadeByQemu)
{
    if (!HaveTool("qemu-img"))
        GTEST_SKIP() << "qemu-img missing";
    TempDir dir;
    // Two sibling folders, so the relative hint "../a/base.vmdk" has to climb out of the child's
    // folder.
    RunCommand("mkdir -p " + ShellQuote(dir.File("vm/a")) + " " + ShellQuote(dir.File("vm/b")));
    const std::string base = dir.File("vm/a/base.vmdk");
    ASSERT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(base) + " 1M"), 0);
    // A relative hint (qemu records the backing path as given) and an absolute one.
    MakeQemuChild(dir.File("vm/b"), "../a/base.vmdk", "child.vmdk");
    MakeQemuChild(dir.File("vm/b"), base, "grandchild.vmdk");

    std::wstring parent = L"unchanged";
    // A disk without a parent returns 1 and leaves the output alone.
    EXPECT_EQ(GetParentDiskPath(Wide(base), parent), 1);
    EXPECT_EQ(parent, L"unchanged");
    // The relative hint comes back as the same absolute path the absolute hint gives.
    EXPECT_EQ(GetParentDiskPath(Wide(dir.File("vm/b/child.vmdk")), parent), 0);
    EXPECT_EQ(parent, Wide(base));
    // Cleared so the next check proves the value was written again.
    parent.clear();
    EXPECT_EQ(GetParentDiskPath(Wide(dir.File("vm/b/grandchild.vmdk")), parent), 0);
    EXPECT_EQ(parent, Wide(base));
    // A path with a dot-dot inside is normalised too.
    EXPECT_EQ(GetParentDiskPath(Wide(dir.File("vm/a/../b/child.vmdk")), parent), 0);
    EXPECT_EQ(parent, Wide(base));

    // Primed with 7 so each check shows whether the call wrote it: 0 for the base, 1 for the
    // child, untouched for a missing file.
    u32 hasParent = 7;
    EXPECT_TRUE(IsChildDisk(Wide(base), &hasParent));
    EXPECT_EQ(hasParent, 0u);
    EXPECT_TRUE(IsChildDisk(Wide(dir.File("vm/b/child.vmdk")), &hasParent));
    EXPECT_EQ(hasParent, 1u);
    hasParent = 7;
    EXPECT_FALSE(IsChildDisk(Wide(dir.File("vm/none.vmdk")), &hasParent));
    EXPECT_EQ(hasParent, 7u);
    parent = L"unchanged";
    // A missing disk returns -1 and leaves the output alone.
    EXPECT_EQ(GetParentDiskPath(Wide(dir.File("vm/none.vmdk")), parent), -1);
    EXPECT_EQ(parent, L"unchanged");
}

// Drive-letter paths in either slash form, a doubled slash and a '|' are refused with -1; spaces
// are allowed, and the parent need not exist, since only the child descriptor is written.
TEST(VmxDiskQuery, HintsThatAreNoPaths)
{
    TempDir dir;
    struct Case { const char* hint; int result; };
    const Case cases[] = {
        {"C:\\\\vm\\\\base.vmdk", -1},
        {"C:/vm/base.vmdk", -1},
        {"a//base.vmdk", -1},
        {"base|x.vmdk", -1},
        {"sub dir/base disk.vmdk", 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("child.vmdk");
        // A minimal sparse-child descriptor whose only varying part is the parentFileNameHint
        // line; the same file is overwritten for each case.
        WriteFileText(path,
                      "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=87654321\n"
                      "createType=\"monolithicSparse\"\nparentFileNameHint=\"" +
                          std::string(c.hint) + "\"\n\n# Extent description\n"
                          "RW 2048 SPARSE \"child-s001.vmdk\"\n");
        std::wstring parent = L"unchanged";
        EXPECT_EQ(GetParentDiskPath(Wide(path), parent), c.result) << c.hint;
        if (c.result == 0)
            EXPECT_EQ(parent, Wide(dir.File("sub dir/base disk.vmdk")));
        else
            EXPECT_EQ(parent, L"unchanged");
    }
}

// The suffix is "_vek" in any case, four characters, and StripLast4 removes exactly four
// characters, so stripping "_VEK" alone leaves an empty string.
TEST(VekSuffix, EndsWithAndStrip)
{
    struct Case { const wchar_t* name; bool ends; };
    const Case cases[] = {
        {L"x.vmx_vek", true}, {L"x.vmx_VEK", true}, {L"_VEK", true}, {L"_vEk", true},
        {L"VEK", false}, {L"x.vmx", false}, {L"", false}, {L"x_VEKx", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndsWithVekSuffix(c.name), c.ends) << c.name;
    EXPECT_EQ(StripLast4(L"x.vmx_VEK"), L"x.vmx");
    EXPECT_EQ(StripLast4(L"_VEK"), L"");
}

// A FIFO, device or folder under a .vmx's or a disk descriptor's name fails at once: no
// reader waits for a writer or reads without end, and no rewrite writes anything.
TEST(VmxReader, FilesThatAreNoRegularFilesFailAtOnce)
{
    TempDir dir;
    // A reader that opened a FIFO would block waiting for a writer, so the whole loop runs under a
    // watchdog instead of hanging the suite.
    ExpectFinishesWithin(20, [&] {
        for (const std::string& path : MakeNotRegularFiles(dir)) {
            std::wstring state, nvram, name;
            Names disks;
            u32 hasParent = 2;
            EXPECT_FALSE(ReadVmxStateAndNvram(Wide(path), state, nvram)) << path;
            EXPECT_FALSE(ReadVmxDisksFromFile(Wide(path), disks, name, false)) << path;
            EXPECT_FALSE(RewriteVmxFile(Wide(path), {}, Wide(dir.File("out.vmx")), {}, L"", L"",
                                        false, L"", false, nullptr, nullptr))
                << path;
            // The rewrite must fail before creating its output, not leave an empty or partial
            // file.
            EXPECT_FALSE(PathExists(dir.File("out.vmx"))) << path;
            EXPECT_FALSE(IsChildDisk(Wide(path), &hasParent)) << path;
        }
    });
}

}  // namespace
