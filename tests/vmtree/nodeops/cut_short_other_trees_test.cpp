// A merge cut short between its disk swaps, then looks by other tree files that name the same
// machines (a backup copy of the tree file, a tree elsewhere naming them by absolute paths)
// before the tree's own look: those looks keep every file the merge still needs, and the
// tree's own look finishes it. A look on another computer (its own state folder) whose merge
// of the same node was cut before it made a file leaves every file of this merge alone. A
// merge that can no longer be finished is undone where that
// loses nothing, its record dropped where it no longer applies (its node merged on another
// computer), and what a kept record's box says to do lets the merge run again. A delete cut
// short where the file system has no hard links, right after it moved a disk file aside,
// leaves no name the saved tree relies on missing after any look.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/cut_after_swap.h"
#include "tests/vmtree/nodeops/killed_merge.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// As on FAT and exFAT: no hard links, so a replaced file is moved aside by a rename.
bool g_noHardLinks = false;
// Killed right after a disk file is moved aside.
bool g_killAfterMoveAside = false;
// The k-th rename of a temporary onto a disk file from now on fails (0: none).
int g_failTemporaryRenameAt = 0;
// Killed right after the first record of a change is placed, before the change makes a file.
bool g_killAfterRecordPlaced = false;

int TemporaryRenameFault(const char* from, const char* to)
{
    return IsDiskSwap(from, to) && g_failTemporaryRenameAt > 0 && --g_failTemporaryRenameAt == 0
               ? EIO
               : 0;
}

void KillAfterMoveAside(const char* from, const char* to)
{
    if (g_killAfterMoveAside && TextEndsWith(to, "_VEK_DEL") && strstr(from, ".vmdk") != nullptr)
        raise(SIGKILL);
}

// The rename's faults of this program, set before any test runs.
const bool g_renameHooksSet = [] {
    g_renameFault = TemporaryRenameFault;
    g_afterRename = KillAfterMoveAside;
    return true;
}();

}  // namespace

extern "C" int link(const char* existing, const char* name) noexcept
{
    typedef int (*LINK)(const char*, const char*);
    static LINK real = reinterpret_cast<LINK>(dlsym(RTLD_NEXT, "link"));
    if (g_noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return real(existing, name);
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to,
                      int flags) noexcept
{
    typedef int (*LINKAT)(int, const char*, int, const char*, int);
    static LINKAT real = reinterpret_cast<LINKAT>(dlsym(RTLD_NEXT, "linkat"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (g_killAfterRecordPlaced && result == 0 && TextEndsWith(to, ".change"))
        raise(SIGKILL);
    return result;
}

namespace {

// A state folder of the test's own while the object lives.
struct OwnStateHome {
    TempDir state;
    ScopedStateHome home{state.Path()};
};

// Root -> A saved in the tree file "tree.vek" of its folder, its records in a state folder of
// its own.
struct SavedFamily : OwnStateHome, RootAndChild {
    const std::string folder = tree.dir.Path();
    const std::string dataFile = folder + "/tree.vek";
    SavedFamily() { EXPECT_TRUE(tree.ui.SaveData()); }
};

// The merge of the node titled a into the root, killed in a child where seam says.
void MergeKilledAt(bool& seam, const std::string& dataFile, const std::wstring& a)
{
    MergeKilledInChild(dataFile, a, [&seam] { seam = true; });
}

// Every node of the tree says its folder by its absolute path.
void MakeAbsolute(CVEKNode& node)
{
    node.directoryAbsolute = true;
    for (const auto& child : node.children)
        MakeAbsolute(*child);
}

// A look at another tree file: no box, nothing of the pending merge taken.
void LookAt(const std::string& dataFile)
{
    LoadedTree other(dataFile);
    EXPECT_TRUE(LookAtTreeRecords(other.ui));
    EXPECT_TRUE(other.ui.shown.empty());
}

struct OtherTree {
    const char* name;
    // Makes the other tree file (the tree's folder, another folder) and looks at it.
    std::function<void(const std::string& folder, const std::string& elsewhere)> look;
};

const OtherTree kOtherTrees[] = {
    {"a backup copy of the tree file",
     [](const std::string& folder, const std::string&) {
         ASSERT_EQ(RunCommand("cp " + ShellQuote(folder + "/tree.vek") + " " +
                              ShellQuote(folder + "/backup.vek")),
                   0);
         LookAt(folder + "/backup.vek");
     }},
    {"a tree file in another folder naming the machines by absolute paths",
     [](const std::string& folder, const std::string& elsewhere) {
         LoadedTree copy(folder + "/tree.vek");
         MakeAbsolute(*copy.ui.root);
         copy.ui.dataFile = NodeTestTree::Wide(elsewhere + "/other.vek");
         ASSERT_TRUE(copy.ui.SaveData());
         LookAt(elsewhere + "/other.vek");
     }},
};

TEST(CutShortChange, OtherTreesLooksKeepWhatItNeeds)
{
    for (const OtherTree& other : kOtherTrees) {
        SCOPED_TRACE(other.name);
        SavedFamily family;
        const std::string& folder = family.folder;
        const auto merged = NodeTestTree::Contents(*family.a);
        const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
        MergeCutAfterFirstSwap(folder + "/tree.vek", family.a->title);
        ASSERT_TRUE(PathExists(family.Marker()));
        ASSERT_FALSE(LeftoverTemporaries(folder + "/root").empty());

        TempDir elsewhere;
        other.look(folder, elsewhere.Path());

        LoadedTree own(folder + "/tree.vek");
        ExpectOwnLookFinishesMerge(own.ui, folder, merged, aVmx);
    }
}

// The first temporary under the root's folder that the merge has yet to rename.
std::string PendingTemporary(const std::string& rootFolder)
{
    for (const std::string& file : LeftoverTemporaries(rootFolder))
        if (TextEndsWith(file.c_str(), "_VEK_TEMP"))
            return rootFolder + "/" + file.substr(file.rfind('/') + 1);
    return std::string();
}

// The file under the root's folder ending in suffix; empty when there is none.
std::string ChangeFileEndingIn(const std::string& rootFolder, const char* suffix)
{
    for (const std::string& file : LeftoverTemporaries(rootFolder))
        if (TextEndsWith(file.c_str(), suffix))
            return rootFolder + "/" + file.substr(file.rfind('/') + 1);
    return std::string();
}

// Removes every file under the root's folder ending in suffix.
void RemoveChangeFiles(const std::string& rootFolder, const char* suffix)
{
    for (std::string file; !(file = ChangeFileEndingIn(rootFolder, suffix)).empty();)
        ASSERT_EQ(unlink(file.c_str()), 0) << file;
}

// A merge cut short after its first swap that can no longer be finished (a temporary of a
// disk not yet swapped removed by hand), the old file of the swapped disk still kept: the look
// undoes the merge, and the disks are byte for byte as before it. A retry of the merge then
// succeeds.
// Two computers, each with its own state folder, merge the same node of a tree on a shared
// drive: A's run is cut right after its record (before it made any file), B's after its first
// disk swap, with the other temporaries of the root's split disk still to be renamed. A's
// look undoes A's merge and leaves every file of B's alone; B's look then finishes B's merge.
TEST(CutShortChange, AnotherComputersLookLeavesTheMergesFilesAlone)
{
    TempDir stateA;
    TempDir stateB;
    RootAndChild family;
    NodeTestTree& tree = family.tree;
    ASSERT_TRUE(tree.ui.SaveData());
    const std::string folder = tree.dir.Path();
    const std::string dataFile = folder + "/tree.vek";
    const auto merged = NodeTestTree::Contents(*family.a);
    const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    {
        ScopedStateHome home(stateA.Path());
        MergeKilledAt(g_killAfterRecordPlaced, dataFile, family.a->title);
        ASSERT_FALSE(family.Marker().empty());
        ASSERT_TRUE(LeftoverTemporaries(folder).empty()) << "A made no file";
    }
    std::map<std::string, std::string> leftByB;
    {
        ScopedStateHome home(stateB.Path());
        MergeCutAfterFirstSwap(dataFile, family.a->title);
        ASSERT_FALSE(family.Marker().empty());
        ASSERT_FALSE(PendingTemporary(folder + "/root").empty());
        leftByB = FolderState(folder);
    }
    {
        ScopedStateHome home(stateA.Path());
        LoadedTree look(dataFile);
        EXPECT_TRUE(LookAtTreeRecords(look.ui));
        EXPECT_TRUE(look.ui.shown.empty());
        EXPECT_TRUE(family.Marker().empty()) << "A's merge is undone";
        EXPECT_EQ(FolderState(folder), leftByB) << "every file of B's merge as B left it";
    }
    ScopedStateHome home(stateB.Path());
    LoadedTree own(dataFile);
    ExpectOwnLookFinishesMerge(own.ui, folder, merged, aVmx);
}

TEST(CutShortChange, MissingTemporaryUndoesTheMergeAndARetrySucceeds)
{
    SavedFamily family;
    NodeTestTree& tree = family.tree;
    const std::string& folder = family.folder;
    const auto merged = NodeTestTree::Contents(*family.a);
    const auto rootBefore = NodeTestTree::Contents(*tree.ui.root);
    const auto rootFiles = FolderDigests(folder + "/root");
    MergeCutAfterFirstSwap(folder + "/tree.vek", family.a->title);
    ASSERT_FALSE(ChangeFileEndingIn(folder + "/root", "_VEK_DEL").empty()) << "a disk swapped";
    const std::string gone = PendingTemporary(folder + "/root");
    ASSERT_FALSE(gone.empty());
    ASSERT_EQ(unlink(gone.c_str()), 0);

    LoadedTree own(folder + "/tree.vek");
    EXPECT_TRUE(LookAtTreeRecords(own.ui));
    ASSERT_EQ(own.ui.Texts(), std::vector<int>{TEXT_CHANGE_UNDONE});
    EXPECT_EQ(own.ui.shown[0].argument, family.a->title);
    EXPECT_FALSE(PathExists(family.Marker())) << "the record is dropped";
    EXPECT_TRUE(LeftoverTemporaries(folder).empty());
    EXPECT_EQ(FolderDigests(folder + "/root"), rootFiles) << "the root's files as before";
    CVEKNode* a = own.Find(family.a->title);
    ASSERT_NE(a, nullptr) << "A stays in the tree";
    EXPECT_EQ(NodeTestTree::Contents(*a), merged) << "A reads as it did";
    EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), rootBefore);
    own.ui.shown.clear();
    EXPECT_TRUE(LookAtTreeRecords(own.ui));
    EXPECT_TRUE(own.ui.shown.empty()) << "one box";

    MergeIntoParentOperation(own.ui, a);
    EXPECT_EQ(own.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_TRUE(own.ui.root->children.empty());
    EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), merged);
    EXPECT_TRUE(LeftoverTemporaries(folder).empty());
}

// A merge cut short on computer A; on computer B (its own state folder, no record) the user
// does what the box about the change's files says, moving each away, and merges there. A's
// look then tells once, truly, that the change no longer applies, drops its record and
// changes no file.
TEST(CutShortChange, MergeDoneOnAnotherComputerDropsTheRecord)
{
    TempDir states;
    const std::string computerA = states.File("a");
    const std::string computerB = states.File("b");
    TempDir movedAway;
    ScopedStateHome onA(computerA);
    RootAndChild family;
    NodeTestTree& tree = family.tree;
    ASSERT_TRUE(tree.ui.SaveData());
    const std::string folder = tree.dir.Path();
    const std::string dataFile = folder + "/tree.vek";
    const auto merged = NodeTestTree::Contents(*family.a);
    MergeCutAfterFirstSwap(dataFile, family.a->title);
    ASSERT_FALSE(TreeRecords(tree.ui.dataFile).empty());

    std::map<std::string, std::string> afterB;
    {
        ScopedStateHome onB(computerB);
        LoadedTree b(dataFile);
        for (int tries = 0; tries < 16; ++tries) {
            b.ui.shown.clear();
            MergeIntoParentOperation(b.ui, b.Find(family.a->title));
            if (b.ui.Texts() != std::vector<int>{TEXT_FOREIGN_CHANGE_FILE})
                break;
            // "move the file away"
            const std::string named = NodeTestTree::Narrow(b.ui.shown[0].argument);
            ASSERT_EQ(rename(named.c_str(),
                             movedAway.File(named.substr(named.rfind('/') + 1)).c_str()),
                      0);
        }
        ASSERT_EQ(b.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
        ASSERT_TRUE(b.ui.root->children.empty()) << "B merged";
        EXPECT_EQ(NodeTestTree::Contents(*b.ui.root), merged);
        afterB = FolderState(folder);
    }

    LoadedTree own(dataFile);
    EXPECT_TRUE(LookAtTreeRecords(own.ui));
    ASSERT_EQ(own.ui.Texts(), std::vector<int>{TEXT_CHANGE_NODE_GONE});
    EXPECT_EQ(own.ui.shown[0].argument, family.a->title);
    EXPECT_TRUE(TreeRecords(tree.ui.dataFile).empty()) << "the record is dropped";
    EXPECT_EQ(FolderState(folder), afterB) << "no file changed";
    EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), merged);
    LoadedTree next(dataFile);
    EXPECT_TRUE(LookAtTreeRecords(next.ui));
    EXPECT_TRUE(next.ui.shown.empty());
}

// A merge cut short after its first swap that its look cannot finish, each box's advice done
// exactly as it says: then the look and a merge again succeed, and every disk reads as before
// the merge (undone) or as after it, never a mix.
TEST(CutShortChange, WhatTheKeptRecordsBoxSaysLetsTheMergeRunAgain)
{
    const struct {
        const char* name;
        // After the cut: what makes the look keep the record (the root's family.folder).
        std::function<void(const std::string& root)> spoil;
        int box;
        // What the box says to do.
        std::function<void(const std::string& root, const std::string& named)> advice;
        int nextBox;   // the next look's
    } cases[] = {
        {"the swapped disk written since",
         [](const std::string& root) {
             const std::string old = ChangeFileEndingIn(root, "_VEK_DEL");
             const std::string disk = old.substr(0, old.size() - strlen("_VEK_DEL"));
             ASSERT_TRUE(QemuWritePattern(disk, 0x5a, 0, 65536));
         },
         TEXT_COMMIT_TARGET_WRITTEN,
         // "rename that _VEK_DEL file over it"
         [](const std::string&, const std::string& named) {
             ASSERT_EQ(rename((named + "_VEK_DEL").c_str(), named.c_str()), 0);
         },
         TEXT_CHANGE_UNDONE},
        {"a temporary changed",
         [](const std::string& root) {
             ASSERT_EQ(RunCommand("printf x >> " + ShellQuote(PendingTemporary(root))), 0);
         },
         TEXT_COMMIT_FILE_CHANGED,
         // "remove the change's files ending in _VEK_TEMP"
         [](const std::string& root, const std::string&) {
             RemoveChangeFiles(root, "_VEK_TEMP");
         },
         TEXT_CHANGE_UNDONE},
        {"the swapped disk written once its old file was gone, as the run removes it",
         [](const std::string& root) {
             const std::string old = ChangeFileEndingIn(root, "_VEK_DEL");
             ASSERT_EQ(unlink(old.c_str()), 0);
             // Its first sector written again with what it holds: the content is unchanged.
             const std::string disk = ShellQuote(old.substr(0, old.size() - strlen("_VEK_DEL")));
             ASSERT_EQ(RunCommand("sleep 0.01 && dd if=" + disk + " of=" + disk +
                                  " bs=512 count=1 conv=notrunc status=none"),
                       0);
         },
         TEXT_COMMIT_FILE_MISSING,
         // "remove its other files ending in _VEK_TEMP"
         [](const std::string& root, const std::string&) {
             RemoveChangeFiles(root, "_VEK_TEMP");
         },
         TEXT_CHANGE_FILES_GONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedFamily family;
        NodeTestTree& tree = family.tree;
        const auto merged = NodeTestTree::Contents(*family.a);
        const auto rootBefore = NodeTestTree::Contents(*tree.ui.root);
        MergeCutAfterFirstSwap(family.dataFile, family.a->title);
        c.spoil(family.folder + "/root");

        LoadedTree look(family.dataFile);
        EXPECT_TRUE(LookAtTreeRecords(look.ui));
        ASSERT_EQ(look.ui.Texts(), std::vector<int>{c.box});
        EXPECT_EQ(look.ui.shown[0].argument1, family.a->title);
        EXPECT_FALSE(TreeRecords(tree.ui.dataFile).empty()) << "kept";
        c.advice(family.folder + "/root", NodeTestTree::Narrow(look.ui.shown[0].argument));

        LoadedTree next(family.dataFile);
        EXPECT_TRUE(LookAtTreeRecords(next.ui));
        EXPECT_EQ(next.ui.Texts(), std::vector<int>{c.nextBox});
        EXPECT_TRUE(TreeRecords(tree.ui.dataFile).empty());
        CVEKNode* a = next.Find(family.a->title);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(NodeTestTree::Contents(*a), merged);
        if (c.nextBox == TEXT_CHANGE_UNDONE) {
            EXPECT_EQ(NodeTestTree::Contents(*next.ui.root), rootBefore) << "as before";
            EXPECT_TRUE(LeftoverTemporaries(family.folder).empty());
        }

        next.ui.shown.clear();
        MergeIntoParentOperation(next.ui, a);
        EXPECT_EQ(next.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
        EXPECT_TRUE(next.ui.root->children.empty());
        EXPECT_EQ(NodeTestTree::Contents(*next.ui.root), merged) << "as after the merge";
        EXPECT_TRUE(LeftoverTemporaries(family.folder).empty());
        LoadedTree saved(family.dataFile);
        EXPECT_TRUE(saved.ui.root->children.empty());
    }
}

// The delete of the root, killed in a child right after it moved the first disk file aside
// as it does where the file system has no hard links.
void DeleteRootCutAfterMoveAside(const std::string& dataFile)
{
    LoadedTree tree(dataFile);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_noHardLinks = true;
        g_killAfterMoveAside = true;
        DeleteRootNodeOperation(tree.ui);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came";
}

// The saved tree names no file that is missing: the node titled a reads as before (its whole
// chain is there), and so does every other node it names.
void ExpectNoNameMissing(const std::string& dataFile, const std::wstring& a,
                         const std::vector<std::string>& before)
{
    LoadedTree saved(dataFile);
    CVEKNode* node = saved.Find(a);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(NodeTestTree::Contents(*node), before);
    for (const std::string& digest : NodeTestTree::Contents(*saved.ui.root))
        EXPECT_FALSE(digest.empty()) << "a disk of the root cannot be read";
}

TEST(CutShortChange, DeleteCutAfterAMoveAsideNeverLeavesANameMissing)
{
    const struct {
        const char* name;
        bool spoil;               // the moved-aside file's temporary changed before the look
        int failingRenames;       // renames of the look that fail
        std::vector<int> texts;   // the first look's boxes
    } cases[] = {
        {"nothing else happens", false, 0, {TEXT_DELETE_FINISHED}},
        {"the look's rename fails, a second look retries", false, 1, {TEXT_COMMIT_NOT_FINISHED}},
        {"the temporary changed", true, 0, {TEXT_COMMIT_FILE_CHANGED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedFamily family;
        NodeTestTree& tree = family.tree;
        const std::string& folder = family.folder;
        const std::string& dataFile = family.dataFile;
        const std::wstring aTitle = family.a->title;
        const auto before = NodeTestTree::Contents(*family.a);
        const std::string rootVmx = NodeTestTree::Narrow(NodeVmxPath(*tree.ui.root));
        DeleteRootCutAfterMoveAside(dataFile);

        // One disk file of A's under its displaced name only, its temporary beside it.
        std::string target;
        for (const std::string& file : LeftoverTemporaries(folder))
            if (TextEndsWith(file.c_str(), "_VEK_DEL"))
                target = folder + "/" + file.substr(2, file.size() - 2 - strlen("_VEK_DEL"));
        ASSERT_FALSE(target.empty());
        ASSERT_FALSE(PathExists(target));
        ASSERT_TRUE(PathExists(target + "_VEK_TEMP"));
        const std::string oldSha = FileDigest(target + "_VEK_DEL");
        ASSERT_TRUE(PathExists(family.Marker()));
        if (c.spoil) {
            ASSERT_EQ(RunCommand("printf x >> " + ShellQuote(target + "_VEK_TEMP")), 0);
        }

        g_failTemporaryRenameAt = c.failingRenames;
        {
            LoadedTree look(dataFile);
            LookAtTreeRecords(look.ui);
            EXPECT_EQ(look.ui.Texts(), c.texts);
        }
        g_failTemporaryRenameAt = 0;
        ExpectNoNameMissing(dataFile, aTitle, before);
        if (c.texts[0] != TEXT_DELETE_FINISHED) {
            // The moved-aside file is back under its name, as it was.
            EXPECT_EQ(FileDigest(target), oldSha);
            EXPECT_FALSE(PathExists(target + "_VEK_DEL"));
            EXPECT_TRUE(PathExists(family.Marker())) << "kept for a later look";
            LoadedTree saved(dataFile);
            EXPECT_NE(saved.Find(tree.ui.root->title), nullptr) << "the root is still there";
        }
        if (c.texts[0] == TEXT_COMMIT_NOT_FINISHED) {
            LoadedTree retry(dataFile);
            EXPECT_TRUE(LookAtTreeRecords(retry.ui));
            EXPECT_EQ(retry.ui.Texts(), std::vector<int>{TEXT_DELETE_FINISHED});
            ExpectNoNameMissing(dataFile, aTitle, before);
        }
        if (c.spoil)
            continue;
        // The after state: A is the root, reads as it did, and nothing of the change is left.
        LoadedTree after(dataFile);
        EXPECT_EQ(after.ui.root->title, aTitle);
        EXPECT_TRUE(after.ui.root->children.empty());
        EXPECT_EQ(NodeTestTree::Contents(*after.ui.root), before);
        EXPECT_FALSE(PathExists(rootVmx));
        EXPECT_TRUE(TreeRecords(NodeTestTree::Wide(dataFile)).empty());
        EXPECT_TRUE(LeftoverTemporaries(folder).empty());
    }
}

}  // namespace
