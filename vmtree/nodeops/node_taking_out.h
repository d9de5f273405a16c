// Taking a node out of the tree (merge into parent, delete leaf, inner node or root) and
// removing its files, under one record of the change from before the first file is made to
// after the last removal: a run cut short anywhere is finished or undone at the next look,
// tree and files alike.
#ifndef VMTREE_NODEOPS_NODE_TAKING_OUT_H
#define VMTREE_NODEOPS_NODE_TAKING_OUT_H

#include <string>

#include "vmtree/durable/change_record.h"
#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

// operation (COMMIT_OPERATION_*) can take node out of the tree: a merge needs a parent whose
// only child node is; a delete a parent, or a root with one child.
bool CanTakeOut(const std::string& operation, const CVEKNode& node);

// Takes node out of the tree: its children take its place under its parent, in order; a root's
// only child becomes the root. The tree list follows. The first child moved, or nullptr.
CVEKNode* TakeNodeOutOfTree(INodeOperationUi& ui, CVEKNode* node);

// The record of operation's commit on node, still in the tree: its files to remove
// (NodeFilesToRemove), its children's .vmx, the tree data file's temporaries and, with
// renameBack, the parent whose .vmx gets its name back ("x.vmx_VEK" to "x.vmx").
CHANGE_RECORD_TEXT TakingOutRecord(INodeOperationUi& ui, const CVEKNode& node,
                                   const char* operation, const CVEKNode* renameBack);

// Whether parent's .vmx ("x.vmx_VEK") can get its plain name back: false, with *taken naming
// "x.vmx", when something stands there (a dangling link included).
bool PlainVmxNameFree(const CVEKNode& parent, std::wstring* taken);
// The box of a refusal because the plain name is taken.
void ShowPlainVmxNameTaken(INodeOperationUi& ui, const std::wstring& taken);

// Once the node is out of the tree in memory and the record (when the tree has a data file)
// is on the disk: renameBack's .vmx gets its name back (RenameVmxBack), the tree is saved,
// and only then do the old .vmx name and the node's files go (RemoveNodeFiles: no link is
// followed), their folders synced before the record goes. A node folder that is a link keeps
// its files, and a box says so. A tree that could not be saved keeps every file and the
// record: the next look saves it and finishes. A .vmx that could not get its name back keeps
// "x.vmx_VEK" in the tree and on the disk, and a box names it once the rest is done.
void FinishTakingOut(INodeOperationUi& ui, const CHANGE_RECORD_TEXT& marker, CChangeRecord& record,
                     CVEKNode* renameBack);

// The box that names a taken-out node's folder (UTF-8) that is a link: its files were kept,
// the node left the tree all the same.
void ShowNodeFolderLinked(INodeOperationUi& ui, const std::string& folder);

#endif
