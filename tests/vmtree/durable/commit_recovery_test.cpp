// The records of changes under way live in the user's own state folder. A record there that
// the program cannot have written for this tree is reported once and never acted on; a record
// is never played over a file changed since it was written, nor against the files of another
// tree (a copy of the folder); FIFOs, devices and links at a record's name neither hang nor
// leak. What stands beside a tree under the name its marker once had is a user's file like
// any other: never read, never touched. A change cut short on one computer is finished there
// only; another computer sharing the tree leaves its files alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/cut_after_swap.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/refused_operations.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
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
    // Writes the planted record (or whatever sits at its name); outside is another folder
    // holding a file "victim".
    std::function<void(Family& family, const std::string& outside)> plant;
    // The box: a record that names what is not this tree's, or what stands at its name.
    int text = TEXT_RECORD_REFUSED;
};

CHANGE_RECORD_TEXT Titled(const Family& family)
{
    CHANGE_RECORD_TEXT marker;
    marker.title = family.a->title;
    return marker;
}

// A's .vmx and every file of A's to remove, as a merge of A lists them.
void AddRemovalsOfA(const Family& family, CHANGE_RECORD_TEXT* marker)
{
    marker->nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    for (const std::wstring& file : NodeFilesToRemove(*family.a, family.tree.ui.root.get()))
        marker->removals.push_back(NodeTestTree::Narrow(file));
}

// The record of a run cut short, in the state folder; its path.
std::string Write(Family& family, const CHANGE_RECORD_TEXT& marker)
{
    return WriteTreeRecord(family.tree.ui.dataFile, marker);
}

// Text at the name of a new record of the tree; its path.
std::string WriteRecordText(Family& family, const std::string& text)
{
    const std::string path = Write(family, Titled(family));
    WriteFileText(path, text);
    return path;
}

// The name the tree's next record takes, free.
std::string NextRecordName(Family& family)
{
    const std::string path = Write(family, Titled(family));
    EXPECT_TRUE(RemoveChangeRecord(NodeTestTree::Wide(path)));
    return path;
}

// Where the program once kept a tree's marker: beside its data file.
std::string BesideTree(const Family& family)
{
    return NodeTestTree::Narrow(family.tree.ui.dataFile) + "_VEK_COMMIT";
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
    CHANGE_RECORD_TEXT marker = Titled(family);
    marker.nodeVmx = nodeVmx;
    marker.removals.push_back(path);
    Write(family, marker);
}

// Records in the state folder that no run of the program writes for this tree. (A pair
// over a file elsewhere is no longer among them: the state folder is the user's own, and a
// record there is not asked whether the tree names its targets.)
const Planted kPlanted[] = {
    {"a file elsewhere moved onto a disk",
     [](Family& family, const std::string& outside) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.pairs.push_back({family.RootFile("disk1.vmdk"), outside + "/victim"});
         Write(family, marker);
     }},
    {"a temporary that is a link to a file elsewhere",
     [](Family& family, const std::string& outside) {
         const std::string disk = family.RootFile("disk1.vmdk");
         ASSERT_EQ(symlink((outside + "/victim").c_str(), (disk + "_VEK_TEMP").c_str()), 0);
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
         Write(family, marker);
     }},
    {"relative paths",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.pairs.push_back({"root/disk1.vmdk", "root/disk1.vmdk_VEK_TEMP"});
         Write(family, marker);
     }},
    {"a pair through a dot-dot part",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         CHANGE_RECORD_TEXT marker = Titled(family);
         const std::string odd = family.RootFile("../root/disk1.vmdk");
         marker.pairs.push_back({odd, odd + "_VEK_TEMP"});
         Write(family, marker);
     }},
    {"a folder renamed onto a folder",
     [](Family& family, const std::string&) {
         ASSERT_EQ(mkdir(family.RootFile("sub_VEK_TEMP").c_str(), 0755), 0);
         ASSERT_EQ(mkdir(family.RootFile("sub").c_str(), 0755), 0);
         CHANGE_RECORD_TEXT marker = Titled(family);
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
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.vmxBefore = "/.." + outside + "/victim";
         marker.vmxAfter = family.RootFile("vm.vmx");
         Write(family, marker);
     }},
    {"a vmx entry with two unrelated names",
     [](Family& family, const std::string& outside) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.vmxBefore = outside + "/victim";
         marker.vmxAfter = family.RootFile("vm.vmx");
         Write(family, marker);
     }},
    {"an operation the program does not have",
     [](Family& family, const std::string&) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.operation = "format";
         marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
         Write(family, marker);
     }},
    {"an operation without its node",
     [](Family& family, const std::string&) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.operation = COMMIT_OPERATION_DELETE;
         marker.removals.push_back(NodeTestTree::Narrow(NodeVmxPath(*family.a)));
         Write(family, marker);
     },
     TEXT_RECORD_UNREADABLE},   // the parse refuses it
    {"a merge of the root, which has no parent",
     [](Family& family, const std::string&) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.operation = COMMIT_OPERATION_MERGE;
         marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.tree.ui.root));
         Write(family, marker);
     }},
    {"a marker of an older layout",
     [](Family& family, const std::string&) {
         const std::string disk = CopyToTemporary(family);
         WriteRecordText(family, "VEK commit marker 1\ntitle 1\nA\npair " +
                                     std::to_string(disk.size()) + " " +
                                     std::to_string(disk.size() + 9) + "\n" + disk + "\n" +
                                     disk + "_VEK_TEMP\nend 1 0\n");
     },
     TEXT_RECORD_UNREADABLE},
    {"a record that is a link to a record",
     [](Family& family, const std::string& outside) {
         const std::string disk = CopyToTemporary(family);
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
         const std::string record = Write(family, marker);
         ASSERT_EQ(rename(record.c_str(), (outside + "/marker").c_str()), 0);
         ASSERT_EQ(symlink((outside + "/marker").c_str(), record.c_str()), 0);
     },
     TEXT_NOT_REGULAR_FILE},
    {"a record larger than any the program writes",
     [](Family& family, const std::string&) {
         WriteRecordText(family, "VEK change record 1\ntitle 1\nA\n" + std::string(5 << 20, 'x'));
     },
     TEXT_RECORD_UNREADABLE},
};

// The cases run side by side, each in a worker process with a tree of its own.
TEST(CommitRecovery, PlantedRecordsAreReportedAndNeverActedOn)
{
    const int count = int(sizeof(kPlanted) / sizeof(kPlanted[0]));
    RunForkedJobs(count, 300, [](int index) {
        const Planted& c = kPlanted[index];
        SCOPED_TRACE(c.name);
        TempDir state;
        ScopedStateHome home(state.Path());
        Family family;
        ASSERT_NE(family.a, nullptr);
        TempDir outside;
        WriteFileText(outside.File("victim"), "not a disk");
        ASSERT_EQ(chmod(outside.File("victim").c_str(), 0600), 0);
        c.plant(family, outside.Path());
        const auto tree = FolderState(family.tree.dir.Path());
        const auto elsewhere = FolderState(outside.Path());
        const auto records = FolderState(state.Path());
        const auto contents = TreeContents(*family.tree.ui.root);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_TRUE(LookAtTreeRecords(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{c.text});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), family.Marker());
        EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
        EXPECT_EQ(FolderState(outside.Path()), elsewhere);
        EXPECT_EQ(FolderState(state.Path()), records) << "the record itself is kept as it is";
        EXPECT_EQ(TreeContents(*ui.root), contents);
        // Reported once: it no longer stops the tree's operations.
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(ui.shown.size(), 1u);
    });
}

// A FIFO or a device at a record's name is neither waited on nor read without end.
TEST(CommitRecovery, RecordsThatAreNoFilesDoNotHang)
{
    const struct {
        const char* name;
        const char* plant;    // shell, with $M the record's path
    } cases[] = {
        {"FIFO", "mkfifo \"$M\""},
        {"link to /dev/zero", "ln -s /dev/zero \"$M\""},
        {"link to a FIFO", "mkfifo \"$M.fifo\" && ln -s \"$M.fifo\" \"$M\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state;
        ScopedStateHome home(state.Path());
        Family family;
        ASSERT_NE(family.a, nullptr);
        ASSERT_EQ(RunCommand("M=" + ShellQuote(NextRecordName(family)) + "; " + c.plant), 0);
        const auto tree = FolderState(family.tree.dir.Path());
        const auto records = FolderState(state.Path());
        WithinSeconds(20, [&] {
            ScriptedNodeUi& ui = family.tree.ui;
            EXPECT_TRUE(LookAtTreeRecords(ui));
            EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_NOT_REGULAR_FILE});
            EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
            EXPECT_EQ(FolderState(state.Path()), records);
        });
    }
}

// Only a record of this process's user can be one the program wrote.
TEST(CommitRecovery, RecordOfAnotherUserIsNotActedOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the record another owner";
    TempDir state;
    ScopedStateHome home(state.Path());
    Family family;
    ASSERT_NE(family.a, nullptr);
    const std::string disk = CopyToTemporary(family);
    CHANGE_RECORD_TEXT marker = Titled(family);
    marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
    const std::string record = Write(family, marker);
    ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0);
    const auto tree = FolderState(family.tree.dir.Path());
    EXPECT_TRUE(LookAtTreeRecords(family.tree.ui));
    EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{TEXT_RECORD_UNREADABLE});
    EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
    EXPECT_TRUE(PathExists(record));
}

struct Beside {
    const char* name;
    // Puts something at the tree's old marker name (path); outside is another folder holding
    // a file "victim".
    std::function<void(Family& family, const std::string& path, const std::string& outside)>
        plant;
};

// A record as the program formats one, for this tree, with the identities of the files now.
std::string RecordText(const Family& family, CHANGE_RECORD_TEXT marker)
{
    marker.treeFile = RecordTreeFile(family.tree.ui.dataFile);
    EXPECT_TRUE(FolderIdentityOf(marker.treeFile, &marker.treeFolderDevice,
                                 &marker.treeFolderInode));
    for (COMMIT_PAIR& pair : marker.pairs) {
        pair.targetWas = IdentityOf(pair.target);
        pair.temporaryWas = IdentityOf(pair.temporary);
    }
    for (const std::string& path : marker.removals)
        marker.removalsWere.push_back(IdentityOf(path));
    return FormatChangeRecord(marker);
}

const Beside kBeside[] = {
    {"a record with a pair over a file in another folder",
     [](Family& family, const std::string& path, const std::string& outside) {
         WriteFileText(outside + "/victim_VEK_TEMP", "planted");
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.pairs.push_back({outside + "/victim", outside + "/victim_VEK_TEMP"});
         WriteFileText(path, RecordText(family, marker));
     }},
    {"a record of a merge of A, left to take A out",
     [](Family& family, const std::string& path, const std::string&) {
         CHANGE_RECORD_TEXT marker = Titled(family);
         marker.operation = COMMIT_OPERATION_MERGE;
         AddRemovalsOfA(family, &marker);
         WriteFileText(path, RecordText(family, marker));
     }},
    {"a marker of the sealed layout",
     [](Family& family, const std::string& path, const std::string&) {
         const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
         WriteFileText(path, "VEK commit marker 2\ntitle 1\nA\nnode " +
                                 std::to_string(vmx.size()) + "\n" + vmx + "\nend 0 0\nseal 0\n");
     }},
    {"garbage", [](Family&, const std::string& path,
                   const std::string&) { WriteFileText(path, std::string(70000, '\x7f')); }},
    {"a FIFO",
     [](Family&, const std::string& path, const std::string&) {
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
     }},
    {"a link to /dev/zero",
     [](Family&, const std::string& path, const std::string&) {
         ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
     }},
    {"a link to a file elsewhere",
     [](Family&, const std::string& path, const std::string& outside) {
         ASSERT_EQ(symlink((outside + "/victim").c_str(), path.c_str()), 0);
     }},
    {"another user's file",
     [](Family&, const std::string& path, const std::string&) {
         WriteFileText(path, "VEK change record 1\n");
         if (geteuid() == 0) {
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         }
     }},
};

// Whatever stands beside a tree under the name where the program once kept its marker is a
// user's file: a look neither reads nor changes it (nor waits on it), and the tree's
// operations go on as if it were not there.
TEST(CommitRecovery, FilesAtTheOldMarkerNameAreLeftAlone)
{
    const int count = int(sizeof(kBeside) / sizeof(kBeside[0]));
    RunForkedJobs(count, 300, [](int index) {
        const Beside& c = kBeside[index];
        SCOPED_TRACE(c.name);
        TempDir state;
        ScopedStateHome home(state.Path());
        Family family;
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        ASSERT_TRUE(ui.SaveData());
        TempDir outside;
        WriteFileText(outside.File("victim"), "not a disk");
        const std::string planted = BesideTree(family);
        c.plant(family, planted, outside.Path());
        const std::string name = "./" + planted.substr(planted.rfind('/') + 1);
        const std::string plantedState = FolderState(family.tree.dir.Path())[name];
        ASSERT_FALSE(plantedState.empty());
        const auto tree = FolderState(family.tree.dir.Path());
        const auto elsewhere = FolderState(outside.Path());
        const auto merged = NodeTestTree::Contents(*family.a);

        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_TRUE(ui.Texts().empty());
        EXPECT_EQ(FolderState(family.tree.dir.Path()), tree);
        EXPECT_TRUE(TreeRecords(ui.dataFile).empty());

        MergeIntoParentOperation(ui, family.a);
        EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
        EXPECT_TRUE(ui.root->children.empty());
        EXPECT_EQ(NodeTestTree::Contents(*ui.root), merged);
        EXPECT_EQ(FolderState(family.tree.dir.Path())[name], plantedState);
        EXPECT_EQ(FolderState(outside.Path()), elsewhere);
        EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
    });
}

// A copy of a tree's folder taken while a change was under way (a backup, a tree sent to
// someone) never plays the record: its paths name the original's files. A look at the copy
// finds no record of its own; a copy put back in the original's place is not the folder the
// record was written for.
TEST(CommitRecovery, CopiedTreeFolderLeavesTheOriginalAlone)
{
    TempDir state;
    ScopedStateHome home(state.Path());
    Family family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const std::string disk = family.OnePairCommitFiles();
    const std::string newSha = FolderDigests(family.RootFile(""))["./disk1.vmdk_VEK_TEMP"];
    CHANGE_RECORD_TEXT marker = Titled(family);
    marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
    AddRemovalsOfA(family, &marker);
    const std::string record = Write(family, marker);

    TempDir copies;
    const std::string copy = copies.File("copy");
    const std::string original = family.tree.dir.Path();
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(original) + " " + ShellQuote(copy)), 0);
    const auto originalState = FolderState(original);
    const auto copyState = FolderState(copy);
    {
        ScriptedNodeUi copyUi;
        copyUi.dataFile = NodeTestTree::Wide(copy + "/tree.vek");
        ASSERT_TRUE(ReadTreeDataFile(copyUi.dataFile, copyUi.root));
        copyUi.root->children.clear();   // even with the node gone from the copy's tree
        EXPECT_TRUE(LookAtTreeRecords(copyUi));
        EXPECT_TRUE(copyUi.Texts().empty());
        EXPECT_EQ(FolderState(original), originalState);
        EXPECT_EQ(FolderState(copy), copyState) << "the copy's change files are left alone";
    }
    {
        // The copy restored where the original was, the original kept aside.
        const std::string aside = copies.File("aside");
        ASSERT_EQ(rename(original.c_str(), aside.c_str()), 0);
        ASSERT_EQ(rename(copy.c_str(), original.c_str()), 0);
        ScriptedNodeUi restoredUi;
        restoredUi.dataFile = ui.dataFile;
        ASSERT_TRUE(ReadTreeDataFile(restoredUi.dataFile, restoredUi.root));
        EXPECT_TRUE(LookAtTreeRecords(restoredUi));
        ASSERT_EQ(restoredUi.Texts(), std::vector<int>{TEXT_RECORD_REFUSED});
        EXPECT_EQ(NodeTestTree::Narrow(restoredUi.shown[0].argument), record);
        EXPECT_EQ(FolderState(original), copyState);
        ASSERT_EQ(rename(original.c_str(), copy.c_str()), 0);
        ASSERT_EQ(rename(aside.c_str(), original.c_str()), 0);
    }

    // The original's own look still finishes it.
    EXPECT_TRUE(LookAtTreeRecords(ui));
    EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FINISHED});
    EXPECT_EQ(FolderDigests(family.RootFile(""))["./disk1.vmdk"], newSha);
    EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*family.a))));
    EXPECT_FALSE(PathExists(record));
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
        TempDir state;
        ScopedStateHome home(state.Path());
        Family family;
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string disk = family.OnePairCommitFiles();
        const std::string aDisk = NodeTestTree::DiskPath(*family.a, 0);
        CHANGE_RECORD_TEXT marker = Titled(family);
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

        EXPECT_TRUE(LookAtTreeRecords(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FILE_CHANGED});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), written);
        EXPECT_EQ(FolderState(family.tree.dir.Path()), files);
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(ui.shown.size(), 1u);
    }
}

// Where the file system has no hard links a commit moves its target aside before the
// temporary takes its name. Cut short in between and then not finished (its temporary
// changed or gone), the target gets its old file back: the tree never names a missing disk.
// A change left without any new file and none of whose targets was replaced is dropped
// without a word: nothing of it reached the disks.
TEST(CommitRecovery, TargetMovedAsideIsPutBackWhenTheCommitCannotGoOn)
{
    const struct {
        const char* name;
        const char* spoil;   // shell, with $T the temporary's path
        std::vector<int> texts;
        bool kept;           // the record stays for a finish
    } cases[] = {
        {"temporary changed", "printf x >> \"$T\"", {TEXT_COMMIT_FILE_CHANGED}, true},
        {"temporary gone", "rm \"$T\"", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state;
        ScopedStateHome home(state.Path());
        Family family;
        ASSERT_NE(family.a, nullptr);
        const std::string disk = CopyToTemporary(family);
        const std::string old = FolderDigests(family.RootFile(""))["./disk1.vmdk"];
        CHANGE_RECORD_TEXT marker = Titled(family);
        marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
        Write(family, marker);
        ASSERT_EQ(rename(disk.c_str(), (disk + "_VEK_DEL").c_str()), 0);
        ASSERT_EQ(RunCommand("T=" + ShellQuote(disk + "_VEK_TEMP") + "; " + c.spoil), 0);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_TRUE(LookAtTreeRecords(ui));
        ASSERT_EQ(ui.Texts(), c.texts);
        if (c.kept) {
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), disk + "_VEK_TEMP");
            EXPECT_EQ(ui.shown[0].argument1, marker.title) << "the box names the node too";
        }
        EXPECT_EQ(FolderDigests(family.RootFile(""))["./disk1.vmdk"], old);
        EXPECT_FALSE(PathExists(disk + "_VEK_DEL"));
        EXPECT_EQ(PathExists(family.Marker()), c.kept) << "kept for a finish once the file is back";
        EXPECT_TRUE(ui.root->children.size() == 1u);
        if (!c.kept) {
            // Nothing stands in the way of doing it again.
            MergeIntoParentOperation(ui, family.a);
            EXPECT_TRUE(ui.root->children.empty());
        }
    }
}

// The root's folder's files whose names hold _VEK_TEMP or _VEK_DEL, with their digests.
std::map<std::string, std::string> ChangeFiles(const Family& family)
{
    std::map<std::string, std::string> found;
    for (const auto& file : FolderDigests(family.RootFile("")))
        if (file.first.find("_VEK_TEMP") != std::string::npos ||
            file.first.find("_VEK_DEL") != std::string::npos)
            found.insert(file);
    return found;
}

// A merge of A cut short right after its first disk swap, the tree saved first; the record
// it left in the current state folder (empty when none).
std::string MergeCutAfterItsFirstSwap(Family& family)
{
    MergeCutAfterFirstSwap(NodeTestTree::Narrow(family.tree.ui.dataFile), family.a->title);
    return family.Marker();
}

// The changes' files in the root's folder, by their full paths.
std::vector<std::string> ChangeFilePaths(const Family& family)
{
    std::vector<std::string> paths;
    for (const auto& file : ChangeFiles(family))
        paths.push_back(family.RootFile(file.first.substr(2)));
    return paths;
}

// A merge cut short between its disk swaps on one computer, then the tree used from another
// (the same user's home on another machine, its own state folder): the other computer has no
// record of the change and cannot tell whether it is still under way. It leaves every file of
// the change as it is and refuses the operations on the disks the change stands beside; the
// first computer's look then finishes the merge.
TEST(CommitRecovery, AnotherComputerLeavesACutShortMergeToItsOwn)
{
    TempDir states;
    const std::string first = states.File("first");
    const std::string other = states.File("other");
    ScopedStateHome home(first);
    Family family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const auto merged = NodeTestTree::Contents(*family.a);
    const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));

    const std::string record = MergeCutAfterItsFirstSwap(family);
    ASSERT_FALSE(record.empty());
    const auto changeFiles = ChangeFiles(family);
    // The first disk's old file kept aside; the split disk's new extent still a temporary
    // (its descriptor stays as it is: the merge has no new one to write).
    ASSERT_EQ(ChangeFilePaths(family),
              (std::vector<std::string>{family.RootFile("disk1.vmdk_VEK_DEL"),
                                        family.RootFile("disk2-s001.vmdk_VEK_TEMP")}));
    const auto files = FolderState(family.tree.dir.Path());

    {
        ScopedStateHome elsewhere(other);
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_TRUE(ui.Texts().empty());
        const struct {
            const char* name;
            std::function<void()> run;
        } operations[] = {
            {"create child", [&] { CreateChildNodeOperation(ui, family.a, false); }},
            {"merge", [&] { MergeIntoParentOperation(ui, family.a); }},
            {"delete leaf", [&] { DeleteLeafNodeOperation(ui, family.a); }},
            {"delete root", [&] { DeleteRootNodeOperation(ui); }},
        };
        for (const auto& operation : operations) {
            SCOPED_TRACE(operation.name);
            ui.shown.clear();
            operation.run();
            ExpectRefusedNamingOneOf(ui, ChangeFilePaths(family));
            EXPECT_EQ(ui.root->children.size(), 1u);
            EXPECT_TRUE(family.a->children.empty());
            EXPECT_EQ(FolderState(family.tree.dir.Path()), files);
            EXPECT_EQ(ChangeFiles(family), changeFiles);
            EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
        }
    }

    ExpectOwnLookFinishesMerge(ui, family.tree.dir.Path(), merged, aVmx);
    EXPECT_FALSE(PathExists(record));
    EXPECT_TRUE(ChangeFiles(family).empty());
}

// The drive that holds the tree unplugged while a merge cut short waits there: the record
// stays however long the drive is away (a missing path on a volume not attached proves
// nothing). Plugged in again, a backup copy of the tree file opened first takes nothing of
// the merge and cannot use its disks; the tree's own look then finishes it.
TEST(CommitRecovery, UnpluggedDriveKeepsItsChangeUntilItsTreeIsBack)
{
    TempDir state;
    ScopedStateHome home(state.Path());
    Family family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const auto merged = NodeTestTree::Contents(*family.a);
    const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    const std::string record = MergeCutAfterItsFirstSwap(family);
    ASSERT_FALSE(record.empty());
    const auto changeFiles = ChangeFiles(family);

    // Unplugged; the program started hours later, and another tree looked at.
    const std::string drive = family.tree.dir.Path();
    ASSERT_EQ(rename(drive.c_str(), (drive + "-away").c_str()), 0);
    ASSERT_EQ(RunCommand("touch -d '3 hours ago' " + ShellQuote(record)), 0);
    SettleInterruptedCopies();
    {
        RootAndChild elsewhere;
        EXPECT_TRUE(LookAtTreeRecords(elsewhere.tree.ui));
    }
    EXPECT_TRUE(PathExists(record));
    ASSERT_EQ(rename((drive + "-away").c_str(), drive.c_str()), 0);

    // Plugged in again: the backup first.
    const std::string backup = family.tree.Folder("backup.vek");
    ASSERT_EQ(RunCommand("cp " + ShellQuote(NodeTestTree::Narrow(ui.dataFile)) + " " +
                         ShellQuote(backup)),
              0);
    {
        LoadedTree other(backup);
        EXPECT_TRUE(LookAtTreeRecords(other.ui));
        EXPECT_TRUE(other.ui.Texts().empty());
        MergeIntoParentOperation(other.ui, other.Find(family.a->title));
        ExpectRefusedNamingOneOf(other.ui, ChangeFilePaths(family));
    }
    EXPECT_EQ(ChangeFiles(family), changeFiles);
    EXPECT_TRUE(PathExists(record));

    ExpectOwnLookFinishesMerge(ui, family.tree.dir.Path(), merged, aVmx);
    EXPECT_FALSE(PathExists(record));
    EXPECT_TRUE(ChangeFiles(family).empty());
}

// A marker beside the tree and an older copy of the tree file put back after a create child
// (restored from a backup, or left by an older version of the program): the child made since
// is the user's, and no look takes its files, whatever the marker says of them.
TEST(CommitRecovery, MarkerPutBackBesideTheTreeRemovesNothing)
{
    TempDir state;
    ScopedStateHome home(state.Path());
    Family family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    TempDir kept;
    const std::string dataFile = NodeTestTree::Narrow(ui.dataFile);
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dataFile) + " " + ShellQuote(kept.File("tree.vek"))), 0);

    CreateChildNodeOperation(ui, family.a, false);
    ASSERT_EQ(family.a->children.size(), 1u);
    const CVEKNode& child = *family.a->children.back();
    ASSERT_TRUE(QemuWritePattern(NodeTestTree::DiskPath(child, 0), 0x43, 1 << 20, 256 << 10));
    const auto written = NodeTestTree::Contents(child);
    const std::string childVmx = NodeTestTree::Narrow(NodeVmxPath(child));
    CHANGE_RECORD_TEXT marker = Titled(family);
    marker.operation = COMMIT_OPERATION_CREATE;
    marker.nodeVmx = childVmx;
    for (const std::wstring& file : NodeFilesToRemove(child, ui.root.get()))
        marker.removals.push_back(NodeTestTree::Narrow(file));
    ASSERT_GE(marker.removals.size(), 2u);
    // As a create lists its files before making them: none there yet.
    marker.treeFile = RecordTreeFile(ui.dataFile);
    ASSERT_TRUE(FolderIdentityOf(marker.treeFile, &marker.treeFolderDevice,
                                 &marker.treeFolderInode));
    marker.sinceNs = 1;
    marker.removalsWere.assign(marker.removals.size(), FILE_IDENTITY());
    WriteFileText(BesideTree(family), FormatChangeRecord(marker));
    ASSERT_EQ(RunCommand("cp " + ShellQuote(kept.File("tree.vek")) + " " + ShellQuote(dataFile)), 0);
    const auto files = FolderState(family.tree.dir.Path());

    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        LoadedTree older(dataFile);
        ASSERT_NE(older.Find(family.a->title), nullptr);
        EXPECT_TRUE(older.Find(family.a->title)->children.empty()) << "the older tree";
        EXPECT_TRUE(LookAtTreeRecords(older.ui));
        EXPECT_TRUE(older.ui.Texts().empty());
        EXPECT_EQ(FolderState(family.tree.dir.Path()), files);
        EXPECT_TRUE(PathExists(childVmx));
        EXPECT_EQ(NodeTestTree::Contents(child), written);
    }
}

// A link planted at a record's name while an operation waits for an answer (at the name
// beside the tree where the program once kept its marker, or at the name its record is
// about to take) is never written through, and a dangling one makes no file where it points:
// the operation goes on under a name of its own.
TEST(CommitRecovery, LinkAtARecordsNameIsNotWrittenThrough)
{
    for (bool beside : {true, false}) {
        for (bool dangling : {false, true}) {
            const bool merge = dangling != beside;
            SCOPED_TRACE(std::string(merge ? "merge" : "delete") + (dangling ? ", dangling" : "") +
                         (beside ? ", beside the tree" : ", in the state folder"));
            TempDir state;
            ScopedStateHome home(state.Path());
            Family family;
            ASSERT_NE(family.a, nullptr);
            TempDir outside;
            WriteFileText(outside.File("victim"), "a user's file");
            const std::string target = outside.File(dangling ? "nothing" : "victim");
            ScriptedNodeUi& ui = family.tree.ui;
            const std::string linkPath = beside ? BesideTree(family) : NextRecordName(family);
            ui.onMessage = [&](int text) {
                if (text == TEXT_ASK_MERGE || text == TEXT_ASK_DELETE_LEAF) {
                    EXPECT_EQ(symlink(target.c_str(), linkPath.c_str()), 0);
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
            char pointsTo[4096] = {};
            ASSERT_GT(readlink(linkPath.c_str(), pointsTo, sizeof(pointsTo) - 1), 0)
                << "the link is still there";
            EXPECT_EQ(std::string(pointsTo), target);
            EXPECT_EQ(TreeRecords(ui.dataFile).size(), beside ? 0u : 1u)
                << "only the planted link is left";
        }
    }
}

}  // namespace
