#include "vmtree/nodeops/node_taking_out.h"

#include "disklib/base/file.h"
#include "vmtree/durable/new_files.h"
#include "vmtree/durable/node_folder_removal.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vek_suffix.h"

bool CanTakeOut(const std::string& operation, const CVEKNode& node)
{
    if (operation == COMMIT_OPERATION_MERGE)
        return node.parent != nullptr && node.parent->children.size() == 1;
    if (operation == COMMIT_OPERATION_DELETE)
        return node.parent != nullptr || node.children.size() == 1;
    return false;
}

CVEKNode* TakeNodeOutOfTree(INodeOperationUi& ui, CVEKNode* node)
{
    CVEKNode* parent = node->parent;
    if (parent == nullptr) {
        boost::shared_ptr<CVEKNode> newRoot = node->children.front();
        ui.ShowMovedNode(newRoot.get(), node);
        ui.ShowRemovedNode(node);
        newRoot->parent = nullptr;
        // The old root is held until its child has left it.
        boost::shared_ptr<CVEKNode> oldRoot = ui.Root();
        ui.Root() = newRoot;
        oldRoot->RemoveChild(newRoot.get());
        return newRoot.get();
    }
    CVEKNode* after = node;
    CVEKNode* first = nullptr;
    while (!node->children.empty()) {
        CVEKNode* child = node->children.front().get();
        MoveChildAfter(ui, child, parent, after);
        after = child;
        if (first == nullptr)
            first = child;
    }
    boost::shared_ptr<CVEKNode> held = parent->FindChild(node);
    ui.ShowRemovedNode(node);
    parent->RemoveChild(node);
    return first;
}

CHANGE_RECORD_TEXT TakingOutRecord(INodeOperationUi& ui, const CVEKNode& node,
                                   const char* operation, const CVEKNode* renameBack)
{
    CHANGE_RECORD_TEXT marker;
    marker.title = node.title;
    marker.operation = operation;
    marker.nodeVmx = WideToUtf8(NodeVmxPath(node));
    for (const std::wstring& file : NodeFilesToRemove(node, ui.Root().get()))
        marker.removals.push_back(WideToUtf8(file));
    // A child made since (elsewhere, while the record was left) is not among them: the look
    // then keeps the node its disks hang from.
    marker.childrenListed = true;
    for (const auto& child : node.children)
        marker.children.push_back(WideToUtf8(NodeVmxPath(*child)));
    marker.made = TreeSaveTemporaries(ui.DataFilePath());
    if (renameBack != nullptr) {
        marker.vmxBefore = WideToUtf8(NodeVmxPath(*renameBack));
        marker.vmxAfter =
            WideToUtf8(renameBack->directory + L"/" + StripLast4(renameBack->vmxFile));
    }
    return marker;
}

bool PlainVmxNameFree(const CVEKNode& parent, std::wstring* taken)
{
    return DestinationsFree({parent.directory + L"/" + StripLast4(parent.vmxFile)}, {}, taken);
}

void ShowPlainVmxNameTaken(INodeOperationUi& ui, const std::wstring& taken)
{
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_DESTINATION_TAKEN, MESSAGE_ERROR, taken.c_str());
}

void FinishTakingOut(INodeOperationUi& ui, const CHANGE_RECORD_TEXT& marker, CChangeRecord& record,
                     CVEKNode* renameBack)
{
    std::wstring oldVmx;
    // Renamed under the record: a run cut short gives the file the name the tree uses.
    if (renameBack != nullptr) {
        oldVmx = NodeVmxPath(*renameBack);
        if (!RenameVmxBack(*renameBack))
            oldVmx.clear();
    }
    if (!ui.SaveData())
        return;
    if (!oldVmx.empty())
        DropOldVmxName(oldVmx, NodeVmxPath(*renameBack));
    std::string link;
    if (RemoveNodeFiles(marker.nodeVmx, marker.removals, &link) == NODE_FOLDER_LINKED)
        ShowNodeFolderLinked(ui, link);
    std::vector<std::string> removed = marker.removals;
    if (!oldVmx.empty())
        removed.push_back(WideToUtf8(oldVmx));
    // Every removal on the disk before the record that would finish it goes.
    SyncFoldersHolding(removed);
    record.Remove();
    // The operation is done all the same; the parent's .vmx keeps its "_VEK" name, in the
    // tree as on the disk, and the box names it for the user to rename.
    if (renameBack != nullptr && oldVmx.empty())
        ui.ShowMessage(TEXT_CAPTION_ERROR,
                       marker.operation == COMMIT_OPERATION_MERGE ? TEXT_MERGED_VMX_KEPT_VEK
                                                                  : TEXT_DELETED_VMX_KEPT_VEK,
                       MESSAGE_ERROR, NodeVmxPath(*renameBack).c_str());
}

void ShowNodeFolderLinked(INodeOperationUi& ui, const std::string& folder)
{
    ui.ShowMessage(TEXT_CAPTION_INFORMATION, TEXT_NODE_FOLDER_LINKED, MESSAGE_INFORMATION,
                   Utf8ToWide(folder).c_str());
}
