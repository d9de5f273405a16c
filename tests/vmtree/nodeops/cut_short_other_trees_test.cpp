// A merge cut short between its disk swaps, then looks by other tree files that name the same
// machines (a backup copy of the tree file, a tree elsewhere naming them by absolute paths)
// before the tree's own look: those looks keep every file the merge still needs, and the
// tree's own look finishes it. A new file of the merge removed by hand keeps the node in the
// tree with all its data and says which file is gone; the merge's other files are kept until
// their owner takes them away, and then a retry of the merge succeeds. A delete cut short
// where the file system has no hard links, right after it moved a disk file aside, leaves no
// name the saved tree relies on missing after any look.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

bool g_killAfterDiskSwap = false;
// As on FAT and exFAT: no hard links, so a replaced file is moved aside by a rename.
bool g_noHardLinks = false;
// Killed right after a disk file is moved aside.
bool g_killAfterMoveAside = false;
// The k-th rename of a temporary onto a disk file from now on fails (0: none).
int g_failTemporaryRenameAt = 0;

bool EndsWith(const char* text, const char* end)
{
    const size_t length = strlen(text);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

}  // namespace

// In the armed child: killed right after the first temporary of a disk takes its name, or
// right after a disk file is moved aside.
extern "C" int rename(const char* from, const char* to) noexcept
{
    typedef int (*RENAME)(const char*, const char*);
    static RENAME real = reinterpret_cast<RENAME>(dlsym(RTLD_NEXT, "rename"));
    const bool ontoDisk = EndsWith(from, "_VEK_TEMP") && strstr(to, ".vmdk") != nullptr;
    if (ontoDisk && g_failTemporaryRenameAt > 0 && --g_failTemporaryRenameAt == 0) {
        errno = EIO;
        return -1;
    }
    const int result = real(from, to);
    if (g_killAfterDiskSwap && result == 0 && ontoDisk)
        raise(SIGKILL);
    if (g_killAfterMoveAside && result == 0 && EndsWith(to, "_VEK_DEL") &&
        strstr(from, ".vmdk") != nullptr)
        raise(SIGKILL);
    return result;
}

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

namespace {

// The merge of the node titled a into the root, killed in a child right after its first
// disk swap.
void MergeCutAfterFirstSwap(const std::string& dataFile, const std::wstring& a)
{
    LoadedTree tree(dataFile);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_killAfterDiskSwap = true;
        MergeIntoParentOperation(tree.ui, tree.Find(a));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came";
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
    EXPECT_TRUE(FinishInterruptedCommitOfTree(other.ui));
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
        TempDir state;
        ScopedStateHome home(state.Path());
        RootAndChild family;
        NodeTestTree& tree = family.tree;
        ASSERT_TRUE(tree.ui.SaveData());
        const std::string folder = tree.dir.Path();
        const auto merged = NodeTestTree::Contents(*family.a);
        const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
        MergeCutAfterFirstSwap(folder + "/tree.vek", family.a->title);
        ASSERT_TRUE(PathExists(family.Marker()));
        ASSERT_FALSE(LeftoverTemporaries(folder + "/root").empty());

        TempDir elsewhere;
        other.look(folder, elsewhere.Path());

        LoadedTree own(folder + "/tree.vek");
        EXPECT_TRUE(FinishInterruptedCommitOfTree(own.ui));
        EXPECT_EQ(own.ui.Texts(), std::vector<int>{TEXT_MERGE_FINISHED});
        EXPECT_TRUE(own.ui.root->children.empty()) << "A is out of the tree";
        EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), merged) << "the root holds A's data";
        EXPECT_FALSE(PathExists(aVmx));
        EXPECT_FALSE(PathExists(family.Marker()));
        EXPECT_TRUE(LeftoverTemporaries(folder).empty());
    }
}

// The first temporary under the root's folder that the merge has yet to rename.
std::string PendingTemporary(const std::string& rootFolder)
{
    for (const std::string& file : LeftoverTemporaries(rootFolder))
        if (EndsWith(file.c_str(), "_VEK_TEMP"))
            return rootFolder + "/" + file.substr(file.rfind('/') + 1);
    return std::string();
}

TEST(CutShortChange, MissingTemporaryKeepsTheNodeAndARetrySucceeds)
{
    TempDir state;
    ScopedStateHome home(state.Path());
    RootAndChild family;
    NodeTestTree& tree = family.tree;
    ASSERT_TRUE(tree.ui.SaveData());
    const std::string folder = tree.dir.Path();
    const auto merged = NodeTestTree::Contents(*family.a);
    MergeCutAfterFirstSwap(folder + "/tree.vek", family.a->title);
    const std::string gone = PendingTemporary(folder + "/root");
    ASSERT_FALSE(gone.empty());
    ASSERT_EQ(unlink(gone.c_str()), 0);

    LoadedTree own(folder + "/tree.vek");
    EXPECT_TRUE(FinishInterruptedCommitOfTree(own.ui));
    ASSERT_EQ(own.ui.Texts(), std::vector<int>{TEXT_COMMIT_FILE_MISSING});
    EXPECT_EQ(NodeTestTree::Narrow(own.ui.shown[0].argument), gone);
    EXPECT_EQ(own.ui.shown[0].argument1, family.a->title);
    CVEKNode* a = own.Find(family.a->title);
    ASSERT_NE(a, nullptr) << "A stays in the tree";
    EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*a))));
    EXPECT_EQ(NodeTestTree::Contents(*a), merged) << "A reads as it did";
    EXPECT_TRUE(PathExists(family.Marker()));
    LoadedTree saved(folder + "/tree.vek");
    EXPECT_NE(saved.Find(family.a->title), nullptr);

    // The merge's other files are still the half-done merge's: a retry leaves them alone.
    const auto files = FolderState(folder);
    const std::vector<std::string> left = LeftoverTemporaries(folder + "/root");
    ASSERT_FALSE(left.empty());
    own.ui.shown.clear();
    MergeIntoParentOperation(own.ui, a);
    ASSERT_EQ(own.ui.Texts(), std::vector<int>{TEXT_FOREIGN_CHANGE_FILE});
    const std::string named = NodeTestTree::Narrow(own.ui.shown[0].argument);
    EXPECT_TRUE(PathExists(named));
    EXPECT_NE(std::find(left.begin(), left.end(), "./" + named.substr(named.rfind('/') + 1)),
              left.end())
        << named;
    EXPECT_EQ(FolderState(folder), files);
    EXPECT_EQ(NodeTestTree::Contents(*a), merged);

    // Once their owner has taken them away, the merge goes on.
    for (const std::string& file : left)
        ASSERT_EQ(unlink((folder + "/root/" + file.substr(file.rfind('/') + 1)).c_str()), 0);
    own.ui.shown.clear();
    MergeIntoParentOperation(own.ui, a);
    EXPECT_EQ(own.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_TRUE(own.ui.root->children.empty());
    EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), merged);
    EXPECT_TRUE(LeftoverTemporaries(folder).empty());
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
        TempDir state;
        ScopedStateHome home(state.Path());
        RootAndChild family;
        NodeTestTree& tree = family.tree;
        ASSERT_TRUE(tree.ui.SaveData());
        const std::string folder = tree.dir.Path();
        const std::string dataFile = folder + "/tree.vek";
        const std::wstring aTitle = family.a->title;
        const auto before = NodeTestTree::Contents(*family.a);
        const std::string rootVmx = NodeTestTree::Narrow(NodeVmxPath(*tree.ui.root));
        DeleteRootCutAfterMoveAside(dataFile);

        // One disk file of A's under its displaced name only, its temporary beside it.
        std::string target;
        for (const std::string& file : LeftoverTemporaries(folder))
            if (EndsWith(file.c_str(), "_VEK_DEL"))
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
            FinishInterruptedCommitOfTree(look.ui);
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
            EXPECT_TRUE(FinishInterruptedCommitOfTree(retry.ui));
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
