// What a run killed before its commit leaves beside a tree's files is cleared at the next look
// when no commit marker is there: a merge killed during its disk work leaves no "_VEK_" name
// behind and every file as before; planted names that are not exactly such a leftover (a
// link, a folder, a FIFO, a file of another user, a file the tree does not name) are kept, and
// a marker keeps everything.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/watchdog.h"
#include "tests/vmtree/vmware/node_tree_builder.h"
#include "vmtree/durable/tree_leftovers.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// Names below folder that hold "_VEK_" (a parent's "x.vmx_VEK" does not).
std::string VekNames(const std::string& folder)
{
    std::string names;
    RunCommand("cd " + ShellQuote(folder) + " && find . -name '*_VEK_*' | sort", &names);
    return names;
}

// The next start: the tree read again from its data file, then looked at.
std::vector<int> LookAgain(const std::string& dataFile)
{
    ScriptedNodeUi next;
    next.dataFile = NodeTestTree::Wide(dataFile);
    EXPECT_TRUE(ReadTreeDataFile(next.dataFile, next.root));
    EXPECT_TRUE(FinishInterruptedCommitOfTree(next));
    return next.Texts();
}

// A merge of A into the root in a child process killed (SIGKILL) when kill says so at one of
// its progress reports or after one of its disk workers.
struct KillPoint {
    const char* name;
    // reports seeing a temporary, workers returned: true kills.
    std::function<bool(int temporaryReports, int workers)> kill;
};

void MergeKilled(RootAndChild& family, const KillPoint& point)
{
    ScriptedNodeUi& ui = family.tree.ui;
    const std::string rootFolder = family.tree.Folder("root");
    int temporaryReports = 0;
    int workers = 0;
    ui.onReport = [&](int) {
        if (!LeftoverTemporaries(rootFolder).empty() && point.kill(++temporaryReports, workers))
            raise(SIGKILL);
    };
    ui.afterWorker = [&] {
        if (point.kill(temporaryReports, ++workers))
            raise(SIGKILL);
    };
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(300);
        MergeIntoParentOperation(ui, family.a);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed";
    ui.onReport = nullptr;
    ui.afterWorker = nullptr;
}

// A merge killed while it copies a disk into its temporary, or once every disk's new content
// is complete but before the marker: the temporaries are there, no marker is; the next look
// removes every one of them without a box and leaves every other file, and every disk, as
// before the merge.
TEST(TreeLeftovers, MergeKilledDuringItsDiskWorkLeavesNothingAfterTheNextLook)
{
    const KillPoint points[] = {
        {"while copying", [](int reports, int) { return reports == 2; }},
        {"after the disk work", [](int, int workers) { return workers == 2; }},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        RootAndChild family;
        ASSERT_NE(family.a, nullptr);
        ASSERT_TRUE(family.tree.ui.SaveData());
        const std::string dataFile = NodeTestTree::Narrow(family.tree.ui.dataFile);
        const auto contents = TreeContents(*family.tree.ui.root);
        const auto files = family.tree.AllFiles();
        MergeKilled(family, point);
        EXPECT_FALSE(LeftoverTemporaries(family.tree.dir.Path()).empty()) << "nothing to clear";
        EXPECT_FALSE(PathExists(family.Marker()));

        EXPECT_EQ(LookAgain(dataFile), std::vector<int>{});
        EXPECT_EQ(VekNames(family.tree.dir.Path()), "");
        EXPECT_EQ(family.tree.AllFiles(), files);
        ScriptedNodeUi reread;
        ASSERT_TRUE(ReadTreeDataFile(family.tree.ui.dataFile, reread.root));
        EXPECT_EQ(TreeContents(*reread.root), contents);
    }
}

// Every name a killed run can leave, planted beside the files the tree names: the tree data
// file's and the marker's temporaries, a disk's, an extent's and a child disk's temporary, and
// a displaced name that is a second name of its disk.
struct PlantedLeftovers {
    RootAndChild family;
    std::map<std::string, std::string> files;
    std::vector<std::string> planted;

    PlantedLeftovers()
    {
        EXPECT_TRUE(family.tree.ui.SaveData());
        files = family.tree.AllFiles();
        const std::string dataFile = NodeTestTree::Narrow(family.tree.ui.dataFile);
        planted = {dataFile + "_VEK_TEMP", family.Marker() + "_VEK_TEMP",
                   family.RootFile("disk1.vmdk_VEK_TEMP"),
                   family.RootFile("disk2-s001.vmdk_VEK_TEMP"),
                   NodeTestTree::DiskPath(*family.a, 0) + "_VEK_TEMP"};
        for (const std::string& path : planted)
            WriteFileText(path, "new content of a killed run");
        const std::string displaced = family.RootFile("disk1.vmdk_VEK_DEL");
        EXPECT_EQ(link(family.RootFile("disk1.vmdk").c_str(), displaced.c_str()), 0);
        planted.push_back(displaced);
    }
};

TEST(TreeLeftovers, TreeAndMarkerTemporariesGoWhenNoMarkerIsThere)
{
    PlantedLeftovers leftovers;
    RootAndChild& family = leftovers.family;
    EXPECT_TRUE(FinishInterruptedCommitOfTree(family.tree.ui));
    EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{});
    for (const std::string& path : leftovers.planted)
        EXPECT_FALSE(PathExists(path)) << path;
    EXPECT_EQ(family.tree.AllFiles(), leftovers.files);
    EXPECT_EQ(RemoveTreeLeftovers(family.tree.ui.root.get(), family.tree.ui.dataFile), 0u);
}

// Anything under the marker's name, even what is refused as a marker, keeps every file: what
// a marker names may be needed to finish its commit.
TEST(TreeLeftovers, AnythingUnderTheMarkersNameKeepsEveryTemporary)
{
    PlantedLeftovers leftovers;
    RootAndChild& family = leftovers.family;
    const std::string marker = family.Marker();
    const struct {
        const char* what;
        std::string make;
        int text;
    } markers[] = {
        {"a list this program cannot have written", "echo not a marker > " + ShellQuote(marker),
         TEXT_MARKER_UNREADABLE},
        {"a folder", "mkdir " + ShellQuote(marker), TEXT_NOT_REGULAR_FILE},
        {"a link to nothing", "ln -s " + ShellQuote(marker + "-gone") + " " + ShellQuote(marker),
         TEXT_NOT_REGULAR_FILE},
    };
    for (const auto& entry : markers) {
        SCOPED_TRACE(entry.what);
        ASSERT_EQ(RunCommand(entry.make), 0);
        const auto state = FolderState(family.tree.dir.Path());
        EXPECT_EQ(RemoveTreeLeftovers(family.tree.ui.root.get(), family.tree.ui.dataFile), 0u);
        family.tree.ui.shown.clear();
        EXPECT_TRUE(FinishInterruptedCommitOfTree(family.tree.ui));
        EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{entry.text});
        EXPECT_EQ(FolderState(family.tree.dir.Path()), state);
        ASSERT_EQ(RunCommand("rm -r " + ShellQuote(marker)), 0);
    }
}

// Names that are not exactly what a killed run leaves: each stays as it is, and so does every
// file a link among them leads to. The look runs under a watchdog: a FIFO opened would wait.
TEST(TreeLeftovers, NamesThatAreNoLeftoverOfOursAreKept)
{
    RootAndChild family;
    ASSERT_NE(family.a, nullptr);
    ASSERT_TRUE(family.tree.ui.SaveData());
    const std::string victim = family.tree.Folder("elsewhere/victim");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(family.tree.Folder("elsewhere"))), 0);
    WriteFileText(victim, "someone's private file");
    const std::string childDisk = NodeTestTree::DiskPath(*family.a, 0);
    const struct {
        const char* what;
        std::string path;
        std::string make;   // shell command, {} the path
    } planted[] = {
        {"a link to a file elsewhere", family.RootFile("disk1.vmdk_VEK_TEMP"),
         "ln -s " + ShellQuote(victim) + " {}"},
        {"a folder", family.RootFile("disk2.vmdk_VEK_TEMP"), "mkdir {} && echo kept > {}/note"},
        {"a FIFO", family.RootFile("disk2-s001.vmdk_VEK_TEMP"), "mkfifo {}"},
        {"a second name of a file elsewhere", childDisk + "_VEK_TEMP",
         "ln " + ShellQuote(victim) + " {}"},
        {"a displaced name that is not its disk", family.RootFile("disk1.vmdk_VEK_DEL"),
         "echo old content > {}"},
        {"the temporary of a file the tree does not name", family.RootFile("notes.txt_VEK_TEMP"),
         "echo notes > " + ShellQuote(family.RootFile("notes.txt")) + " && echo new > {}"},
        {"a name with more after the ending", family.RootFile("disk1.vmdk_VEK_TEMP.old"),
         "echo kept > {}"},
        {"a name in another letter case", family.RootFile("disk1.vmdk_vek_temp"),
         "echo kept > {}"},
    };
    for (const auto& entry : planted) {
        std::string command = entry.make;
        for (size_t at = command.find("{}"); at != std::string::npos; at = command.find("{}"))
            command.replace(at, 2, ShellQuote(entry.path));
        ASSERT_EQ(RunCommand(command), 0) << entry.what;
    }
    const auto state = FolderState(family.tree.dir.Path());
    ExpectFinishesWithin(60, [&] {
        EXPECT_TRUE(FinishInterruptedCommitOfTree(family.tree.ui));
        EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{});
    });
    EXPECT_EQ(FolderState(family.tree.dir.Path()), state);
    EXPECT_EQ(ReadFileText(victim), "someone's private file");
}

// A temporary of another user under a disk's name stays: it is not this program's run's.
TEST(TreeLeftovers, AnotherUsersTemporaryIsKept)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second owner needs root";
    RootAndChild family;
    ASSERT_NE(family.a, nullptr);
    ASSERT_TRUE(family.tree.ui.SaveData());
    const std::string planted = family.RootFile("disk1.vmdk_VEK_TEMP");
    WriteFileText(planted, "another user's");
    ASSERT_EQ(RunCommand("chown nobody " + ShellQuote(planted)), 0);
    const auto state = FolderState(family.tree.dir.Path());
    EXPECT_TRUE(FinishInterruptedCommitOfTree(family.tree.ui));
    EXPECT_EQ(FolderState(family.tree.dir.Path()), state);
}

}  // namespace
