// A commit marker is input like any other file in a shared folder. Markers that the program
// cannot have written for this tree are reported once and never acted on; a marker is never
// played over a file changed since it was written, nor against the files of another tree
// (a copy of the folder); planted FIFOs, devices and links at its name neither hang nor leak.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/vmware/node_tree_builder.h"
#include "tests/vmtree/vmware/sealed_record.h"
#include "vmtree/durable/commit_marker.h"
#include "vmtree/durable/record_seal.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

typedef RootAndChild Family;

// A child process runs body and must end within seconds: a read that blocks fails the test.
void WithinSeconds(unsigned seconds, const std::function<void()>& body)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(seconds);
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct Planted {
    const char* name;
    // Writes the planted marker (or whatever sits at its name); outside is another folder
    // holding a file "victim".
    std::function<void(Family& family, const std::string& outside)> plant;
    // The box: a marker that names what is not this tree's, or what stands at its name.
    int text = TEXT_MARKER_REFUSED;
};

COMMIT_MARKER Titled(const Family& family)
{
    COMMIT_MARKER marker;
    marker.title = family.a->title;
    return marker;
}

// A's .vmx and every file of A's to remove, as a merge of A lists them.
void AddRemovalsOfA(const Family& family, COMMIT_MARKER* marker)
{
    marker->nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    for (const std::wstring& file : NodeFilesToRemove(*family.a, family.tree.ui.root.get()))
        marker->removals.push_back(NodeTestTree::Narrow(file));
}

void Write(Family& family, const COMMIT_MARKER& marker)
{
    ASSERT_TRUE(WriteCommitMarker(CommitMarkerPath(family.tree.ui.dataFile), marker));
}

// A copy of the root's first disk under its temporary name; the disk's path.
std::string CopyToTemporary(const Family& family)
{
    const std::string disk = family.RootFile("disk1.vmdk");
    EXPECT_EQ(RunCommand("cp " + ShellQuote(disk) + " " + ShellQuote(disk + "_VEK_TEMP")), 0);
    return disk;
}

void PlantRemoval(Family& family, const std::string& nodeVmx, const std::string& path)
{
    COMMIT_MARKER marker = Titled(family);
    marker.nodeVmx = nodeVmx;
    marker.removals.push_back(path);
    Write(family, marker);
}

const Planted kPlanted[] = {
    {"a pair over a file in another folder",
     [](Family& family, const std::string& outside) {
         WriteFileText(outside + "/victim_VEK_TEMP", "planted");
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({outside + "/victim", outside + "/victim_VEK_TEMP"});
         Write(family, marker);
     }},
    {"a file elsewhere moved onto a disk",
     [](Family& family, const std::string& outside) {
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({family.RootFile("disk1.vmdk"), outside + "/victim"});
         Write(family, marker);
     }},
    {"a temporary that is a link to a file elsewhere",
     [](Family& family, const std::string& outside) {
         const std::string disk = family.RootFile("disk1.vmdk");
         ASSERT_EQ(symlink((outside + "/victim").c_str(), (disk + "_VEK_TEMP").c_str()), 0);
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
         Write(family, marker);
     }},
    {"relative paths",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({"root/disk1.vmdk", "root/disk1.vmdk_VEK_TEMP"});
         Write(family, marker);
     }},
    {"a pair through a dot-dot part",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         COMMIT_MARKER marker = Titled(family);
         const std::string odd = family.RootFile("../root/disk1.vmdk");
         marker.pairs.push_back({odd, odd + "_VEK_TEMP"});
         Write(family, marker);
     }},
    {"a folder renamed onto a folder",
     [](Family& family, const std::string&) {
         ASSERT_EQ(mkdir(family.RootFile("sub_VEK_TEMP").c_str(), 0755), 0);
         ASSERT_EQ(mkdir(family.RootFile("sub").c_str(), 0755), 0);
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({family.RootFile("sub"), family.RootFile("sub_VEK_TEMP")});
         Write(family, marker);
     }},
    {"a removal of a file elsewhere, for a node the tree does not name",
     [](Family& family, const std::string& outside) {
         PlantRemoval(family, family.RootFile("gone.vmx"), outside + "/victim");
     }},
    {"a removal of an empty folder",
     [](Family& family, const std::string&) {
         ASSERT_EQ(mkdir(family.RootFile("empty").c_str(), 0755), 0);
         PlantRemoval(family, family.RootFile("gone.vmx"), family.RootFile("empty"));
     }},
    {"a removal of the tree data file",
     [](Family& family, const std::string&) {
         WriteFileText(family.tree.Folder("tree.vek"), "<tree/>");
         PlantRemoval(family, family.tree.Folder("gone.vmx"), family.tree.Folder("tree.vek"));
     }},
    {"a removal of a disk the tree names",
     [](Family& family, const std::string&) {
         PlantRemoval(family, family.RootFile("gone.vmx"), family.RootFile("disk1.vmdk"));
     }},
    {"a vmx entry through /../",
     [](Family& family, const std::string& outside) {
         COMMIT_MARKER marker = Titled(family);
         marker.vmxBefore = "/.." + outside + "/victim";
         marker.vmxAfter = family.RootFile("vm.vmx");
         Write(family, marker);
     }},
    {"a vmx entry with two unrelated names",
     [](Family& family, const std::string& outside) {
         COMMIT_MARKER marker = Titled(family);
         marker.vmxBefore = outside + "/victim";
         marker.vmxAfter = family.RootFile("vm.vmx");
         Write(family, marker);
     }},
    {"an operation the program does not have",
     [](Family& family, const std::string&) {
         COMMIT_MARKER marker = Titled(family);
         marker.operation = "format";
         marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
         Write(family, marker);
     }},
    {"an operation without its node",
     [](Family& family, const std::string&) {
         COMMIT_MARKER marker = Titled(family);
         marker.operation = COMMIT_OPERATION_DELETE;
         marker.removals.push_back(NodeTestTree::Narrow(NodeVmxPath(*family.a)));
         Write(family, marker);
     },
     TEXT_MARKER_UNREADABLE},   // the parse refuses it
    {"a merge of the root, which has no parent",
     [](Family& family, const std::string&) {
         COMMIT_MARKER marker = Titled(family);
         marker.operation = COMMIT_OPERATION_MERGE;
         marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.tree.ui.root));
         Write(family, marker);
     }},
    {"a marker of an older layout",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         WriteSealedRecord(family.Marker(), "VEK commit marker 1\ntitle 1\nA\npair " +
                                            std::to_string(disk.size()) + " " +
                                            std::to_string(disk.size() + 9) + "\n" + disk +
                                            "\n" + disk + "_VEK_TEMP\nend 1 0\n");
     },
     TEXT_MARKER_UNREADABLE},
    {"a marker that is a link to a marker",
     [](Family& family, const std::string& outside) {
         const std::string disk = CopyToTemporary(family);
         COMMIT_MARKER marker = Titled(family);
         marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
         Write(family, marker);
         ASSERT_EQ(rename(family.Marker().c_str(), (outside + "/marker").c_str()), 0);
         ASSERT_EQ(symlink((outside + "/marker").c_str(), family.Marker().c_str()), 0);
     },
     TEXT_NOT_REGULAR_FILE},
    {"a marker larger than any the program writes",
     [](Family& family, const std::string&) {
         WriteSealedRecord(family.Marker(), "VEK commit marker 2\ntitle 1\nA\n" +
                                            std::string(5 << 20, 'x'));
     },
     TEXT_MARKER_UNREADABLE},
};

// The cases run side by side, each in a worker process with a tree of its own.
TEST(CommitRecovery, PlantedMarkersAreReportedAndNeverActedOn)
{
    const int count = int(sizeof(kPlanted) / sizeof(kPlanted[0]));
    RunForkedJobs(count, 300, [](int index) {
        const Planted& c = kPlanted[index];
        SCOPED_TRACE(c.name);
        Family family;
        ASSERT_NE(family.a, nullptr);
        TempDir outside;
        WriteFileText(outside.File("victim"), "not a disk");
        ASSERT_EQ(chmod(outside.File("victim").c_str(), 0600), 0);
        c.plant(family, outside.Path());
        const auto tree = FolderState(family.tree.dir.Path());
        const auto elsewhere = FolderState(outside.Path());
        const auto contents = TreeContents(*family.tree.ui.root);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{c.text});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), family.Marker());
        EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
        EXPECT_EQ(FolderState(outside.Path()), elsewhere);
        EXPECT_EQ(TreeContents(*ui.root), contents);
        // Reported once: it no longer stops the tree's operations.
        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        EXPECT_EQ(ui.shown.size(), 1u);
    });
}

// A FIFO or a device at the marker's name is neither waited on nor read without end.
TEST(CommitRecovery, MarkersThatAreNoFilesDoNotHang)
{
    const struct {
        const char* name;
        const char* plant;    // shell, with $M the marker's path
    } cases[] = {
        {"FIFO", "mkfifo \"$M\""},
        {"link to /dev/zero", "ln -s /dev/zero \"$M\""},
        {"link to a FIFO", "mkfifo \"$M.fifo\" && ln -s \"$M.fifo\" \"$M\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family family;
        ASSERT_NE(family.a, nullptr);
        ASSERT_EQ(RunCommand("M=" + ShellQuote(family.Marker()) + "; " + c.plant), 0);
        const auto tree = FolderState(family.tree.dir.Path());
        WithinSeconds(20, [&] {
            ScriptedNodeUi& ui = family.tree.ui;
            EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
            EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_NOT_REGULAR_FILE});
            EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
        });
    }
}

// Only a marker of this process's user can be one the program wrote.
TEST(CommitRecovery, MarkerOfAnotherUserIsNotActedOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the marker another owner";
    Family family;
    ASSERT_NE(family.a, nullptr);
    const std::string disk = CopyToTemporary(family);
    COMMIT_MARKER marker = Titled(family);
    marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
    Write(family, marker);
    ASSERT_EQ(chown(family.Marker().c_str(), 65534, 65534), 0);
    const auto tree = FolderState(family.tree.dir.Path());
    EXPECT_TRUE(FinishInterruptedCommitOfTree(family.tree.ui));
    EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{TEXT_MARKER_UNREADABLE});
    EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
}

// A copy of a tree's folder taken while a marker was there (a backup, a tree sent to
// someone) never plays the marker: its paths name the original's files.
TEST(CommitRecovery, CopiedTreeFolderLeavesTheOriginalAlone)
{
    Family family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const std::string disk = family.CutShortMerge();
    const std::string newSha = FolderDigests(family.RootFile(""))["./disk1.vmdk_VEK_TEMP"];
    COMMIT_MARKER marker = Titled(family);
    marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
    AddRemovalsOfA(family, &marker);
    Write(family, marker);

    TempDir copies;
    const std::string copy = copies.File("copy");
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(family.tree.dir.Path()) + " " + ShellQuote(copy)), 0);
    const auto original = FolderState(family.tree.dir.Path());
    ScriptedNodeUi copyUi;
    copyUi.dataFile = NodeTestTree::Wide(copy + "/tree.vek");
    ASSERT_TRUE(ReadTreeDataFile(copyUi.dataFile, copyUi.root));
    copyUi.root->children.clear();   // even with the node gone from the copy's tree
    EXPECT_TRUE(FinishInterruptedCommitOfTree(copyUi));
    ASSERT_EQ(copyUi.Texts(), std::vector<int>{TEXT_MARKER_REFUSED});
    EXPECT_EQ(NodeTestTree::Narrow(copyUi.shown[0].argument), copy + "/tree.vek_VEK_COMMIT");
    EXPECT_EQ(FolderState(family.tree.dir.Path()), original);

    // The original's own look still finishes it.
    EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
    EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FINISHED});
    EXPECT_EQ(FolderDigests(family.RootFile(""))["./disk1.vmdk"], newSha);
    EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*family.a))));
}

// A disk written after the run was cut short (its machine started outside the program)
// keeps those writes: nothing of the commit is renamed or removed, and the box names it.
TEST(CommitRecovery, FilesChangedSinceTheMarkerAreKept)
{
    const struct {
        const char* name;
        bool removal;    // the changed file is one to remove (the tree no longer names A)
    } cases[] = {{"a disk to replace", false}, {"a file to remove", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family family;
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string disk = family.CutShortMerge();
        const std::string aDisk = NodeTestTree::DiskPath(*family.a, 0);
        COMMIT_MARKER marker = Titled(family);
        marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
        if (c.removal) {
            AddRemovalsOfA(family, &marker);
        }
        Write(family, marker);
        const std::string written = c.removal ? aDisk : disk;
        ASSERT_TRUE(QemuWritePattern(written, 0x77, 0, 65536));
        if (c.removal)
            ui.root->children.clear();
        const auto files = FolderState(family.tree.dir.Path());

        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FILE_CHANGED});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), written);
        EXPECT_EQ(FolderState(family.tree.dir.Path()), files);
        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        EXPECT_EQ(ui.shown.size(), 1u);
    }
}

// Where the file system has no hard links a commit moves its target aside before the
// temporary takes its name. Cut short in between and then not finished (its temporary
// changed or gone), the target gets its old file back: the tree never names a missing disk.
TEST(CommitRecovery, TargetMovedAsideIsPutBackWhenTheCommitCannotGoOn)
{
    const struct {
        const char* name;
        const char* spoil;   // shell, with $T the temporary's path
        int text;
    } cases[] = {
        {"temporary changed", "printf x >> \"$T\"", TEXT_COMMIT_FILE_CHANGED},
        {"temporary gone", "rm \"$T\"", TEXT_COMMIT_FILE_MISSING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family family;
        ASSERT_NE(family.a, nullptr);
        const std::string disk = CopyToTemporary(family);
        const std::string old = FolderDigests(family.RootFile(""))["./disk1.vmdk"];
        COMMIT_MARKER marker = Titled(family);
        marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
        Write(family, marker);
        ASSERT_EQ(rename(disk.c_str(), (disk + "_VEK_DEL").c_str()), 0);
        ASSERT_EQ(RunCommand("T=" + ShellQuote(disk + "_VEK_TEMP") + "; " + c.spoil), 0);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{c.text});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), disk + "_VEK_TEMP");
        EXPECT_EQ(ui.shown[0].argument1, marker.title) << "the box names the node too";
        EXPECT_EQ(FolderDigests(family.RootFile(""))["./disk1.vmdk"], old);
        EXPECT_FALSE(PathExists(disk + "_VEK_DEL"));
        EXPECT_TRUE(PathExists(family.Marker())) << "kept for a finish once the file is back";
    }
}

// A well-formed marker naming the right files with their true identities, that this user's
// program did not write (another program of the same user, another computer or account): no
// file is touched, and the box names the marker.
TEST(CommitRecovery, MarkerWithoutThisUsersSealIsNotActedOn)
{
    const struct {
        const char* name;
        std::function<void(const std::string& marker)> reseal;
    } cases[] = {
        {"no seal",
         [](const std::string& marker) {
             WriteFileText(marker, RecordWithoutSeal(ReadFileText(marker)));
         }},
        {"sealed with another key",
         [](const std::string& marker) {
             const std::string text = ReadFileText(marker);
             TempDir elsewhere;
             setenv("XDG_CONFIG_HOME", elsewhere.Path().c_str(), 1);
             std::string sealed;
             const bool made = SealRecord(RecordWithoutSeal(text), &sealed);
             unsetenv("XDG_CONFIG_HOME");
             ASSERT_TRUE(made);
             WriteFileText(marker, sealed);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family family;
        ASSERT_NE(family.a, nullptr);
        const std::string disk = family.CutShortMerge();
        COMMIT_MARKER marker = Titled(family);
        marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
        AddRemovalsOfA(family, &marker);
        Write(family, marker);
        c.reseal(family.Marker());
        ScriptedNodeUi& ui = family.tree.ui;
        ui.root->children.clear();   // the saved tree no longer names A: its files would go
        const auto files = FolderState(family.tree.dir.Path());

        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_RECORD_NOT_SEALED});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), family.Marker());
        EXPECT_EQ(FolderState(family.tree.dir.Path()), files);
    }
}

// A link planted at the marker's name while an operation waits for an answer is replaced,
// never written through; a dangling one makes no file where it points.
TEST(CommitRecovery, LinkAtTheMarkersNameIsNotWrittenThrough)
{
    for (bool dangling : {false, true}) {
        for (bool merge : {true, false}) {
            SCOPED_TRACE(std::string(merge ? "merge" : "delete") + (dangling ? ", dangling" : ""));
            Family family;
            ASSERT_NE(family.a, nullptr);
            TempDir outside;
            WriteFileText(outside.File("victim"), "a user's file");
            const std::string target = outside.File(dangling ? "nothing" : "victim");
            ScriptedNodeUi& ui = family.tree.ui;
            const std::string markerPath = family.Marker();
            ui.onMessage = [&](int text) {
                if (text == TEXT_ASK_MERGE || text == TEXT_ASK_DELETE_LEAF) {
                    EXPECT_EQ(symlink(target.c_str(), markerPath.c_str()), 0);
                }
            };
            const auto elsewhere = FolderState(outside.Path());
            if (merge)
                MergeIntoParentOperation(ui, family.a);
            else
                DeleteLeafNodeOperation(ui, family.a);
            ui.onMessage = nullptr;
            EXPECT_TRUE(ui.root->children.empty());
            EXPECT_EQ(FolderState(outside.Path()), elsewhere);
            EXPECT_FALSE(PathExists(markerPath));
            struct stat info;
            EXPECT_NE(lstat(markerPath.c_str(), &info), 0);
        }
    }
}

}  // namespace
