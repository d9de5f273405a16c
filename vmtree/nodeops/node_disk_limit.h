// Disks of 2 TiB and more: their sector numbers do not fit the 32 bits the disk files count
// in, so no operation touches them. Each operation asks before it writes anything.
#ifndef VMTREE_NODEOPS_NODE_DISK_LIMIT_H
#define VMTREE_NODEOPS_NODE_DISK_LIMIT_H

#include <vector>

#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

// True (after a box naming the disk) when a disk of one of nodes is 2 TiB or larger.
bool RefuseDisksTooLarge(INodeOperationUi& ui, const std::vector<const CVEKNode*>& nodes);

#endif
