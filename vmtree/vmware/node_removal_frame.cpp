// Deleting a node (root, inner or leaf) and merging a leaf into its parent: the hooks hand
// the item's node to the operations, with the page's boxes, progress dialog and tree list.
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/vmware/node_operation_frame.h"
#include "vmtree/vmware/vmware_frame.h"

void CVMwareFrame::DeleteRootNode(VekTreeItem*)
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    DeleteRootNodeOperation(ui);
}

void CVMwareFrame::DeleteInnerNode(VekTreeItem* item)
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    DeleteInnerNodeOperation(ui, GetItemNode(item));
}

void CVMwareFrame::DeleteLeafNode(VekTreeItem* item)
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    DeleteLeafNodeOperation(ui, GetItemNode(item));
}

void CVMwareFrame::MergeIntoParent(VekTreeItem* item)
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    MergeIntoParentOperation(ui, GetItemNode(item));
}

void CVMwareFrame::LookAtRecords()
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    LookAtTreeRecords(ui);
}
