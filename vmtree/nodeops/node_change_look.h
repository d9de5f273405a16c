// The look that runs when a tree is opened and before each node operation: every change of the
// tree that a kill or a power loss cut short is finished or undone from its record, and the
// operation it belonged to completed.
#ifndef VMTREE_NODEOPS_NODE_CHANGE_LOOK_H
#define VMTREE_NODEOPS_NODE_CHANGE_LOOK_H

#include "vmtree/nodeops/node_operation_ui.h"

// The look: settles every copy cut short (copy_settling.h), then finishes or undoes every
// change of this tree that was cut short, from this user's records (change_record_text.h),
// and the operation each belonged to: the node out of the tree, the tree saved, its files
// removed, or a new node's files removed; saying so in a box each. False when one could not
// be finished: no operation may start then.
bool LookAtTreeRecords(INodeOperationUi& ui);

#endif
