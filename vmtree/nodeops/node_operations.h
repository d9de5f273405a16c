// The node operations of a tree of VMware machines: create a child, copy a node, merge a
// leaf into its parent, delete a leaf, an inner node or the root. Each runs on the GUI
// thread and asks, reports and shows progress through ui; the tree page's hooks call them
// with the node of the item they were given.
#ifndef VMTREE_NODEOPS_NODE_OPERATIONS_H
#define VMTREE_NODEOPS_NODE_OPERATIONS_H

#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

// A new child of parent in a folder the user picks, with a child disk of every disk of
// parent; names asked when askNames, else made with a time-stamp suffix.
void CreateChildNodeOperation(INodeOperationUi& ui, CVEKNode* parent, bool askNames);
// An independent copy of node's machine in a folder the user picks; not added to the tree.
// 0 copied, 1 stopped or cancelled, -1 failed.
int CopyNodeOperation(INodeOperationUi& ui, CVEKNode* node, bool askNames);
// node's disks written into its parent's disks; node's children hung under the parent.
void MergeIntoParentOperation(INodeOperationUi& ui, CVEKNode* node);
void DeleteLeafNodeOperation(INodeOperationUi& ui, CVEKNode* node);
// node's disk contents moved into its children's disks; the children hung under its parent.
void DeleteInnerNodeOperation(INodeOperationUi& ui, CVEKNode* node);
// The root's only child made independent of the root's disks; it becomes the root.
void DeleteRootNodeOperation(INodeOperationUi& ui);

#endif
