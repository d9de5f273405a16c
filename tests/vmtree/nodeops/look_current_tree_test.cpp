// A delete or merge cut short on one computer, then a child made of its node on another (its
// own state folder: no record there, nothing beside the disks says a change is pending): the
// first computer's look keeps the node in the tree with every file the child's disks hang
// from, finishes only what leaves every disk reading the same, drops the record and says so.
// A disk the tree does not name at all that hangs from the node's files keeps them too.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/killed_merge.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// In the armed child: killed as the tree data file is about to take its new content, or
// right after it has.
bool g_killBeforeTreeSave = false;
bool g_killAfterTreeSave = false;

}  // namespace

namespace {

// The rename (by path, or by name in a held folder) onto the tree data file, killed before or
// after as armed.
int KilledAroundTreeSave(const char* to, const std::function<int()>& rename)
{
    const char* slash = strrchr(to, '/');
    const bool treeSave = strcmp(slash != nullptr ? slash + 1 : to, "tree.vek") == 0;
    if (treeSave && g_killBeforeTreeSave)
        raise(SIGKILL);
    const int result = rename();
    if (treeSave && g_killAfterTreeSave && result == 0)
        raise(SIGKILL);
    return result;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept
{
    typedef int (*RENAME)(const char*, const char*);
    static RENAME real = reinterpret_cast<RENAME>(dlsym(RTLD_NEXT, "rename"));
    return KilledAroundTreeSave(to, [&] { return real(from, to); });
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    typedef int (*RENAMEAT)(int, const char*, int, const char*);
    static RENAMEAT real = reinterpret_cast<RENAMEAT>(dlsym(RTLD_NEXT, "renameat"));
    return KilledAroundTreeSave(to, [&] { return real(fromFd, from, toFd, to); });
}

namespace {

enum CUT { CUT_BEFORE_SAVE, CUT_AFTER_SAVE };

// operation on the node titled title of the tree at dataFile, killed in a child process at
// cut.
void RunCutShort(const std::string& dataFile, const std::wstring& title,
                 const std::function<void(INodeOperationUi&, CVEKNode*)>& operation, CUT cut)
{
    LoadedTree tree(dataFile);
    CVEKNode* node = tree.Find(title);
    ASSERT_NE(node, nullptr);
    RunKilledInChild([&] {
        g_killBeforeTreeSave = cut == CUT_BEFORE_SAVE;
        g_killAfterTreeSave = cut == CUT_AFTER_SAVE;
        operation(tree.ui, node);
    });
}

// Root -> A with data of A's own, saved, under the state folder "a" of states ("computer A").
struct SavedFamily {
    TempDir states;
    ScopedStateHome home{states.File("a")};
    RootAndChild family;
    const std::string dataFile = family.tree.dir.Path() + "/tree.vek";
    const std::wstring aTitle = family.a->title;
    const std::vector<std::string> aReads = NodeTestTree::Contents(*family.a);
    SavedFamily() { EXPECT_TRUE(family.tree.ui.SaveData()); }
    size_t Records() const { return TreeRecords(NodeTestTree::Wide(dataFile)).size(); }
};

void DeleteLeaf(INodeOperationUi& ui, CVEKNode* node)
{
    DeleteLeafNodeOperation(ui, node);
}

void Merge(INodeOperationUi& ui, CVEKNode* node)
{
    MergeIntoParentOperation(ui, node);
}

struct MadeSinceCase {
    const char* name;
    std::function<void(INodeOperationUi&, CVEKNode*)> operation;
    int kept;           // the look's box
    bool rootMerged;    // the root reads as A did (the merge's renames finished)
};

const MadeSinceCase kMadeSince[] = {
    {"delete leaf cut right after its record", DeleteLeaf, TEXT_DELETE_KEPT_NODE, false},
    {"merge cut after its last disk swap, before the save", Merge, TEXT_MERGE_KEPT_NODE, true},
};

TEST(LookCurrentTree, ChildMadeElsewhereSinceKeepsTheNode)
{
    for (const MadeSinceCase& c : kMadeSince) {
        SCOPED_TRACE(c.name);
        SavedFamily saved;
        const RootAndChild& family = saved.family;
        const std::string folder = family.tree.dir.Path();
        const std::string& dataFile = saved.dataFile;
        const std::wstring& aTitle = saved.aTitle;
        const auto rootReads = NodeTestTree::Contents(*family.tree.ui.root);
        RunCutShort(dataFile, aTitle, c.operation, CUT_BEFORE_SAVE);
        ASSERT_EQ(saved.Records(), 1u);

        std::wstring childTitle;
        {
            ScopedStateHome other(saved.states.File("b"));
            LoadedTree b(dataFile);
            b.ui.folder = family.tree.ui.folder;
            CreateChildNodeOperation(b.ui, b.Find(aTitle), false);
            ASSERT_EQ(b.Find(aTitle)->children.size(), 1u)
                << "B made a child of A; boxes: " << ::testing::PrintToString(b.ui.Texts());
            childTitle = b.Find(aTitle)->children.front()->title;
        }

        LoadedTree look(dataFile);
        EXPECT_TRUE(LookAtTreeRecords(look.ui));
        ASSERT_EQ(look.ui.Texts(), std::vector<int>{c.kept});
        EXPECT_EQ(look.ui.shown[0].argument, aTitle);
        EXPECT_EQ(saved.Records(), 0u) << "the record went";
        EXPECT_TRUE(LeftoverTemporaries(folder).empty());

        LoadedTree after(dataFile);
        CVEKNode* a = after.Find(aTitle);
        ASSERT_NE(a, nullptr) << "A stays in the tree";
        ASSERT_EQ(a->children.size(), 1u);
        EXPECT_EQ(a->children.front()->title, childTitle) << "the child stays under A";
        EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*a))));
        EXPECT_EQ(NodeTestTree::Contents(*a), saved.aReads);
        EXPECT_EQ(NodeTestTree::Contents(*a->children.front()), saved.aReads)
            << "the child reads as A did";
        EXPECT_EQ(NodeTestTree::Contents(*after.ui.root),
                  c.rootMerged ? saved.aReads : rootReads);
    }
}

// The children a record lists read back; a record without the list (an older program's)
// reads as listing none, and its look still keeps a node whose child's disks hang from it.
TEST(LookCurrentTree, RecordsListTheChildrenAndOlderOnesStillRead)
{
    SavedFamily saved;
    RootAndChild& family = saved.family;
    CHANGE_RECORD_TEXT marker;
    marker.title = saved.aTitle;
    marker.operation = COMMIT_OPERATION_DELETE;
    marker.nodeVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    for (const std::wstring& file : NodeFilesToRemove(*family.a, family.tree.ui.root.get()))
        marker.removals.push_back(NodeTestTree::Narrow(file));
    CHANGE_RECORD_TEXT listed = marker;
    listed.treeFile = saved.dataFile;
    listed.childrenListed = true;
    listed.children = {"/x/c1.vmx", "/y/c2.vmx"};
    CHANGE_RECORD_TEXT back;
    ASSERT_TRUE(ParseChangeRecord(FormatChangeRecord(listed), &back));
    EXPECT_TRUE(back.childrenListed);
    EXPECT_EQ(back.children, listed.children);
    listed.childrenListed = false;
    listed.children.clear();
    ASSERT_TRUE(ParseChangeRecord(FormatChangeRecord(listed), &back));
    EXPECT_FALSE(back.childrenListed);
    EXPECT_TRUE(back.children.empty());

    WriteTreeRecord(family.tree.ui.dataFile, marker);
    std::wstring childTitle;
    {
        ScopedStateHome other(saved.states.File("b"));
        LoadedTree b(saved.dataFile);
        b.ui.folder = family.tree.ui.folder;
        CreateChildNodeOperation(b.ui, b.Find(saved.aTitle), false);
        ASSERT_EQ(b.Find(saved.aTitle)->children.size(), 1u);
    }
    LoadedTree look(saved.dataFile);
    EXPECT_TRUE(LookAtTreeRecords(look.ui));
    EXPECT_EQ(look.ui.Texts(), std::vector<int>{TEXT_DELETE_KEPT_NODE});
    EXPECT_EQ(saved.Records(), 0u);
    LoadedTree after(saved.dataFile);
    ASSERT_NE(after.Find(saved.aTitle), nullptr);
    EXPECT_EQ(after.Find(saved.aTitle)->children.size(), 1u);
    EXPECT_EQ(NodeTestTree::Contents(*after.Find(saved.aTitle)->children.front()), saved.aReads);
}

// A disk in the root's folder, named by no node, made as a child of A's first disk.
std::string StrayChildOf(const RootAndChild& family)
{
    const std::string stray = family.RootFile("stray.vmdk");
    EXPECT_EQ(CreateChildOf(NodeTestTree::DiskPath(*family.a, 0), stray), DISK_OK);
    return stray;
}

TEST(LookCurrentTree, DiskTheTreeDoesNotNameKeepsTheFilesItHangsFrom)
{
    const struct {
        const char* name;
        CUT cut;
        int kept;
        bool aInTree;
    } cases[] = {
        {"cut before the save", CUT_BEFORE_SAVE, TEXT_DELETE_KEPT_NODE, true},
        {"cut after the save", CUT_AFTER_SAVE, TEXT_TAKEN_OUT_FILES_KEPT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SavedFamily saved;
        const RootAndChild& family = saved.family;
        const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
        RunCutShort(saved.dataFile, saved.aTitle, DeleteLeaf, c.cut);
        ASSERT_EQ(saved.Records(), 1u);
        const std::string stray = StrayChildOf(family);
        const std::string strayReads = RawDigest(stray);

        LoadedTree look(saved.dataFile);
        EXPECT_TRUE(LookAtTreeRecords(look.ui));
        ASSERT_EQ(look.ui.Texts(), std::vector<int>{c.kept});
        EXPECT_EQ(NodeTestTree::Narrow(look.ui.shown[0].argument1), stray);
        EXPECT_EQ(saved.Records(), 0u);
        EXPECT_EQ(RawDigest(stray), strayReads) << "the stray disk still reads";
        EXPECT_TRUE(PathExists(aVmx));
        EXPECT_EQ(NodeTestTree::Contents(*family.a), saved.aReads) << "A's disks are all there";
        LoadedTree after(saved.dataFile);
        EXPECT_EQ(after.Find(saved.aTitle) != nullptr, c.aInTree);
    }
}

}  // namespace
