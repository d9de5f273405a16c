/*
 * Decides a node's popup entries and its delete and merge actions from its place in the tree, the
 * root being the node whose parent is null. DecidePopupCommands builds on CanMergeIntoParent,
 * CanExecuteVMwarePlayer and ConfiguredToolPrograms.
 */
#include "vmtree/page/popup_rules.h"

#include "vmtree/page/hard_disk_tools.h"

namespace {

bool IsRoot(const CVEKNode& node) { return node.parent == nullptr; }
bool HasChildren(const CVEKNode& node) { return !node.children.empty(); }

}  // namespace

bool CanExecuteVMwarePlayer(const CVEKNode& node, const VMWARE_OPTION& vmware)
{
    return !vmware.VMwarePlayer.empty() && !HasChildren(node);
}

DELETE_KIND DecideDelete(const CVEKNode& node)
{
    if (IsRoot(node)) {
        // One child gives DELETE_ROOT, none DELETE_LEAF, two or more DELETE_NONE.
        if (node.children.size() == 1) return DELETE_ROOT;
        return node.children.empty() ? DELETE_LEAF : DELETE_NONE;
    }
    return HasChildren(node) ? DELETE_INNER : DELETE_LEAF;
}

bool CanMergeIntoParent(const CVEKNode& node)
{
    // The root test comes first, so parent is never null when dereferenced.
    return !IsRoot(node) && !HasChildren(node) && node.parent->children.size() == 1;
}

POPUP_COMMAND_STATE DecidePopupCommands(const CVEKNode& node, const VMWARE_OPTION& vmware,
                                        const HARD_DISK_EXECUTE_OPTION& tools)
{
    POPUP_COMMAND_STATE state;
    // The popup follows the rule of the delete command itself, except that a root without
    // children stays disabled here (the command still deletes it as a leaf).
    state.deleteEnabled = !IsRoot(node) || node.children.size() == 1;
    state.mergeEnabled = CanMergeIntoParent(node);
    state.playerEnabled = CanExecuteVMwarePlayer(node, vmware);
    state.secondEnabled = !vmware.secondExecute.empty() &&
                          !(vmware.secondExecuteLeafNodeOnly && HasChildren(node));
    state.reloadEnabled = !HasChildren(node);
    // Both an offered tool and a disk are needed, else the cascade would be empty.
    state.showHardDiskTools = !ConfiguredToolPrograms(tools, node).empty() && !node.hardDisks.empty();
    return state;
}
