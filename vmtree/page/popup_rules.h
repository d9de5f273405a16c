// What the tree page's popup menu offers for a node, and what the delete and merge commands
// do with it, decided from the node and the options alone.
#ifndef VMTREE_PAGE_POPUP_RULES_H
#define VMTREE_PAGE_POPUP_RULES_H

#include "vmtree/model/vek_node.h"
#include "vmtree/model/vek_options.h"

// The states of the popup's entries that change per node. Create child, property and copy
// are always enabled.
struct POPUP_COMMAND_STATE {
    bool deleteEnabled;
    bool mergeEnabled;
    bool playerEnabled;
    bool secondEnabled;
    bool reloadEnabled;
    bool showHardDiskTools;   // the last separator and the tool cascade
};

POPUP_COMMAND_STATE DecidePopupCommands(const CVEKNode& node, const VMWARE_OPTION& vmware,
                                        const HARD_DISK_EXECUTE_OPTION& tools);

// The player is offered for a node without children when a player is set.
bool CanExecuteVMwarePlayer(const CVEKNode& node, const VMWARE_OPTION& vmware);

// Which delete hook a node goes to. A root with two or more children cannot be deleted: no
// single child could take its disks.
enum DELETE_KIND { DELETE_NONE, DELETE_ROOT, DELETE_INNER, DELETE_LEAF };
DELETE_KIND DecideDelete(const CVEKNode& node);

// A node merges into its parent when it is not the root, has no children, and is its
// parent's only child.
bool CanMergeIntoParent(const CVEKNode& node);

#endif
