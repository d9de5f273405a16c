// Delete and merge remove a node's files without following a link. A link in the node's
// folder leads to the user's files elsewhere: they keep their bytes, mode and owner. A node
// folder swapped for a link to another machine's folder keeps every file of that machine: the
// node leaves the tree all the same, and a box names the folder. The next look that finishes
// a delete or a merge cut short does the same.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/vmware/node_tree_builder.h"
#include "vmtree/durable/commit_marker.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// What the user keeps elsewhere: files a node's .vmx can name through a link.
const char* const kVictims[] = {"thesis.odt", "photos.vmss", "photos.vmem"};

// Private files of another user, so that a file made again, or given to this process's user,
// shows in FolderState.
void MakePrivate(const std::string& folder)
{
    ASSERT_EQ(RunCommand("chmod -R go-rwx " + ShellQuote(folder)), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(RunCommand("chown -R 65534:65534 " + ShellQuote(folder)), 0);
    }
}

// Replaces the lines of key in the .vmx with one naming value.
void SetVmxValue(const std::string& vmx, const std::string& key, const std::string& value)
{
    std::string kept;
    std::string text = ReadFileText(vmx);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, key.size() + 1, key + " ") != 0 &&
            line.compare(0, key.size() + 1, key + "=") != 0)
            kept += line;
        start = end;
    }
    WriteFileText(vmx, kept + key + " = \"" + value + "\"\n");
}

// root -> A, and with a grandchild A -> B; each child in a folder of its own.
struct FamilyInFolders {
    NodeTestTree tree;
    TempDir outside;
    CVEKNode* a = nullptr;
    CVEKNode* b = nullptr;

    explicit FamilyInFolders(bool grandchild) : tree(RootAndChild::Spec())
    {
        a = AddChildIn("A", tree.ui.root.get(), 0x41);
        if (grandchild && a != nullptr)
            b = AddChildIn("B", a, 0x42);
        tree.ui.shown.clear();
    }
    CVEKNode* AddChildIn(const std::string& name, CVEKNode* parent, int pattern)
    {
        EXPECT_EQ(mkdir(tree.Folder(name).c_str(), 0755), 0);
        tree.ui.folder = NodeTestTree::Wide(tree.Folder(name));
        return AddChildNode(tree, parent, pattern);
    }
    std::string AFolder() const { return tree.Folder("A"); }
    std::string AVmx() const { return NodeTestTree::Narrow(NodeVmxPath(*a)); }
    // The tree's records of changes under way (the test's own state folder).
    std::vector<std::string> Records() const { return TreeRecords(tree.ui.dataFile); }

    // A's .vmx names files in A/sub; suspended adds a state file (a merge refuses one).
    void NameFilesInSub(bool suspended)
    {
        SetVmxValue(AVmx(), "nvram", "sub/thesis.odt");
        if (suspended)
            SetVmxValue(AVmx(), "checkpoint.vmState", "sub/photos.vmss");
    }
    // A/sub, a link to the user's files elsewhere.
    void LinkSubToVictims()
    {
        for (const char* name : kVictims)
            WriteFileText(outside.File(name), std::string("the user's ") + name);
        MakePrivate(outside.Path());
        ASSERT_EQ(symlink(outside.Path().c_str(), (AFolder() + "/sub").c_str()), 0);
    }
    // A moved away, and in its place a link to another machine's folder with the same file
    // names (a copy of A).
    void SwapAForLinkToOtherMachine()
    {
        const std::string other = outside.File("other");
        ASSERT_EQ(RunCommand("cp -a " + ShellQuote(AFolder()) + " " + ShellQuote(other)), 0);
        MakePrivate(other);
        ASSERT_EQ(rename(AFolder().c_str(), tree.Folder("A.away").c_str()), 0);
        ASSERT_EQ(symlink(other.c_str(), AFolder().c_str()), 0);
    }
};

enum OPERATION { DELETE_LEAF, DELETE_INNER, MERGE };

int Question(OPERATION operation)
{
    return operation == DELETE_LEAF    ? TEXT_ASK_DELETE_LEAF
           : operation == DELETE_INNER ? TEXT_ASK_DELETE_INNER
                                       : TEXT_ASK_MERGE;
}

void RunOperation(OPERATION operation, FamilyInFolders& family)
{
    ScriptedNodeUi& ui = family.tree.ui;
    if (operation == DELETE_LEAF)
        DeleteLeafNodeOperation(ui, family.a);
    else if (operation == DELETE_INNER)
        DeleteInnerNodeOperation(ui, family.a);
    else
        MergeIntoParentOperation(ui, family.a);
}

// The root's children once A is out of the tree.
std::vector<CVEKNode*> ChildrenWithoutA(const FamilyInFolders& family)
{
    return family.b != nullptr ? std::vector<CVEKNode*>{family.b} : std::vector<CVEKNode*>{};
}

std::vector<CVEKNode*> RootChildren(const ScriptedNodeUi& ui)
{
    std::vector<CVEKNode*> children;
    for (const auto& child : ui.root->children)
        children.push_back(child.get());
    return children;
}

struct OperationCase {
    const char* name;
    OPERATION operation;
    bool swapFolder;   // A itself swapped for a link; else A/sub is a link
};

const OperationCase kOperationCases[] = {
    {"delete leaf, linked subfolder", DELETE_LEAF, false},
    {"delete inner node, linked subfolder", DELETE_INNER, false},
    {"merge, linked subfolder", MERGE, false},
    {"delete leaf, node folder swapped for a link", DELETE_LEAF, true},
    {"delete inner node, node folder swapped for a link", DELETE_INNER, true},
    {"merge, node folder swapped for a link", MERGE, true},
};

TEST(NodeRemovalLinks, OperationsNeverRemoveThroughALink)
{
    const int count = int(sizeof(kOperationCases) / sizeof(kOperationCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const OperationCase& c = kOperationCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(c.operation == DELETE_INNER);
        ASSERT_NE(family.a, nullptr);
        const std::string aVmx = family.AVmx();
        if (c.swapFolder) {
            family.SwapAForLinkToOtherMachine();
        } else {
            family.NameFilesInSub(c.operation != MERGE);
            family.LinkSubToVictims();
        }
        const auto elsewhere = FolderState(family.outside.Path());
        RunOperation(c.operation, family);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_EQ(FolderState(family.outside.Path()), elsewhere);
        EXPECT_EQ(RootChildren(ui), ChildrenWithoutA(family));
        if (c.swapFolder) {
            ASSERT_EQ(ui.Texts(), (std::vector<int>{Question(c.operation), TEXT_NODE_FOLDER_LINKED}));
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), family.AFolder());
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<int>{Question(c.operation)});
            EXPECT_FALSE(PathExists(aVmx)) << "the node's own files still go";
        }
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

struct RecoveryCase {
    const char* name;
    const char* operation;   // COMMIT_OPERATION_*
    bool swapFolder;         // A itself swapped for a link; else A/sub
};

const RecoveryCase kRecoveryCases[] = {
    {"delete, subfolder swapped for a link", COMMIT_OPERATION_DELETE, false},
    {"merge, subfolder swapped for a link", COMMIT_OPERATION_MERGE, false},
    {"delete, node folder swapped for a link", COMMIT_OPERATION_DELETE, true},
    {"merge, node folder swapped for a link", COMMIT_OPERATION_MERGE, true},
};

// The record of a delete or merge of A cut short before its removals.
void WriteTakingOutRecord(FamilyInFolders& family, const char* operation)
{
    ScriptedNodeUi& ui = family.tree.ui;
    COMMIT_MARKER marker;
    marker.title = family.a->title;
    marker.operation = operation;
    marker.nodeVmx = family.AVmx();
    for (const std::wstring& file : NodeFilesToRemove(*family.a, ui.root.get()))
        marker.removals.push_back(NodeTestTree::Narrow(file));
    WriteTreeRecord(ui.dataFile, marker);
}

// A's files in A/sub, moved elsewhere after the record was written and reached through a
// link in their place: the same files, so the record still matches them.
void SwapSubForLink(FamilyInFolders& family)
{
    const std::string sub = family.AFolder() + "/sub";
    const std::string moved = family.outside.File("sub");
    ASSERT_EQ(rename(sub.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), sub.c_str()), 0);
    MakePrivate(moved);
}

// A moved elsewhere after the record was written, a link in its place.
void SwapFolderForLink(FamilyInFolders& family)
{
    const std::string moved = family.outside.File("other");
    ASSERT_EQ(rename(family.AFolder().c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), family.AFolder().c_str()), 0);
    MakePrivate(moved);
}

TEST(NodeRemovalLinks, NextLookNeverRemovesThroughALink)
{
    const int count = int(sizeof(kRecoveryCases) / sizeof(kRecoveryCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const RecoveryCase& c = kRecoveryCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(false);
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string aVmx = family.AVmx();   // A is gone from memory with the tree
        ASSERT_EQ(mkdir((family.AFolder() + "/sub").c_str(), 0755), 0);
        for (const char* name : kVictims)
            WriteFileText(family.AFolder() + "/sub/" + name, std::string("A's ") + name);
        family.NameFilesInSub(true);
        WriteTakingOutRecord(family, c.operation);
        if (c.swapFolder)
            SwapFolderForLink(family);
        else
            SwapSubForLink(family);
        const auto elsewhere = FolderState(family.outside.Path());

        EXPECT_TRUE(FinishInterruptedCommitOfTree(ui));
        EXPECT_EQ(FolderState(family.outside.Path()), elsewhere);
        const int finished = std::string(c.operation) == COMMIT_OPERATION_MERGE
                                 ? TEXT_MERGE_FINISHED
                                 : TEXT_DELETE_FINISHED;
        if (c.swapFolder) {
            ASSERT_EQ(ui.Texts(), (std::vector<int>{finished, TEXT_NODE_FOLDER_LINKED}));
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), family.AFolder());
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<int>{finished});
            EXPECT_FALSE(PathExists(aVmx)) << "the node's own files still go";
        }
        EXPECT_TRUE(ui.root->children.empty());
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

}  // namespace
