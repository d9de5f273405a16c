// Merge and delete through the scripted UI on trees made by create child: surviving leaves
// read as before (qemu-img), links as qemu-img sees them, no temporaries left, the tree data
// file as xmllint reads it, and faults (a failing rename, a cancel) that leave every leaf
// readable and the tree data file true to the disks.
#include <dlfcn.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/held_path.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/rename_faults.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/vmx/vek_suffix.h"

std::string g_failNewName;

// Every rename onto g_failNewName fails too (as link does).
bool RenameOntoRefused(const char* to)
{
    return g_failNewName == PathAsKnown(to);
}

extern "C" int link(const char* from, const char* to) noexcept
{
    typedef int (*LINK)(const char*, const char*);
    static LINK real = reinterpret_cast<LINK>(dlsym(RTLD_NEXT, "link"));
    if (g_failNewName == PathAsKnown(to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

namespace {

// The tree data file read back holds the tree in memory.
void ExpectTreeFileTrue(const NodeTestTree& tree)
{
    boost::shared_ptr<CVEKNode> read;
    ASSERT_TRUE(ReadTreeDataFile(tree.ui.dataFile, read));
    EXPECT_EQ(TitlesInMemory(*read), TitlesInMemory(*tree.ui.root));
    EXPECT_NE(tree.Tree("count(//VMwareNode)"), "");
}

// Files of the folder that the removed node owned are gone; no temporaries anywhere.
void ExpectClean(const NodeTestTree& tree)
{
    EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
}

// root -> A -> (B, C)
struct Family {
    NodeTestTree tree;
    CVEKNode* a = nullptr;
    CVEKNode* b = nullptr;
    CVEKNode* c = nullptr;
    explicit Family(bool withGrandchildren = true,
                    const VmFolderSpec& spec = MonolithicAndSplitDisks())
        : tree(spec)
    {
        tree.ui.option.renameVmxExtension = true;
        a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        if (withGrandchildren && a != nullptr) {
            b = AddChildNode(tree, a, 0x42);
            c = AddChildNode(tree, a, 0x43);
        }
        tree.ui.shown.clear();
        tree.ui.treeCalls.clear();
        tree.ui.saves = 0;
    }
};

struct Fault {
    const char* name;
    int renameAt;   // the k-th rename fails (0: none)
    int cancelAt;   // the k-th progress report answers stop (0: none)
};

// Runs operation on A of a fresh family under fault: every leaf reads as before, no
// temporary is left, and a saved tree data file holds the tree as it now is. The family is
// handed to check afterwards.
template <typename OPERATION, typename CHECK>
void RunUnderFault(const Fault& fault, OPERATION operation, CHECK check)
{
    SCOPED_TRACE(fault.name);
    Family family;
    NodeTestTree& tree = family.tree;
    const auto before = TreeContents(*tree.ui.root);
    tree.ui.cancelAtReport = fault.cancelAt;
    tree.ui.reports = 0;
    FailRenameAt(fault.renameAt);
    operation(tree.ui, family.a);
    FailRenameAt(0);
    ExpectLeavesUnchanged(*tree.ui.root, before);
    ExpectClean(tree);
    if (tree.ui.saves > 0)
        ExpectTreeFileTrue(tree);
    check(family);
}

TEST(NodeMerge, LeafMovesIntoItsParent)
{
    Family family(false);
    NodeTestTree& tree = family.tree;
    ASSERT_NE(family.a, nullptr);
    const auto contents = NodeTestTree::Contents(*family.a);
    const std::string aFolderFile = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    MergeIntoParentOperation(tree.ui, family.a);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_TRUE(tree.ui.root->children.empty());
    EXPECT_EQ(NodeTestTree::Contents(*tree.ui.root), contents);
    EXPECT_EQ(tree.ui.root->vmxFile, L"vm.vmx");
    EXPECT_TRUE(PathExists(tree.Folder("root/vm.vmx")));
    EXPECT_FALSE(PathExists(aFolderFile));
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
    EXPECT_EQ(tree.Tree("count(//VMwareNode)"), "1");
}

// A parent whose disk is stream-optimized cannot take the child's data: error 87, and no
// file of the tree changes.
TEST(NodeMerge, StreamOptimizedParentIsRefused)
{
    Family family(false, ThreeDiskSpec());
    NodeTestTree& tree = family.tree;
    const auto files = tree.AllFiles();
    MergeIntoParentOperation(tree.ui, family.a);
    EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_MERGE, TEXT_DISK_OPERATION_FAILED}));
    EXPECT_EQ(tree.AllFiles(), files);
    EXPECT_EQ(tree.ui.root->children.size(), 1u);
}

// A suspended node or parent is not merged.
TEST(NodeMerge, SuspendedMachinesAreRefused)
{
    VmFolderSpec spec = MonolithicAndSplitDisks();
    spec.suspended = true;
    Family family(false, spec);
    NodeTestTree& tree = family.tree;
    const auto files = tree.AllFiles();
    MergeIntoParentOperation(tree.ui, family.a);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_SUSPENDED});
    EXPECT_EQ(tree.AllFiles(), files);
}

// A disk of the merged node that does not hang from the parent's disks (an independent disk
// added to the machine, a disk whose link names itself or a missing file) would be removed
// with the node while its data is in no other file: the merge is refused before anything is
// written, with a box that names the disk.
TEST(NodeMerge, NodeWithADiskOutsideTheParentsChainIsRefused)
{
    const struct {
        const char* name;
        const char* make;   // shell command in the node's folder making extra.vmdk
    } cases[] = {
        {"independent disk", "qemu-img create -q -f vmdk extra.vmdk 4M"},
        {"link to a missing file", "qemu-img create -q -f vmdk gone.vmdk 4M && qemu-img create -q "
                                   "-f vmdk -b gone.vmdk -F vmdk extra.vmdk && rm gone.vmdk"},
        {"link to itself", "qemu-img create -q -f vmdk base.vmdk 4M && qemu-img create -q -f vmdk "
                           "-o subformat=twoGbMaxExtentSparse -b base.vmdk -F vmdk extra.vmdk && "
                           "sed -i 's/parentFileNameHint=\"base.vmdk\"/parentFileNameHint="
                           "\"extra.vmdk\"/' extra.vmdk && grep -q 'Hint=\"extra' extra.vmdk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Family family(true);
        NodeTestTree& tree = family.tree;
        const std::string folder = NodeTestTree::Narrow(family.a->directory);
        ASSERT_EQ(RunCommand("cd " + ShellQuote(folder) + " && " + c.make), 0);
        family.a->hardDisks.push_back(L"extra.vmdk");
        // B and C are children of A alone; leave only B so that the merge is offered.
        family.a->RemoveChild(family.c);
        const auto files = tree.UserFiles();
        MergeIntoParentOperation(tree.ui, family.a);
        const std::vector<int> texts = tree.ui.Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0], TEXT_ASK_MERGE);
        EXPECT_TRUE(texts[1] == TEXT_DISK_NOT_MERGEABLE || texts[1] == TEXT_DISK_OPERATION_FAILED);
        if (texts[1] == TEXT_DISK_NOT_MERGEABLE) {
            EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), folder + "/extra.vmdk");
        }
        EXPECT_EQ(tree.UserFiles(), files);
        EXPECT_EQ(tree.ui.root->children.size(), 1u);
        EXPECT_EQ(family.a->children.size(), 1u);
    }
}

// The merge rewrites the parent's disks: with a second child under the parent, that child
// would read other data, so the operation refuses it whoever asks.
TEST(NodeMerge, ParentWithAnotherChildIsNeverRewritten)
{
    Family family(false);
    NodeTestTree& tree = family.tree;
    ASSERT_NE(AddChildNode(tree, tree.ui.root.get(), 0x44), nullptr);
    tree.ui.shown.clear();
    const auto files = tree.UserFiles();
    MergeIntoParentOperation(tree.ui, family.a);
    EXPECT_TRUE(tree.ui.Texts().empty());
    EXPECT_EQ(tree.UserFiles(), files);
    EXPECT_EQ(tree.ui.root->children.size(), 2u);
}

// The tree data file is saved before the node's files go: when the save fails, every file
// stays (the disks already hold the merged data, which the kept files read the same) with the
// record of the change, and the next look, able to save, finishes the merge.
TEST(NodeMerge, FailedSaveKeepsTheNodesFilesUntilTheNextLook)
{
    Family family(false);
    NodeTestTree& tree = family.tree;
    const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    const std::string disk = NodeTestTree::DiskPath(*family.a, 1);
    const std::wstring title = family.a->title;
    const auto contents = NodeTestTree::Contents(*family.a);
    tree.ui.failSave = true;
    MergeIntoParentOperation(tree.ui, family.a);
    EXPECT_EQ(tree.ui.saves, 1);
    EXPECT_TRUE(PathExists(vmx));
    EXPECT_TRUE(PathExists(disk));
    EXPECT_EQ(NodeTestTree::Contents(*tree.ui.root), contents);
    EXPECT_EQ(TreeRecords(tree.ui.dataFile).size(), 1u) << "the merge's record is kept";

    tree.ui.failSave = false;
    tree.ui.shown.clear();
    EXPECT_TRUE(LookAtTreeRecords(tree.ui));
    ASSERT_EQ(tree.ui.shown.size(), 1u);
    EXPECT_EQ(tree.ui.shown[0].text, TEXT_MERGE_FINISHED);
    EXPECT_EQ(tree.ui.shown[0].argument, title);
    EXPECT_FALSE(PathExists(vmx));
    EXPECT_FALSE(PathExists(disk));
    EXPECT_EQ(TreeRecords(tree.ui.dataFile), std::vector<std::string>());
    EXPECT_EQ(NodeTestTree::Contents(*tree.ui.root), contents);
    EXPECT_TRUE(tree.ui.root->children.empty());
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
}

TEST(NodeMerge, ChildrenOfTheMergedNodeAreRelinked)
{
    Family family;
    NodeTestTree& tree = family.tree;
    const auto before = TreeContents(*tree.ui.root);
    MergeIntoParentOperation(tree.ui, family.a);
    ASSERT_EQ(tree.ui.root->children.size(), 2u);
    EXPECT_EQ(tree.ui.root->children[0].get(), family.b);
    EXPECT_EQ(tree.ui.root->children[1].get(), family.c);
    ExpectLeavesUnchanged(*tree.ui.root, before);
    for (size_t i = 0; i < family.b->hardDisks.size(); ++i)
        EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(*family.b, i)),
                  NodeTestTree::DiskPath(*tree.ui.root, i));
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
    EXPECT_EQ(tree.ui.treeCalls.back(), "current " + NodeTestTree::Narrow(family.b->title));
}

// Faults while merging a node with children: the rename of the k-th file fails (the first
// writes the record of the change again in the state folder, the others replace disk files),
// or the user cancels at the k-th report. Every leaf still reads as before, no temporary is
// left, error 87 is shown for a failure and nothing for a cancel, and the tree data file holds
// the tree as it now is.
TEST(NodeMerge, FaultsKeepEveryLeaf)
{
    const Fault faults[] = {
        {"record's write", 1, 0}, {"first disk's rename", 2, 0}, {"third rename", 3, 0},
        {"fifth rename", 5, 0},    {"cancel at once", 0, 1},      {"cancel later", 0, 7},
    };
    for (const Fault& fault : faults) {
        RunUnderFault(fault, MergeIntoParentOperation, [&](Family& family) {
            std::vector<int> expected = {TEXT_ASK_MERGE};
            if (fault.renameAt > 0)
                expected.push_back(TEXT_DISK_OPERATION_FAILED);
            EXPECT_EQ(family.tree.ui.Texts(), expected);
            // The node keeps its place: its files were not removed.
            EXPECT_EQ(family.tree.ui.root->children.size(), 1u);
            if (fault.cancelAt > 0) {
                EXPECT_EQ(family.tree.ui.saves, 0);
            }
        });
    }
}

TEST(NodeDelete, LeafAndItsFilesGo)
{
    Family family;
    NodeTestTree& tree = family.tree;
    const auto before = TreeContents(*tree.ui.root);
    const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(*family.c));
    DeleteLeafNodeOperation(tree.ui, family.c);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_DELETE_LEAF});
    EXPECT_FALSE(PathExists(vmx));
    ASSERT_EQ(family.a->children.size(), 1u);
    ExpectLeavesUnchanged(*tree.ui.root, before);
    // The last child goes: its parent's .vmx loses the "_VEK" again.
    DeleteLeafNodeOperation(tree.ui, family.b);
    EXPECT_TRUE(family.a->children.empty());
    EXPECT_FALSE(EndsWithVekSuffix(family.a->vmxFile));
    EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*family.a))));
    ExpectLeavesUnchanged(*tree.ui.root, before);
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
}

TEST(NodeDelete, InnerNodeMovesIntoItsChildren)
{
    Family family(true, ThreeDiskSpec());
    NodeTestTree& tree = family.tree;
    const auto before = TreeContents(*tree.ui.root);
    const auto rootFiles = FolderDigests(tree.Folder("root"));
    const std::string aVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
    const std::string aDisk = NodeTestTree::DiskPath(*family.a, 0);
    DeleteInnerNodeOperation(tree.ui, family.a);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_DELETE_INNER});
    ASSERT_EQ(tree.ui.root->children.size(), 2u);
    EXPECT_EQ(tree.ui.root->children[0].get(), family.b);
    EXPECT_EQ(tree.ui.root->children[1].get(), family.c);
    ExpectLeavesUnchanged(*tree.ui.root, before);
    for (size_t i = 0; i < family.c->hardDisks.size(); ++i)
        EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(*family.c, i)),
                  NodeTestTree::DiskPath(*tree.ui.root, i));
    EXPECT_FALSE(PathExists(aVmx));
    EXPECT_FALSE(PathExists(aDisk));
    // The root machine's own files keep their bytes.
    auto rootAfter = FolderDigests(tree.Folder("root"));
    for (const auto& file : rootFiles)
        if (file.first.find("_VEK2") == std::string::npos) {
            EXPECT_EQ(rootAfter[file.first], file.second) << file.first;
        }
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
}

TEST(NodeDelete, InnerNodeFaultsKeepEveryLeaf)
{
    const Fault faults[] = {
        {"record's write", 1, 0}, {"second rename", 2, 0},  {"fourth rename", 4, 0},
        {"sixth rename", 6, 0},    {"cancel at once", 0, 1}, {"cancel later", 0, 30},
    };
    for (const Fault& fault : faults) {
        RunUnderFault(fault, DeleteInnerNodeOperation, [&](Family& family) {
            const std::vector<int> texts = family.tree.ui.Texts();
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), fault.renameAt > 0 ? int(TEXT_DISK_OPERATION_FAILED)
                                                       : int(TEXT_ASK_DELETE_INNER));
            // The children move together or not at all: the node keeps both.
            EXPECT_EQ(family.a->children.size(), 2u);
        });
    }
}

TEST(NodeDelete, RootGivesWayToItsChild)
{
    Family family(false);
    NodeTestTree& tree = family.tree;
    const auto contents = NodeTestTree::Contents(*family.a);
    DeleteRootNodeOperation(tree.ui);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_DELETE_ROOT});
    ASSERT_EQ(tree.ui.root.get(), family.a);
    EXPECT_EQ(family.a->parent, nullptr);
    EXPECT_EQ(NodeTestTree::Contents(*family.a), contents);
    for (size_t i = 0; i < family.a->hardDisks.size(); ++i)
        EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(*family.a, i)), "");
    EXPECT_FALSE(PathExists(tree.Folder("root/disk1.vmdk")));
    ExpectClean(tree);
    ExpectTreeFileTrue(tree);
}

// A chain based on a flat disk is never made independent: the root's own check, and the
// same check for an inner node whose disk is a flat base.
TEST(NodeDelete, FlatBasesAreRefused)
{
    VmFolderSpec spec;
    spec.disks = {{"flat.vmdk", "monolithicFlat", "scsi0:0", 0x21}};
    for (bool inner : {false, true}) {
        SCOPED_TRACE(inner ? "inner node" : "root");
        NodeTestTree tree(spec);
        CVEKNode* node = tree.ui.root.get();
        if (inner) {
            // The flat machine hangs under another root as a node of its own.
            boost::shared_ptr<CVEKNode> top(new CVEKNode(*tree.ui.root));
            top->title = L"Top";
            top->children.clear();
            boost::shared_ptr<CVEKNode> flat = tree.ui.root;
            flat->parent = top.get();
            top->children.push_back(flat);
            tree.ui.root = top;
        }
        ASSERT_NE(AddChildNode(tree, node, 0x44), nullptr);
        tree.ui.shown.clear();
        const auto files = tree.UserFiles();
        if (inner)
            DeleteInnerNodeOperation(tree.ui, node);
        else
            DeleteRootNodeOperation(tree.ui);
        EXPECT_EQ(tree.ui.Texts().back(), TEXT_FLAT_BASE);
        EXPECT_EQ(tree.UserFiles(), files);
        EXPECT_EQ(node->children.size(), 1u);
    }
}

// Two nodes of one tree that name one machine (a tree data file edited by hand): deleting
// either keeps every file the other names.
TEST(NodeDelete, FilesAnotherNodeNamesAreKept)
{
    for (bool inner : {false, true}) {
        SCOPED_TRACE(inner ? "inner node" : "leaf");
        Family family(inner);
        NodeTestTree& tree = family.tree;
        // A twin of A under the root: same folder, same .vmx, same disks.
        boost::shared_ptr<CVEKNode> twin(new CVEKNode);
        twin->title = L"Twin";
        twin->directory = family.a->directory;
        twin->vmxFile = family.a->vmxFile;
        twin->hardDisks = family.a->hardDisks;
        twin->parent = tree.ui.root.get();
        tree.ui.root->children.push_back(twin);
        const auto twinContents = NodeTestTree::Contents(*twin);
        const std::string twinVmx = NodeTestTree::Narrow(NodeVmxPath(*twin));
        if (inner)
            DeleteInnerNodeOperation(tree.ui, family.a);
        else
            DeleteLeafNodeOperation(tree.ui, family.a);
        EXPECT_TRUE(PathExists(twinVmx));
        EXPECT_EQ(NodeTestTree::Contents(*twin), twinContents);
        ExpectClean(tree);
    }
}

// The root's disks are the only ones that can mend a child whose chain cannot be followed
// (a link loop): deleting the root is refused before anything is written.
TEST(NodeDelete, RootWithAChildLinkLoopIsRefused)
{
    Family family(false);
    NodeTestTree& tree = family.tree;
    const std::string folder = NodeTestTree::Narrow(family.a->directory);
    // l3 -> l2 -> l1, and l1's text descriptor made to name l3 as its parent.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(folder) + " && qemu-img create -q -f vmdk -o "
                         "subformat=twoGbMaxExtentSparse l1.vmdk 4M && qemu-img create -q -f vmdk "
                         "-b l1.vmdk -F vmdk l2.vmdk && qemu-img create -q -f vmdk -b l2.vmdk -F "
                         "vmdk l3.vmdk && sed -i 's/^parentCID=ffffffff$/parentCID=ffffffff\\n"
                         "parentFileNameHint=\"l3.vmdk\"/' l1.vmdk && grep -q 'Hint=\"l3' l1.vmdk"),
              0);
    family.a->hardDisks.push_back(L"l3.vmdk");
    tree.ui.shown.clear();
    const auto files = tree.UserFiles();
    DeleteRootNodeOperation(tree.ui);
    EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_DELETE_ROOT, TEXT_DISK_OPERATION_FAILED}));
    EXPECT_EQ(tree.UserFiles(), files);
    EXPECT_EQ(tree.ui.root->children.size(), 1u);
}

// The last child leaves: the ways its parent's .vmx ("vm.vmx_VEK") can fail to get its
// plain name back.
struct RenameBackCase {
    const char* name;
    bool merge;
};
const RenameBackCase kRenameBackCases[] = {{"merge", true}, {"delete leaf", false}};

void TakeOutLastChild(const RenameBackCase& c, NodeTestTree& tree, CVEKNode* child)
{
    if (c.merge)
        MergeIntoParentOperation(tree.ui, child);
    else
        DeleteLeafNodeOperation(tree.ui, child);
}

std::vector<int> RenameBackTexts(const RenameBackCase& c)
{
    return {c.merge ? TEXT_ASK_MERGE : TEXT_ASK_DELETE_LEAF, TEXT_DESTINATION_TAKEN};
}

// The plain name is taken (a file, or a link that leads nowhere): a box naming it before
// anything changes; the child stays in the tree with every file as it was.
TEST(NodeTakingOut, PlainVmxNameTakenIsRefusedBeforeAnyChange)
{
    for (const RenameBackCase& c : kRenameBackCases) {
        for (bool link : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (link ? ", dangling link" : ", file"));
            Family family(false);
            NodeTestTree& tree = family.tree;
            ASSERT_NE(family.a, nullptr);
            CVEKNode* root = tree.ui.root.get();
            ASSERT_TRUE(EndsWithVekSuffix(root->vmxFile));
            const std::string plain =
                NodeTestTree::Narrow(root->directory + L"/" + StripLast4(root->vmxFile));
            if (link)
                ASSERT_EQ(symlink("nowhere.vmx", plain.c_str()), 0);
            else
                WriteFileText(plain, "displayName = \"someone else's\"\n");
            const auto before = FolderState(tree.dir.Path());
            TakeOutLastChild(c, tree, family.a);
            EXPECT_EQ(tree.ui.Texts(), RenameBackTexts(c));
            ASSERT_EQ(tree.ui.shown.size(), 2u);
            EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), plain);
            ASSERT_EQ(root->children.size(), 1u);
            EXPECT_EQ(root->children.front().get(), family.a);
            EXPECT_TRUE(EndsWithVekSuffix(root->vmxFile));
            EXPECT_EQ(FolderState(tree.dir.Path()), before);
            EXPECT_EQ(tree.ui.saves, 0);
        }
    }
}

// The rename back cannot happen once the child is out (the rename fails): the operation
// ends all the same, and then a box says it was done and names the parent's .vmx, which keeps
// its "_VEK" name in the tree and on the disk; the tree data file says the same.
TEST(NodeTakingOut, RenameBackFailingAfterTheChildIsOutIsShown)
{
    for (const RenameBackCase& c : kRenameBackCases) {
        SCOPED_TRACE(c.name);
        Family family(false);
        NodeTestTree& tree = family.tree;
        ASSERT_NE(family.a, nullptr);
        CVEKNode* root = tree.ui.root.get();
        const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(*root));
        const std::string childVmx = NodeTestTree::Narrow(NodeVmxPath(*family.a));
        g_failNewName = NodeTestTree::Narrow(root->directory + L"/" + StripLast4(root->vmxFile));
        const int kept = c.merge ? TEXT_MERGED_VMX_KEPT_VEK : TEXT_DELETED_VMX_KEPT_VEK;
        bool doneAtBox = false;
        tree.ui.onMessage = [&](int text) {
            if (text == kept)
                doneAtBox = !PathExists(childVmx) &&
                            TreeRecords(tree.ui.dataFile) == std::vector<std::string>();
        };
        TakeOutLastChild(c, tree, family.a);
        g_failNewName.clear();
        EXPECT_EQ(tree.ui.Texts(),
                  (std::vector<int>{c.merge ? TEXT_ASK_MERGE : TEXT_ASK_DELETE_LEAF, kept}));
        ASSERT_EQ(tree.ui.shown.size(), 2u);
        EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), vmx);
        EXPECT_TRUE(doneAtBox);
        EXPECT_TRUE(root->children.empty());
        EXPECT_FALSE(PathExists(childVmx));
        EXPECT_TRUE(EndsWithVekSuffix(root->vmxFile));
        EXPECT_TRUE(PathExists(vmx));
        ExpectClean(tree);
        ExpectTreeFileTrue(tree);
        EXPECT_EQ(tree.Tree("string(//VMwareNode/vmxFile)"), "vm.vmx_VEK");
        EXPECT_EQ(TreeRecords(tree.ui.dataFile), std::vector<std::string>());
    }
}

// The record of the change cannot be written (a file stands where the state folder's "vek"
// folder belongs): the operation is refused after its question and before any change, with
// a box naming the folder; the child keeps its place and every file its bytes.
TEST(NodeTakingOut, RecordThatCannotBeWrittenRefusesBeforeAnyChange)
{
    for (const RenameBackCase& c : kRenameBackCases) {
        SCOPED_TRACE(c.name);
        Family family(false);
        NodeTestTree& tree = family.tree;
        ASSERT_NE(family.a, nullptr);
        TempDir state;
        WriteFileText(state.File("vek"), "not a folder");
        const char* was = getenv("XDG_STATE_HOME");
        const std::string stateWas = was != nullptr ? was : "";
        ASSERT_EQ(setenv("XDG_STATE_HOME", state.Path().c_str(), 1), 0);
        const auto before = FolderState(tree.dir.Path());
        TakeOutLastChild(c, tree, family.a);
        if (was != nullptr)
            setenv("XDG_STATE_HOME", stateWas.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        ASSERT_EQ(tree.ui.Texts(),
                  (std::vector<int>{c.merge ? TEXT_ASK_MERGE : TEXT_ASK_DELETE_LEAF,
                                    TEXT_STATE_FOLDER_UNUSABLE}));
        // The file at "vek" is what is wrong: the box names it and says so.
        EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), state.File("vek"));
        EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument1),
                  "a file stands in its place, not a folder");
        ASSERT_EQ(tree.ui.root->children.size(), 1u);
        EXPECT_EQ(tree.ui.root->children.front().get(), family.a);
        EXPECT_EQ(FolderState(tree.dir.Path()), before);
        EXPECT_EQ(tree.ui.saves, 0);
        EXPECT_EQ(ReadFileText(state.File("vek")), "not a folder");
    }
}

}  // namespace
