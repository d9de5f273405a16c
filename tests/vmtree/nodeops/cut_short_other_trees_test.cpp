// A merge cut short between its disk swaps, then looks by other tree files that name the same
// machines (a backup copy of the tree file, a tree elsewhere naming them by absolute paths)
// before the tree's own look: those looks keep every file the merge still needs, and the
// tree's own look finishes it. A new file of the merge removed by hand keeps the node in the
// tree with all its data, says which file is gone, and a retry of the merge succeeds.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/vmware/node_tree_builder.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

bool g_killAfterDiskSwap = false;

bool EndsWith(const char* text, const char* end)
{
    const size_t length = strlen(text);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

}  // namespace

// In the armed child: killed right after the first temporary of a disk takes its name.
extern "C" int rename(const char* from, const char* to) noexcept
{
    typedef int (*RENAME)(const char*, const char*);
    static RENAME real = reinterpret_cast<RENAME>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (g_killAfterDiskSwap && result == 0 && EndsWith(from, "_VEK_TEMP") &&
        strstr(to, ".vmdk") != nullptr)
        raise(SIGKILL);
    return result;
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

    own.ui.shown.clear();
    MergeIntoParentOperation(own.ui, a);
    EXPECT_EQ(own.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_TRUE(own.ui.root->children.empty());
    EXPECT_EQ(NodeTestTree::Contents(*own.ui.root), merged);
    EXPECT_FALSE(PathExists(family.Marker()));
    EXPECT_TRUE(LeftoverTemporaries(folder).empty());
}

}  // namespace
