// Copy node into a folder where something not made by this user's copy already stands under
// the copy's staging name, or whose user's state folder cannot keep the copy's record: the
// copy is refused before it begins, with a box naming what is wrong, and nothing in the
// destination (nor anywhere a link there leads) is changed. A journal an earlier version left
// in a tree folder is no instruction either.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

PRIVATE_STATE_FOLDERS;

VmFolderSpec ThreeSmallDisks()
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.diskMiB = 2;
    return spec;
}

// A journal as an earlier version kept in its staging folder, listing a victim's file.
std::string OldJournal(const std::string& victimFile)
{
    struct stat info;
    EXPECT_EQ(stat(victimFile.c_str(), &info), 0);
    return "VEK copy moves 2\nmove 9 " + std::to_string(info.st_dev) + " " +
           std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " 0\n../secret\n" +
           "end 1\n";
}

// A destination folder "dest" and a victim folder beside it; stage is the copy's staging name.
struct Destination {
    NodeTestTree tree{ThreeSmallDisks()};
    std::string dest = tree.Folder("dest");
    std::string stage = dest + "/vm.vmx_VEK_TEMP";
    std::string victim = tree.Folder("victim");

    Destination()
    {
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(dest) + " " + ShellQuote(victim)), 0);
        WriteFileText(victim + "/secret", "the victim's bytes");
        tree.ui.folder = NodeTestTree::Wide(dest);
    }
};

struct ForeignCase {
    const char* name;
    std::function<void(Destination&)> plant;
};

TEST(NodeCopyForeignStage, AnythingUnderTheStagingNameIsLeftAloneAndRefused)
{
    const ForeignCase cases[] = {
        {"a folder of the user's holding files",
         [](Destination& d) {
             ASSERT_EQ(mkdir(d.stage.c_str(), 0755), 0);
             ASSERT_EQ(mkdir((d.stage + "/notes").c_str(), 0700), 0);
             WriteFileText(d.stage + "/vm.vmx", "the user's own vmx");
             WriteFileText(d.stage + "/disk1.vmdk", "the user's own disk");
             WriteFileText(d.stage + "/notes/todo.txt", "keep me");
             ASSERT_EQ(chmod((d.stage + "/disk1.vmdk").c_str(), 0444), 0);
         }},
        {"a folder holding only files and an earlier version's journal",
         [](Destination& d) {
             ASSERT_EQ(mkdir(d.stage.c_str(), 0700), 0);
             WriteFileText(d.stage + "/vm.vmx", "a staged vmx");
             WriteFileText(d.stage + "/_VEK_MOVES", OldJournal(d.victim + "/secret"));
         }},
        {"an empty folder", [](Destination& d) { ASSERT_EQ(mkdir(d.stage.c_str(), 0700), 0); }},
        {"a file", [](Destination& d) { WriteFileText(d.stage, "a file of the user's"); }},
        {"a link to another folder",
         [](Destination& d) { ASSERT_EQ(symlink(d.victim.c_str(), d.stage.c_str()), 0); }},
        {"a link to nothing",
         [](Destination& d) { ASSERT_EQ(symlink("/nonexistent/vek", d.stage.c_str()), 0); }},
        {"a FIFO", [](Destination& d) { ASSERT_EQ(mkfifo(d.stage.c_str(), 0600), 0); }},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.name);
        Destination d;
        c.plant(d);
        const auto dest = FolderState(d.dest);
        const auto victim = FolderState(d.victim);
        CVEKNode copy;
        EXPECT_EQ(d.tree.CopyRoot(copy), -1);
        ASSERT_EQ(d.tree.ui.Texts(),
                  (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_FOREIGN_CHANGE_FILE}));
        EXPECT_EQ(NodeTestTree::Narrow(d.tree.ui.shown[1].argument), d.stage);
        EXPECT_EQ(FolderState(d.dest), dest);
        EXPECT_EQ(FolderState(d.victim), victim);
        EXPECT_EQ(RecordsInto(d.dest), 0);
    }
}

// Another machine's staging folder with a journal in it, as an earlier version left it: the
// copy goes through and touches none of it.
TEST(NodeCopyForeignStage, JournalInAnotherStagingFolderIsNotRead)
{
    Destination d;
    const std::string other = d.dest + "/other.vmx_VEK_TEMP";
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    WriteFileText(d.victim + "/vm.vmx", "the victim's vmx");
    WriteFileText(other + "/_VEK_MOVES", OldJournal(d.victim + "/secret"));
    ASSERT_EQ(symlink((d.victim + "/vm.vmx").c_str(), (other + "/vm.vmx").c_str()), 0);
    const auto planted = FolderState(other);
    const auto victim = FolderState(d.victim);
    CVEKNode copy;
    EXPECT_EQ(d.tree.CopyRoot(copy), 0);
    EXPECT_EQ(d.tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
    EXPECT_EQ(FolderState(other), planted);
    EXPECT_EQ(FolderState(d.victim), victim);
    EXPECT_TRUE(NodeTestTree::ReadsLike(*d.tree.ui.root, copy));
}

struct StateCase {
    const char* name;
    bool needsRoot;
    const char* spoil;   // shell commands run in the state folder's parent
    const char* atFault; // the folder the box names, below the state folder's parent
};

// The records cannot be kept: the copy is refused before anything is made in the destination,
// naming the state folder and what is wrong with it.
TEST(NodeCopyForeignStage, UnusableStateFolderRefusesTheCopy)
{
    const StateCase cases[] = {
        {"a file in its place", false, "mkdir -p vek && echo x > vek/copies", "/vek/copies"},
        {"a file in place of its parent", false, "echo x > vek", "/vek"},
        {"mode 0500", false, "mkdir -p vek/copies && chmod 0500 vek/copies", "/vek/copies"},
        {"another user's", true, "mkdir -p vek/copies && chown 65534 vek/copies",
         "/vek/copies"},
    };
    const std::string kept = getenv("XDG_STATE_HOME");
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        Destination d;
        const std::string state = d.tree.Folder("state");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(state) + " && cd " + ShellQuote(state) +
                             " && " + c.spoil),
                  0);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        CVEKNode copy;
        const int result = d.tree.CopyRoot(copy);
        setenv("XDG_STATE_HOME", kept.c_str(), 1);
        EXPECT_EQ(result, -1);
        ASSERT_EQ(d.tree.ui.Texts(),
                  (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_STATE_FOLDER_UNUSABLE}));
        EXPECT_EQ(NodeTestTree::Narrow(d.tree.ui.shown[1].argument), state + c.atFault);
        EXPECT_FALSE(d.tree.ui.shown[1].argument1.empty());
        EXPECT_EQ(FolderState(d.dest).size(), 1u) << "nothing is made in the destination";
    }
}

}  // namespace
