// Files a node operation reads that are no regular files: a FIFO, device or folder under the
// name of a .vmx, a disk or a side file. The file layer refuses to read them anyway; these
// checks stop the operation before it writes anything, with a box naming the file.
#ifndef VMTREE_NODEOPS_NODE_REGULAR_FILES_H
#define VMTREE_NODEOPS_NODE_REGULAR_FILES_H

#include <string>
#include <vector>

#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

// True (after a box naming it) when one of paths exists but is no regular file; missing
// files are left to the operation.
bool RefuseNotRegularFiles(INodeOperationUi& ui, const std::vector<std::wstring>& paths);
// The same for the .vmx and the disk descriptors of every node.
bool RefuseNotRegularNodeFiles(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes);

#endif
