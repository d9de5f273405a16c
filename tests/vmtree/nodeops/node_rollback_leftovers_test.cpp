// A merge or delete that fails or is cancelled, where the removal of one of its temporaries
// fails: its record stays, written as a change not begun, so that the next look removes the
// temporaries left and then the record; nothing blocks the tree afterwards and every leaf
// reads as before.
#include <dlfcn.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/rename_faults.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_texts.h"

// The next k removals of a temporary fail (0: none).
int g_failTemporaryRemovals = 0;

bool RenameOntoRefused(const char*)
{
    return false;
}

namespace {

bool IsTemporary(const char* path)
{
    const char suffix[] = "_VEK_TEMP";
    const size_t length = strlen(path);
    return length >= sizeof suffix - 1 && strcmp(path + length - (sizeof suffix - 1), suffix) == 0;
}

}  // namespace

// The file layer's removal of a temporary (a rollback's); the look removes with unlink.
extern "C" int remove(const char* path) noexcept
{
    typedef int (*REMOVE)(const char*);
    static REMOVE real = reinterpret_cast<REMOVE>(dlsym(RTLD_NEXT, "remove"));
    if (IsTemporary(path) && g_failTemporaryRemovals > 0) {
        --g_failTemporaryRemovals;
        errno = EIO;
        return -1;
    }
    return real(path);
}

namespace {

struct Fault {
    const char* name;
    void (*operation)(INodeOperationUi& ui, CVEKNode* node);
    int renameAt;   // the k-th rename of a temporary onto its target fails (0: none)
    int cancelAt;   // the k-th progress report answers stop (0: none)
    bool failCommitRecord;  // the write of the record that begins the commit fails
};

const Fault kFaults[] = {
    {"merge cancelled during its chain operations", MergeIntoParentOperation, 0, 7, false},
    {"merge whose record cannot be written for its commit", MergeIntoParentOperation, 0, 0,
     true},
    {"merge whose second disk rename fails", MergeIntoParentOperation, 2, 0, false},
    {"delete cancelled during its chain operations", DeleteInnerNodeOperation, 0, 30, false},
    {"delete whose record cannot be written for its commit", DeleteInnerNodeOperation, 0, 0,
     true},
};

// root -> A -> (B, C), A's data on every disk of its own.
struct Family {
    NodeTestTree tree;
    CVEKNode* a = nullptr;
    Family() : tree(MonolithicAndSplitDisks())
    {
        a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        if (a != nullptr) {
            AddChildNode(tree, a, 0x42);
            AddChildNode(tree, a, 0x43);
        }
        tree.ui.shown.clear();
        tree.ui.saves = 0;
    }
};

TEST(FailedChangeRollback, TemporaryNotRemovedKeepsTheRecordForTheNextLook)
{
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        Family family;
        NodeTestTree& tree = family.tree;
        ASSERT_NE(family.a, nullptr);
        const auto before = TreeContents(*tree.ui.root);
        tree.ui.cancelAtReport = fault.cancelAt;
        tree.ui.reports = 0;
        g_temporaryRenameFailAt = fault.renameAt;
        g_temporaryRenameCount = 0;
        g_failCommitRecordWrite = fault.failCommitRecord;
        g_failTemporaryRemovals = 1;
        fault.operation(tree.ui, family.a);
        g_temporaryRenameFailAt = 0;
        EXPECT_FALSE(g_failCommitRecordWrite) << "the commit's record write was refused";
        g_failCommitRecordWrite = false;
        tree.ui.cancelAtReport = 0;
        EXPECT_EQ(g_failTemporaryRemovals, 0) << "a removal of a temporary was refused";
        g_failTemporaryRemovals = 0;
        EXPECT_EQ(tree.ui.root->children.size(), 1u) << "A keeps its place";
        ExpectLeavesUnchanged(*tree.ui.root, before);
        ASSERT_FALSE(LeftoverTemporaries(tree.dir.Path()).empty());
        const std::string record = TreeRecord(tree.ui.dataFile);
        ASSERT_TRUE(PathExists(record)) << "the record names the temporary left";
        CHANGE_RECORD_TEXT kept;
        ASSERT_TRUE(ReadChangeRecord(NodeTestTree::Wide(record), &kept));
        EXPECT_FALSE(kept.committing) << "the next look undoes the change, never finishes it";

        tree.ui.shown.clear();
        EXPECT_TRUE(LookAtTreeRecords(tree.ui));
        EXPECT_TRUE(tree.ui.Texts().empty());
        EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
        EXPECT_FALSE(PathExists(record));
        ExpectLeavesUnchanged(*tree.ui.root, before);
        EXPECT_EQ(tree.ui.root->children.size(), 1u);

        // Nothing blocks the tree: the operation runs again and succeeds.
        tree.ui.shown.clear();
        fault.operation(tree.ui, family.a);
        const std::vector<int> texts = tree.ui.Texts();
        EXPECT_EQ(texts.size(), 1u) << "only the operation's question";
        EXPECT_EQ(std::count(texts.begin(), texts.end(), int(TEXT_FOREIGN_CHANGE_FILE)), 0);
        EXPECT_EQ(tree.ui.root->children.size(), 2u) << "A's children took its place";
        ExpectLeavesUnchanged(*tree.ui.root, before);
        EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
        EXPECT_FALSE(PathExists(TreeRecord(tree.ui.dataFile)));
    }
}

}  // namespace
