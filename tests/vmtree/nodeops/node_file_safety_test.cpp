// The files a merge replaces are the user's: a link planted under a temporary's name is never
// written through, modes survive the replacement, a read-only disk is not replaced at all;
// and the record of a change cut short (in the user's state folder) is finished once, read
// strictly, and never removes the files of a node the tree still names.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/refused_operations.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

std::string Sha(const std::string& path)
{
    auto files = FolderDigests(path.substr(0, path.rfind('/')));
    return files["./" + path.substr(path.rfind('/') + 1)];
}

mode_t Mode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A state folder of the test's own: its records never meet another test's.
struct OwnState {
    TempDir folder;
    ScopedStateHome home{folder.Path()};
};

// Links at the temporaries' names are no files of a change this user's program has under
// way: the merge leaves them as they are (neither followed nor removed) and is refused naming
// one; once their owner has taken them away, the merge goes on.
TEST(NodeFileSafety, LinksPlantedAtTemporariesAreNotFollowed)
{
    OwnState state;
    RootAndChild family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    TempDir outside;
    WriteFileText(outside.File("victim"), "not a disk");
    const std::string victimSha = Sha(outside.File("victim"));
    const std::vector<std::string> names = {"disk1.vmdk_VEK_TEMP", "disk2-s001.vmdk_VEK_TEMP",
                                            "disk2.vmdk_VEK_TEMP"};
    for (const std::string& name : names)
        ASSERT_EQ(symlink(outside.File("victim").c_str(), family.RootFile(name).c_str()), 0);
    const auto contents = NodeTestTree::Contents(*family.a);
    const auto files = FolderState(family.tree.dir.Path());
    MergeIntoParentOperation(ui, family.a);
    std::vector<std::string> temporaries;
    for (const std::string& name : names)
        temporaries.push_back(family.RootFile(name));
    ExpectRefusedNamingOneOf(ui, temporaries);
    EXPECT_EQ(FolderState(family.tree.dir.Path()), files) << "the links are left as they are";
    EXPECT_EQ(Sha(outside.File("victim")), victimSha);
    EXPECT_EQ(ui.root->children.size(), 1u);
    EXPECT_TRUE(TreeRecords(ui.dataFile).empty());

    for (const std::string& name : names)
        ASSERT_EQ(unlink(family.RootFile(name).c_str()), 0);
    ui.shown.clear();
    MergeIntoParentOperation(ui, family.a);
    EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_EQ(NodeTestTree::Contents(*ui.root), contents);
    EXPECT_EQ(Sha(outside.File("victim")), victimSha);
    EXPECT_TRUE(LeftoverTemporaries(family.tree.dir.Path()).empty());
}

TEST(NodeFileSafety, ReplacedDisksKeepTheirModes)
{
    OwnState state;
    for (mode_t bits : {0600, 0640}) {
        SCOPED_TRACE(bits);
        RootAndChild family;
        ASSERT_NE(family.a, nullptr);
        const std::vector<std::string> files = {"disk1.vmdk", "disk2.vmdk", "disk2-s001.vmdk"};
        for (const std::string& file : files)
            ASSERT_EQ(chmod(family.RootFile(file).c_str(), bits), 0);
        const auto contents = NodeTestTree::Contents(*family.a);
        MergeIntoParentOperation(family.tree.ui, family.a);
        EXPECT_EQ(NodeTestTree::Contents(*family.tree.ui.root), contents);
        for (const std::string& file : files)
            EXPECT_EQ(Mode(family.RootFile(file)), bits) << file;
    }
}

// A disk file its owner made read-only (an extent of the split disk, or the monolithic disk)
// stops the merge before anything changes, with its own text naming the file.
TEST(NodeFileSafety, ReadOnlyDisksAreNotReplaced)
{
    OwnState state;
    for (const char* file : {"disk1.vmdk", "disk2-s001.vmdk"}) {
        SCOPED_TRACE(file);
        RootAndChild family;
        ASSERT_NE(family.a, nullptr);
        ASSERT_EQ(chmod(family.RootFile(file).c_str(), 0444), 0);
        const auto files = family.tree.UserFiles();
        MergeIntoParentOperation(family.tree.ui, family.a);
        EXPECT_EQ(family.tree.ui.Texts(), (std::vector<int>{TEXT_ASK_MERGE, TEXT_DISK_READ_ONLY}));
        // The box names the file and whose disk it is: the parent's, not the merged node's.
        EXPECT_EQ(NodeTestTree::Narrow(family.tree.ui.shown.back().argument),
                  family.RootFile(file) + ", of the node \"Root\"");
        EXPECT_EQ(family.tree.UserFiles(), files);
        EXPECT_EQ(family.tree.ui.root->children.size(), 1u);
    }
}

// A record written by hand: the pair is finished once with one box naming the node, the
// displaced file beside it goes, and a second look finds nothing.
TEST(NodeFileSafety, InterruptedCommitIsFinishedOnce)
{
    OwnState state;
    RootAndChild family;
    ASSERT_NE(family.a, nullptr);
    ScriptedNodeUi& ui = family.tree.ui;
    const std::string disk = family.OnePairCommitFiles();
    const std::string newSha = Sha(disk + "_VEK_TEMP");
    CHANGE_RECORD_TEXT marker;
    marker.title = L"Machine \u00e9";
    marker.pairs.push_back({disk, disk + "_VEK_TEMP"});
    const std::string record = WriteTreeRecord(ui.dataFile, marker);

    EXPECT_TRUE(LookAtTreeRecords(ui));
    ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_COMMIT_FINISHED});
    EXPECT_EQ(ui.shown[0].argument, marker.title);
    EXPECT_EQ(Sha(disk), newSha);
    EXPECT_TRUE(LeftoverTemporaries(family.tree.dir.Path()).empty());
    EXPECT_FALSE(PathExists(record));
    EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
    EXPECT_TRUE(LookAtTreeRecords(ui));
    EXPECT_EQ(ui.shown.size(), 1u);
}

// The files of a removed node go only when the saved tree no longer names it.
TEST(NodeFileSafety, RemovalsWaitForTheSavedTree)
{
    OwnState state;
    for (bool stillListed : {true, false}) {
        SCOPED_TRACE(stillListed ? "save did not happen" : "save happened");
        RootAndChild family;
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        CHANGE_RECORD_TEXT marker;
        marker.title = family.a->title;
        marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
        for (const std::wstring& file : NodeFilesToRemove(*family.a, nullptr))
            marker.removals.push_back(NodeTestTree::Narrow(file));
        const auto files = family.tree.UserFiles();
        const std::string splitDisk = NodeTestTree::DiskPath(*family.a, 1);
        const std::string record = WriteTreeRecord(ui.dataFile, marker);
        if (!stillListed)
            ui.root->children.clear();
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(PathExists(marker.nodeVmx), stillListed);
        EXPECT_EQ(PathExists(splitDisk), stillListed);
        EXPECT_EQ(ui.Texts(), stillListed ? std::vector<int>{} : std::vector<int>{TEXT_COMMIT_FINISHED});
        if (stillListed) {
            EXPECT_EQ(family.tree.UserFiles(), files);
        }
        EXPECT_FALSE(PathExists(record)) << "nothing of it is left to do";
    }
}

// A parent's .vmx whose name change was cut short ends up under the name the saved tree gives
// it, under that name only; a file of its own under the other name is left alone. No box:
// no disk was touched.
TEST(NodeFileSafety, VmxNameFollowsTheSavedTree)
{
    OwnState state;
    const struct {
        const char* name;
        const char* before;     // the marker's names, relative to the root's folder
        const char* after;
        const char* prepare;    // shell, in the root's folder (the tree names vm.vmx)
        bool otherLeft;         // the name the tree does not give stays
    } cases[] = {
        {"renamed, the save missed", "vm.vmx", "vm.vmx_VEK", "mv vm.vmx vm.vmx_VEK", false},
        {"second name added, the save missed", "vm.vmx", "vm.vmx_VEK", "ln vm.vmx vm.vmx_VEK",
         false},
        {"saved, the old name not yet dropped", "vm.vmx_VEK", "vm.vmx", "ln vm.vmx vm.vmx_VEK",
         false},
        {"another file under the other name", "vm.vmx_VEK", "vm.vmx", "cp vm.vmx vm.vmx_VEK",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootAndChild family;
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string vmx = family.RootFile("vm.vmx");
        const std::string vmxSha = Sha(vmx);
        ASSERT_EQ(RunCommand("cd " + ShellQuote(family.tree.Folder("root")) + " && " + c.prepare), 0);
        CHANGE_RECORD_TEXT marker;
        marker.title = ui.root->title;
        marker.vmxBefore = family.RootFile(c.before);
        marker.vmxAfter = family.RootFile(c.after);
        const std::string record = WriteTreeRecord(ui.dataFile, marker);
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_TRUE(ui.Texts().empty());
        EXPECT_EQ(Sha(vmx), vmxSha);
        EXPECT_EQ(PathExists(vmx + "_VEK"), c.otherLeft);
        EXPECT_FALSE(PathExists(record));
    }
}

// Records that are not exactly what the program writes are not acted on: no file is touched,
// the record itself included, and one box names it.
const char kZeroInPath[] =
    "VEK change record 1\ntitle 1\nA\ntree 2 1 1\n/t\nsince 5\npair 2 1\n/\0\n/\n"
    "file 0 0 0 0\nfile 0 0 0 0\nend 1 0 0\n";

TEST(NodeFileSafety, MalformedRecordsChangeNothing)
{
    OwnState state;
    const std::string magic = "VEK change record 1\n";
    const std::string head = magic + "title 1\nA\ntree 2 1 1\n/t\nsince 5\n";
    const std::string none = "file 0 0 0 0\n";
    const std::string pair = "pair 5 4\n/x/ab\n/x/c\n" + std::string("file 1 2 3 4\n") + none;
    const std::string good = head + pair + "made 2\n/m\nend 1 0 1\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"other magic", "VEK change record 2\ntitle 1\nA\ntree 2 1 1\n/t\nsince 5\nend 0 0 0\n"},
        {"the marker layout once kept beside the tree",
         "VEK commit marker 2\ntitle 1\nA\ntree 2 1 1\n/t\nend 0 0\n"},
        {"no tree", magic + "title 1\nA\nsince 5\nend 0 0 0\n"},
        {"no time", magic + "title 1\nA\ntree 2 1 1\n/t\nend 0 0 0\n"},
        {"commit after the tree", magic + "title 1\nA\ntree 2 1 1\n/t\ncommit\nsince 5\nend 0 0 0\n"},
        {"cut short", good.substr(0, good.size() - 3)},
        {"count too high", head + "end 1 0 0\n"},
        {"two counts", head + "end 0 0\n"},
        {"made not counted", head + pair + "made 2\n/m\nend 1 0 0\n"},
        {"made before the pairs", head + "made 2\n/m\n" + pair + "end 1 0 1\n"},
        {"length past the end", magic + "title 900\nA\ntree 2 1 1\n/t\nsince 5\nend 0 0 0\n"},
        {"bytes after the end", good + "x"},
        {"empty temporary", head + "pair 1 0\n/\n\n" + none + none + "end 1 0 0\n"},
        {"pair without identities", head + "pair 5 4\n/x/ab\n/x/c\nend 1 0 0\n"},
        {"zero in a path", std::string(kZeroInPath, sizeof(kZeroInPath) - 1)},
        {"removal without node", head + "remove 1\n/\n" + none + "end 0 1 0\n"},
        {"number past 64 bits",
         magic + "title 1\nA\ntree 2 1 99999999999999999999\n/t\nsince 5\nend 0 0 0\n"},
        {"vmx with one name", head + "vmx 2 0\n/a\n\nend 0 0 0\n"},
        {"vmx after the removals",
         head + "node 2\n/n\nremove 2\n/r\n" + none + "vmx 2 2\n/a\n/b\nend 0 1 0\n"},
        {"empty made path", head + "made 0\n\nend 0 0 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootAndChild family;
        ScriptedNodeUi& ui = family.tree.ui;
        CHANGE_RECORD_TEXT titled;
        titled.title = L"A";
        const std::string record = WriteTreeRecord(ui.dataFile, titled);
        WriteFileText(record, c.text);
        const auto files = family.tree.UserFiles();
        const auto recordDigest = FolderDigests(state.folder.Path());
        CHANGE_RECORD_TEXT read;
        EXPECT_FALSE(ReadChangeRecord(NodeTestTree::Wide(record), &read));
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_RECORD_UNREADABLE});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), record);
        EXPECT_EQ(family.tree.UserFiles(), files);
        EXPECT_EQ(FolderDigests(state.folder.Path()), recordDigest);
    }
    // The good one reads back as written.
    TempDir dir;
    WriteFileText(dir.File("m"), good);
    CHANGE_RECORD_TEXT read;
    ASSERT_TRUE(ReadChangeRecord(NodeTestTree::Wide(dir.File("m")), &read));
    ASSERT_EQ(read.pairs.size(), 1u);
    EXPECT_EQ(read.pairs[0].target, "/x/ab");
    EXPECT_EQ(read.pairs[0].temporary, "/x/c");
    EXPECT_EQ(read.pairs[0].targetWas.inode, 2u);
    EXPECT_EQ(read.pairs[0].targetWas.modifiedNs, 4u);
    EXPECT_EQ(read.pairs[0].temporaryWas.inode, 0u);
    EXPECT_EQ(read.treeFile, "/t");
    EXPECT_EQ(read.sinceNs, 5u);
    EXPECT_FALSE(read.committing);
    EXPECT_EQ(read.made, std::vector<std::string>{"/m"});
    EXPECT_EQ(read.title, L"A");
}

}  // namespace
