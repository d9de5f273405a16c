// The steps that delete and merge share: a node's disks as a set of full paths, keeping a
// child's disks working when the disks they hang from go away, and moving a child node.
#ifndef VMTREE_NODEOPS_NODE_CHAIN_STEPS_H
#define VMTREE_NODEOPS_NODE_CHAIN_STEPS_H

#include <functional>
#include <string>
#include <vector>

#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"
#include "vmtree/nodeops/node_tasks.h"

// A node's disks resolved against its folder (those that resolve).
std::vector<std::wstring> NodeDiskSet(const CVEKNode& node);
// path is one of set (exact comparison of the full paths).
bool InDiskSet(const std::vector<std::wstring>& set, const std::wstring& path);

// The disk of entry (resolved against node's folder into *disk) and its parent disk: 1 when
// the parent is one of set (*parentDisk set), 0 when the disk has no parent or another one,
// -1 when its descriptor cannot be read.
int DiskHangsFrom(const CVEKNode& node, const std::wstring& entry,
                  const std::vector<std::wstring>& set, std::wstring* disk,
                  std::wstring* parentDisk);

// How a child disk is kept working once the disk it hangs from is gone.
enum CHILD_DISK_STEP {
    STEP_RELINK,            // its parent was merged into the grandparent: relink to that
    STEP_ABSORB,            // take the parent's own grains, relink to the grandparent
    STEP_MAKE_INDEPENDENT   // take every grain of the chain, no parent
};
// Chooses the step for the child disk whose parent is parentDisk: 0, or the error text.
typedef std::function<int(const std::wstring& parentDisk, CHILD_DISK_STEP* step)> STEP_CHOOSER;

// Runs the chosen chain operation for every disk of child whose parent disk is in
// parentSet, its records added to records. A chain whose base is flat is never made
// independent (error 88). 0 done, 1 cancelled, or the error text to show.
int PrepareChildDisks(INodeOperationUi& ui, const CVEKNode& child,
                      const std::vector<std::wstring>& parentSet, const STEP_CHOOSER& choose,
                      CPendingRecords& records);

// Moves child from its parent to newParent, right after after (a child of newParent), in
// the node tree and then in the tree list.
void MoveChildAfter(INodeOperationUi& ui, CVEKNode* child, CVEKNode* newParent,
                    CVEKNode* after);

// A .vmx changes its name in two steps, so that the name the saved tree data file gives it
// exists at every moment: first the new name is added (a second hard link; a rename where
// the file system has no hard links), then, once the tree is saved, the old name is dropped.
// AddVmxName is refused when to is taken.
bool AddVmxName(const std::wstring& from, const std::wstring& to);
// Drops the name old when it is a second name of the file at current.
void DropOldVmxName(const std::wstring& old, const std::wstring& current);

// Gives the parent's .vmx "x.vmx_VEK" the name "x.vmx" back (AddVmxName); refused when that
// name is taken. The node's vmxFile follows; the old name is the caller's to drop.
bool RenameVmxBack(CVEKNode& node);

// The text for a chain operation's result: 0 done, 1 cancelled, or the error text.
int ChainResultText(int result);

void ShowNodeError(INodeOperationUi& ui, int text);
// The error text of a chain operation over the disks of replaced (the nodes whose disk files
// it would replace); a read-only disk file is named with its node.
void ShowChainError(INodeOperationUi& ui, int text,
                    const std::vector<const CVEKNode*>& replaced);
bool AskNodeQuestion(INodeOperationUi& ui, int text);

#endif
