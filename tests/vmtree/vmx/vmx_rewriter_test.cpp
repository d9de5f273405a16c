// The .vmx rewriters: only the quoted values that change differ, lines that do not change keep
// their bytes, disks outside the slot grammar fail the rewrite, and a failed or refused
// rewrite leaves every file as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/support/vmx_fixture.h"
#include "vmtree/vmx/vmx_rewriter.h"

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

Lines SplitAtLf(const std::string& text)
{
    Lines lines;
    std::string::size_type start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "every line must end in LF";
    return lines;
}

struct Rewrite {
    Names oldDisks = {L"a.vmdk"};
    Names newDisks = {L"a_VEK.vmdk"};
    std::wstring state = L"new.vmss";
    std::wstring nvram = L"new.nvram";
    bool setDisplayName = false;
    std::wstring title = L"Child";
    bool independent = false;
    int hwVersion = -5;
    std::vector<int> adapters;

    bool Run(const std::string& input, std::string* output)
    {
        std::istringstream in(input);
        std::ostringstream out;
        adapters.assign(oldDisks.size(), -9);
        bool ok = RewriteVmxStream(in, oldDisks, out, newDisks, state, nvram, setDisplayName,
                                   title, independent, &hwVersion, &adapters);
        *output = out.str();
        return ok;
    }
};

const Names kNewRealistic = {L"Boot disk_VEK1.vmdk", L"Windows 10 x64_VEK1.vmdk",
                             L"Scratch #1.vmdk"};

// A 40-line machine in CR LF: after the rewrite only the quoted values of the state, nvram and
// disk lines differ, and every line ends in LF.
TEST(VmxRewriter, RealisticMachineChangesOnlyInsideTheQuotes)
{
    const Lines original = RealisticVmxLines();
    ASSERT_EQ(original.size(), 40u);
    const std::map<size_t, std::string> changed = {
        {7, "child |231.nvram"}, {8, "child.vmss"}, {11, "Scratch |231.vmdk"},
        {15, "Windows 10 x64_VEK1.vmdk"}, {25, "Boot disk_VEK1.vmdk"}};
    for (bool crlf : {true, false}) {
        TempDir dir;
        const std::string source = dir.File("parent.vmx"), destination = dir.File("child.vmx");
        WriteFileText(source, JoinLines(original, crlf));
        ASSERT_TRUE(RewriteVmxFile(Wide(source), RealisticVmx::Disks(), Wide(destination),
                                   kNewRealistic, L"child.vmss", L"child #1.nvram", false, L"",
                                   false, nullptr, nullptr));
        EXPECT_EQ(ReadFileText(source), JoinLines(original, crlf));
        const Lines rewritten = SplitAtLf(ReadFileText(destination));
        ASSERT_EQ(rewritten.size(), original.size());
        for (size_t i = 0; i < original.size(); ++i) {
            auto found = changed.find(i);
            if (found == changed.end()) {
                EXPECT_EQ(rewritten[i], original[i]) << "line " << i;
                continue;
            }
            const std::string& before = original[i];
            const std::string& after = rewritten[i];
            const size_t open = before.find('"'), close = before.rfind('"');
            EXPECT_EQ(after.substr(0, open + 1), before.substr(0, open + 1)) << "line " << i;
            EXPECT_EQ(after.substr(after.size() - (before.size() - close)), before.substr(close))
                << "line " << i;
            EXPECT_EQ(after.substr(open + 1, after.size() - (before.size() - close) - open - 1),
                      found->second) << "line " << i;
        }
    }
}

TEST(VmxRewriter, DisplayNameAndIndependentDisks)
{
    Rewrite r;
    r.oldDisks = RealisticVmx::DisksWithIndependent();
    r.newDisks = {L"1.vmdk", L"2.vmdk", L"3.vmdk", L"4.vmdk"};
    r.setDisplayName = true;
    r.title = L"Child \"2\" | #x";
    r.independent = true;
    std::string out;
    ASSERT_TRUE(r.Run(JoinLines(RealisticVmxLines(), true), &out));
    EXPECT_NE(out.find("\ndisplayName = \"Child |222|22 |7C |23x\"\n"), std::string::npos);
    EXPECT_NE(out.find("\nscsi0:1.fileName = \"3.vmdk\"\n"), std::string::npos);
    EXPECT_NE(out.find("\nscsi0:2.fileName = \"Old disk.vmdk\"\n"), std::string::npos);
    EXPECT_NE(out.find("\nide1:0.fileName = \"/isos/Win10 x64.iso\"\n"), std::string::npos);
    EXPECT_EQ(r.hwVersion, 6);
    // Boot disk (ide), system and data disk (scsi0 with virtualDev), scratch (sata).
    EXPECT_EQ(r.adapters, (std::vector<int>{0, 2, 2, -1}));

    // Without a displayName line one is appended; with setDisplayName clear nothing changes.
    r = Rewrite();
    r.setDisplayName = true;
    ASSERT_TRUE(r.Run("scsi0:0.fileName = \"a.vmdk\"\r\n", &out));
    EXPECT_EQ(out, "scsi0:0.fileName = \"a_VEK.vmdk\"\ndisplayName = \"Child\"\n");
    r.setDisplayName = false;
    ASSERT_TRUE(r.Run("displayName = \"old\"\nscsi0:0.fileName = \"a.vmdk\"", &out));
    EXPECT_EQ(out, "displayName = \"old\"\nscsi0:0.fileName = \"a_VEK.vmdk\"\n");
}

// Bytes that are not UTF-8 survive on lines that do not change; a line that must change but
// holds such bytes outside its value fails the rewrite rather than being mangled.
TEST(VmxRewriter, LinesThatAreNotUtf8)
{
    const std::string annotation = "annotation = \"caf\xE9 cr\xE8me\"";
    const std::string comment = "# \xFF\xFE stray \xC3";
    Rewrite r;
    std::string out;
    ASSERT_TRUE(r.Run(annotation + "\r\n" + comment + "\nscsi0:0.fileName = \"a.vmdk\"\n", &out));
    EXPECT_EQ(out, annotation + "\n" + comment + "\nscsi0:0.fileName = \"a_VEK.vmdk\"\n");

    EXPECT_FALSE(r.Run("scsi0:0.fileName = \"a.vmdk\" # caf\xE9\n", &out));
    EXPECT_EQ(out, "");
    // A value that is replaced whole may hold them.
    ASSERT_TRUE(r.Run("nvram = \"caf\xC3\xA9.nvram\"\nscsi0:0.fileName = \"a.vmdk\"\n", &out));
    EXPECT_EQ(out, "nvram = \"new.nvram\"\nscsi0:0.fileName = \"a_VEK.vmdk\"\n");
}

TEST(VmxRewriter, DiskLinesOutsideTheGrammarFail)
{
    struct Case { const char* name; Lines extra; bool independent; bool ok; };
    const Case cases[] = {
        {"nvme disk", {"nvme0:0.fileName = \"x.vmdk\""}, false, false},
        {"unit 10", {"scsi0:10.fileName = \"x.vmdk\""}, false, false},
        {"unknown device type",
         {"scsi0:1.fileName = \"x.VMDK\"", "scsi0:1.deviceType = \"scsi-hardDisk\""}, false, false},
        {"unknown device type, switched off",
         {"scsi0:1.fileName = \"x.vmdk\"", "scsi0:1.deviceType = \"scsi-hardDisk\"",
          "scsi0:1.present = \"FALSE\""}, false, false},
        {"device type in another case",
         {"sata0:0.fileName = \"x.vmdk\"", "sata0:0.deviceType = \"Disk\""}, false, false},
        {"bare value", {"nvme0:0.fileName = x.vmdk"}, false, false},
        {"escaped extension", {"nvme0:1.fileName = \"x.vmd|6B\""}, false, false},
        {"known slot with a stray carriage return", {"scsi0:1.fileName = \"a.vmdk\"\r\r"}, false, false},
        {"unclosed quote", {"nvme0:0.fileName = \"x.vmdk"}, false, false},
        {"blanks around the key", {"  nvme0:0.fileName\t= \"x.vmdk\" # spare"}, false, false},
        {"nvme image that is no disk", {"nvme0:0.fileName = \"x.iso\""}, false, true},
        {"cdrom image", {"ide1:0.fileName = \"x.iso\"", "ide1:0.deviceType = \"cdrom-image\""}, false, true},
        {"switched-off slot keeps its name",
         {"scsi0:2.fileName = \"old.vmdk\"", "scsi0:2.present = \"FALSE\""}, false, true},
        {"switched-off controller keeps its names",
         {"scsi1:0.fileName = \"old.vmdk\"", "scsi1.present = \"FALSE\""}, false, true},
        {"independent disk keeps its name",
         {"scsi0:3.fileName = \"shared.vmdk\"", "scsi0:3.mode = \"independent-persistent\""}, false, true},
        {"independent disk not in the list when taken",
         {"scsi0:3.fileName = \"shared.vmdk\"", "scsi0:3.mode = \"independent-persistent\""}, true, false},
        {"disk not in the list", {"sata0:0.fileName = \"other.vmdk\""}, false, false},
        {"invalid escape in a disk", {"sata0:0.fileName = \"a|7.vmdk\""}, false, false},
        {"disk slot without file", {"sata0:0.deviceType = \"disk\""}, false, false},
    };
    for (const Case& c : cases) {
        Lines lines = {"scsi0:0.fileName = \"a.vmdk\""};
        lines.insert(lines.end(), c.extra.begin(), c.extra.end());
        const std::string input = JoinLines(lines, false);
        Rewrite r;
        r.independent = c.independent;
        std::string out;
        EXPECT_EQ(r.Run(input, &out), c.ok) << c.name;
        if (c.ok) {
            std::string expected = input;
            expected.replace(expected.find("a.vmdk"), 6, "a_VEK.vmdk");
            EXPECT_EQ(out, expected) << c.name;
        } else {
            EXPECT_EQ(out, "") << c.name;
        }
    }
}

TEST(VmxRewriter, EscapesAndOutputs)
{
    Rewrite r;
    r.oldDisks = {L"x\"y.vmdk", L"unused.vmdk", L"s1.vmdk", L"t.vmdk"};
    r.newDisks = {L"n#1.vmdk", L"u.vmdk", L"n|s1.vmdk", L"nt.vmdk"};
    std::string out;
    ASSERT_TRUE(r.Run("scsi0.virtualDev = \"lsilogic\"\nscsi0:0.fileName = \"x|22y.vmdk\"\n"
                      "scsi1:0.fileName = \"s1.vmdk\"\nsata0:0.fileName = \"t.vmdk\"\n",
                      &out));
    EXPECT_NE(out.find("\"n|231.vmdk\""), std::string::npos);
    EXPECT_NE(out.find("\"n|7Cs1.vmdk\""), std::string::npos);
    EXPECT_EQ(r.adapters, (std::vector<int>{2, -9, 1, -1}));
    EXPECT_EQ(r.hwVersion, -1);

    struct Version { const char* lines; int index; };
    const Version versions[] = {
        {"virtualHW.version = \"3\"", 0}, {"virtualHW.version = \"9\"", 6},
        {"virtualHW.version = \"10\"", 7}, {"virtualHW.version = \"11\"", 8},
        {"virtualHW.version = \"12\"", 9}, {"virtualHW.version = \"13\"", 7},
        {"virtualHW.version = \"09\"", 7},
        {"virtualHW.version = \"4\"\nvirtualHW.version = \"8\"", 5},
    };
    for (const Version& v : versions) {
        Rewrite w;
        w.oldDisks.clear();
        w.newDisks.clear();
        ASSERT_TRUE(w.Run(std::string(v.lines) + "\n", &out)) << v.lines;
        EXPECT_EQ(w.hwVersion, v.index) << v.lines;
    }

    // Every state and nvram line is rewritten, not only the first.
    Rewrite s;
    ASSERT_TRUE(s.Run("checkpoint.vmState = \"a\"\ncheckpoint.vmState = \"b\"\nnvram = \"c\" # n\n"
                      "scsi0:0.fileName = \"a.vmdk\"\n", &out));
    EXPECT_EQ(out, "checkpoint.vmState = \"new.vmss\"\ncheckpoint.vmState = \"new.vmss\"\n"
                   "nvram = \"new.nvram\" # n\nscsi0:0.fileName = \"a_VEK.vmdk\"\n");
}

TEST(VmxRewriteFile, RefusesTheSourceAsDestination)
{
    TempDir dir;
    const std::string source = dir.File("m.vmx");
    const std::string text = "scsi0:0.fileName = \"a.vmdk\"\r\n";
    WriteFileText(source, text);
    ASSERT_EQ(RunCommand("ln " + ShellQuote(source) + " " + ShellQuote(dir.File("hard.vmx")) +
                         " && ln -s m.vmx " + ShellQuote(dir.File("soft.vmx"))), 0);
    for (const std::string& destination :
         {source, dir.Path() + "/./m.vmx", dir.Path() + "/sub/../m.vmx", dir.File("hard.vmx"),
          dir.File("soft.vmx")}) {
        EXPECT_FALSE(RewriteVmxFile(Wide(source), {L"a.vmdk"}, Wide(destination), {L"b.vmdk"},
                                    L"", L"", false, L"", false, nullptr, nullptr))
            << destination;
        EXPECT_EQ(ReadFileText(source), text) << destination;
    }
}

TEST(VmxRewriteFile, FailuresLeaveTheFilesAsTheyWere)
{
    TempDir dir;
    const std::string source = dir.File("m.vmx"), existing = dir.File("existing.vmx");
    const std::string text = "scsi0:0.fileName = \"a.vmdk\"\n";
    WriteFileText(source, text);
    WriteFileText(existing, "keep me\n");
    // The disk is not in the list: neither an existing nor a new destination is touched.
    EXPECT_FALSE(RewriteVmxFile(Wide(source), {L"other.vmdk"}, Wide(existing), {L"b.vmdk"}, L"",
                                L"", false, L"", false, nullptr, nullptr));
    EXPECT_EQ(ReadFileText(existing), "keep me\n");
    EXPECT_FALSE(RewriteVmxFile(Wide(source), {L"other.vmdk"}, Wide(dir.File("new.vmx")),
                                {L"b.vmdk"}, L"", L"", false, L"", false, nullptr, nullptr));
    EXPECT_FALSE(PathExists(dir.File("new.vmx")));
    EXPECT_FALSE(RewriteVmxFile(Wide(dir.File("missing.vmx")), {L"a.vmdk"}, Wide(dir.File("new.vmx")),
                                {L"b.vmdk"}, L"", L"", false, L"", false, nullptr, nullptr));
    EXPECT_FALSE(PathExists(dir.File("new.vmx")));
    EXPECT_EQ(ReadFileText(source), text);

    // A write that runs out of space (a file-size limit in a child process) removes the
    // destination this call created.
    const std::string full = dir.File("full.vmx");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        bool ok = RewriteVmxFile(Wide(source), {L"a.vmdk"}, Wide(full), {L"b.vmdk"}, L"", L"",
                                 false, L"", false, nullptr, nullptr);
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rewrite reported success";
    EXPECT_FALSE(PathExists(full));
    EXPECT_EQ(ReadFileText(source), text);
}

TEST(VmxRewriteLines, StoredConfigurationKeepsItsLineBreaks)
{
    const Lines input = {"nvram = \"p.nvram\"\r\n", "scsi0:0.fileName = \"a.vmdk\"\r\n",
                         "# note\r", "ide1:0.fileName = \"x.iso\"\n",
                         "ide1:0.deviceType = \"cdrom-image\"\n", "nvram = \"last\""};
    Lines lines = input;
    ASSERT_TRUE(RewriteVmxLines(lines, {L"a.vmdk"}, {L"a #2.vmdk"}, L"n|v.nvram", false));
    const Lines expected = {"nvram = \"n|7Cv.nvram\"\r\n", "scsi0:0.fileName = \"a |232.vmdk\"\r\n",
                            "# note\r", "ide1:0.fileName = \"x.iso\"\n",
                            "ide1:0.deviceType = \"cdrom-image\"\n", "nvram = \"last\""};
    EXPECT_EQ(lines, expected);

    struct Case { const char* name; Lines lines; bool ok; };
    const Case cases[] = {
        {"disk on a last line without break", {"nvram = \"p\"\n", "scsi0:0.fileName = \"a.vmdk\""}, false},
        {"nvme disk", {"scsi0:0.fileName = \"a.vmdk\"\n", "nvme0:0.fileName = \"a.vmdk\"\n"}, false},
        {"disk with a stray carriage return", {"scsi0:0.fileName = \"a.vmdk\"\r\r\n"}, false},
        {"disk not in the list", {"scsi0:0.fileName = \"b.vmdk\"\n"}, false},
        {"lone CR breaks", {"scsi0:0.fileName = \"a.vmdk\"\r", "sata0:0.fileName = \"a.vmdk\"\r"}, true},
    };
    for (const Case& c : cases) {
        Lines copy = c.lines;
        EXPECT_EQ(RewriteVmxLines(copy, {L"a.vmdk"}, {L"b.vmdk"}, L"", false), c.ok) << c.name;
    }
}

}  // namespace
