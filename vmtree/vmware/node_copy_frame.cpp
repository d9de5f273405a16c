// Creating a child node and copying a node into a machine of its own: the hooks hand the
// selected node to the operations, with the page's boxes, questions and progress dialog.
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/vmware/node_operation_frame.h"
#include "vmtree/vmware/vmware_frame.h"

namespace {

// The main window's options; the defaults for a page without a main window.
const VMWARE_OPTION& OptionOf(IVEKMainFrame* mainFrame)
{
    static const VMWARE_OPTION defaults;
    return mainFrame != nullptr ? *mainFrame->GetVMwareOption() : defaults;
}

}  // namespace

const VMWARE_OPTION& CVMwareFrame::VMwareOption() const
{
    return OptionOf(mainFrame);
}

void CVMwareFrame::CreateChildNode(bool askNames)
{
    CVEKNode* parent = GetItemNode(GetCurrentItem());
    if (parent == nullptr)
        return;
    CFrameNodeOperationUi ui(*this, VMwareOption());
    CreateChildNodeOperation(ui, parent, askNames);
}

int CVMwareFrame::CopyNode(CVEKNode* node, bool askNames)
{
    CFrameNodeOperationUi ui(*this, VMwareOption());
    return CopyNodeOperation(ui, node, askNames);
}
