// Which popup commands a node offers, and where the delete and merge commands send it.
#include "vmtree/page/popup_rules.h"

#include <gtest/gtest.h>

#include "tests/vmtree/page/test_tree.h"

namespace {

// The table builds a root with rootChildren leaves and asks about the root or its first child;
// with grandchild set, that first child gets a child of its own and is still the node asked about.
struct PopupCase {
    const char* what;
    int rootChildren;      // the tree: a root with that many leaf children...
    bool onRoot;           // ...and the node asked about: the root or its first child
    bool grandchild;       // the first child gets a child of its own (asked about: the child)
    bool deleteEnabled, mergeEnabled, reloadEnabled;
};

// By the table, merge needs an only child without children, reload needs a node without children,
// and delete is refused on a root with no child or with two.
TEST(PopupRules, DeleteMergeAndReloadFollowTheTree)
{
    const PopupCase cases[] = {
        {"root without children", 0, true, false, false, false, true},
        {"root with one child", 1, true, false, true, false, false},
        {"root with two children", 2, true, false, false, false, false},
        {"only child, a leaf", 1, false, false, true, true, true},
        {"one of two leaves", 2, false, false, true, false, true},
        {"only child with a child", 1, false, true, true, false, false},
        {"inner node beside a leaf", 2, false, true, true, false, false},
    };
    VMWARE_OPTION vmware;
    HARD_DISK_EXECUTE_OPTION tools;
    for (const PopupCase& c : cases) {
        NodePtr root = RootWithChildren(c.rootChildren);
        CVEKNode* node = c.onRoot ? root.get() : root->children[0].get();
        // The grandchild goes under the node being asked about, which turns a leaf into an inner
        // node before the rules are read.
        if (c.grandchild) AddChild(node, MakeNode(L"grandchild"));
        const POPUP_COMMAND_STATE state = DecidePopupCommands(*node, vmware, tools);
        EXPECT_EQ(state.deleteEnabled, c.deleteEnabled) << c.what;
        EXPECT_EQ(state.mergeEnabled, c.mergeEnabled) << c.what;
        EXPECT_EQ(state.reloadEnabled, c.reloadEnabled) << c.what;
        // CanMergeIntoParent must agree with the popup's merge flag in every case of the table.
        EXPECT_EQ(CanMergeIntoParent(*node), c.mergeEnabled) << c.what;
    }
}

// The hook follows the node's place: a root with one child gets DELETE_ROOT, a node without
// children gets DELETE_LEAF (a lone root too), a child with children gets DELETE_INNER, and a root
// with two children gets no hook.
TEST(PopupRules, DeleteGoesToTheHookOfTheNodesPlace)
{
    NodePtr lone = RootWithChildren(0);
    NodePtr one = RootWithChildren(1);
    NodePtr two = RootWithChildren(2);
    AddChild(two->children[0].get(), MakeNode(L"g"));
    EXPECT_EQ(DecideDelete(*lone), DELETE_LEAF);
    EXPECT_EQ(DecideDelete(*one), DELETE_ROOT);
    EXPECT_EQ(DecideDelete(*two), DELETE_NONE);
    EXPECT_EQ(DecideDelete(*one->children[0]), DELETE_LEAF);
    EXPECT_EQ(DecideDelete(*two->children[0]), DELETE_INNER);
    EXPECT_EQ(DecideDelete(*two->children[1]), DELETE_LEAF);
}

struct ProgramCase {
    const char* what;
    std::wstring player, second;
    bool leafOnly, hasChildren;
    bool playerEnabled, secondEnabled;
};

// The player needs its path and a node without children whatever secondExecuteLeafNodeOnly says;
// that flag governs only the second program, which otherwise needs just its path.
TEST(PopupRules, ProgramsNeedAPathAndMayNeedALeaf)
{
    const ProgramCase cases[] = {
        {"nothing set", L"", L"", true, false, false, false},
        {"both set, leaf", L"/p", L"/s", true, false, true, true},
        {"both set, with children, leaf only", L"/p", L"/s", true, true, false, false},
        {"both set, with children, any node", L"/p", L"/s", false, true, false, true},
        {"second only, with children, any node", L"", L"/s", false, true, false, true},
    };
    HARD_DISK_EXECUTE_OPTION tools;
    for (const ProgramCase& c : cases) {
        VMWARE_OPTION vmware;
        vmware.VMwarePlayer = c.player;
        vmware.secondExecute = c.second;
        vmware.secondExecuteLeafNodeOnly = c.leafOnly;
        // The root alone is the leaf case; with one child it has children.
        NodePtr root = RootWithChildren(c.hasChildren ? 1 : 0);
        const POPUP_COMMAND_STATE state = DecidePopupCommands(*root, vmware, tools);
        EXPECT_EQ(state.playerEnabled, c.playerEnabled) << c.what;
        EXPECT_EQ(CanExecuteVMwarePlayer(*root, vmware), c.playerEnabled) << c.what;
        EXPECT_EQ(state.secondEnabled, c.secondEnabled) << c.what;
    }
}

// The tool cascade needs at least one configured tool path and at least one disk on the node.
TEST(PopupRules, ToolsShownForAConfiguredToolAndADisk)
{
    struct Case { const char* what; std::wstring tool1, tool2; int disks; bool shown; } const
        cases[] = {
            {"no tool", L"", L"", 2, false},
            {"no disk", L"/t1", L"/t2", 0, false},
            {"tool 1 only", L"/t1", L"", 1, true},
            {"tool 2 only", L"", L"/t2", 3, true},
        };
    VMWARE_OPTION vmware;
    for (const Case& c : cases) {
        HARD_DISK_EXECUTE_OPTION tools;
        tools.hardDiskExecute1Path = c.tool1;
        tools.hardDiskExecute2Path = c.tool2;
        // c.disks copies of the same file name; only their count matters here.
        NodePtr node = MakeNode(L"n", L"/vms/n", std::vector<std::wstring>(c.disks, L"d.vmdk"));
        EXPECT_EQ(DecidePopupCommands(*node, vmware, tools).showHardDiskTools, c.shown) << c.what;
    }
}

}  // namespace
