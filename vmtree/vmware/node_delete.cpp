// Delete a leaf, an inner node or the root. An inner node's and the root's children keep
// working: their disks take over what the removed node's disks held, one child at a time,
// each child's files committed before the next child is touched.
#include "vmtree/vmware/node_chain_steps.h"
#include "vmtree/vmware/node_files.h"
#include "vmtree/vmware/node_operations.h"
#include "vmtree/vmware/node_texts.h"
#include "vmtree/vmware/vek_suffix.h"
#include "vmtree/vmware/vmx_disk_query.h"

namespace {

// Removes node (no children left) from its parent, the tree list and the disk.
void RemoveNode(INodeOperationUi& ui, CVEKNode* node, CVEKNode* current)
{
    CVEKNode* parent = node->parent;
    boost::shared_ptr<CVEKNode> held = parent->FindChild(node);
    ui.ShowRemovedNode(node);
    DeleteNodeFiles(*node, ui.GetVMwareOption().deleteMode);
    parent->RemoveChild(node);
    ui.SetCurrentNode(current);
    ui.SaveData();
}

// The chain operations for one child, committed: 0, 1 cancelled, or the error text.
// *committed tells whether any file was replaced.
int KeepChildWorking(INodeOperationUi& ui, const CVEKNode& child,
                     const std::vector<std::wstring>& removedSet, const STEP_CHOOSER& choose,
                     bool* committed)
{
    CPendingRecords records;
    int text = PrepareChildDisks(ui, child, removedSet, choose, records);
    if (text != 0)
        return text;
    *committed = true;
    return records.CommitAll(ui.GetVMwareOption().deleteMode) ? 0 : TEXT_DISK_OPERATION_FAILED;
}

// A child that could not be kept working: the error unless cancelled, and the tree data
// file saved when files were already replaced or children moved.
void EndAfterChildFailure(INodeOperationUi& ui, int text, bool changed)
{
    if (text != 1)
        ShowNodeError(ui, text);
    if (changed)
        ui.SaveData();
}

}  // namespace

void DeleteLeafNodeOperation(INodeOperationUi& ui, CVEKNode* node)
{
    if (node == nullptr || node->parent == nullptr || !node->children.empty())
        return;
    if (!AskNodeQuestion(ui, TEXT_ASK_DELETE_LEAF))
        return;
    CVEKNode* parent = node->parent;
    if (ui.GetVMwareOption().renameVmxExtension && parent->children.size() == 1 &&
        EndsWithVekSuffix(parent->vmxFile) && !RenameVmxBack(*parent)) {
        ShowNodeError(ui, TEXT_WRITE_FAILED);
        return;
    }
    RemoveNode(ui, node, parent);
}

void DeleteInnerNodeOperation(INodeOperationUi& ui, CVEKNode* node)
{
    if (node == nullptr || node->parent == nullptr || node->children.empty())
        return;
    if (!AskNodeQuestion(ui, TEXT_ASK_DELETE_INNER))
        return;
    CVEKNode* parent = node->parent;
    const std::vector<std::wstring> nodeSet = NodeDiskSet(*node);
    const STEP_CHOOSER choose = [](const std::wstring& parentDisk, CHILD_DISK_STEP* step) {
        u32 hasParent = 0;
        if (!IsChildDisk(parentDisk, &hasParent))
            return int(TEXT_DISK_OPERATION_FAILED);
        *step = hasParent ? STEP_ABSORB : STEP_MAKE_INDEPENDENT;
        return 0;
    };
    CVEKNode* after = node;
    CVEKNode* first = nullptr;
    bool changed = false;
    while (!node->children.empty()) {
        CVEKNode* child = node->children.front().get();
        int text = KeepChildWorking(ui, *child, nodeSet, choose, &changed);
        if (text != 0) {
            // The children handled so far stand under the parent, the rest under the node:
            // the tree data file must say so.
            EndAfterChildFailure(ui, text, changed);
            return;
        }
        MoveChildAfter(ui, child, parent, after);
        after = child;
        if (first == nullptr)
            first = child;
    }
    RemoveNode(ui, node, first);
}

void DeleteRootNodeOperation(INodeOperationUi& ui)
{
    boost::shared_ptr<CVEKNode> root = ui.Root();
    if (!root || root->children.size() != 1)
        return;
    if (!AskNodeQuestion(ui, TEXT_ASK_DELETE_ROOT))
        return;
    for (const std::wstring& disk : NodeDiskSet(*root)) {
        bool flat = false;
        if (!IsChainBaseFlat(disk, &flat)) {
            ShowNodeError(ui, TEXT_DISK_OPERATION_FAILED);
            return;
        }
        if (flat) {
            ShowNodeError(ui, TEXT_FLAT_BASE);
            return;
        }
    }
    CVEKNode* child = root->children.front().get();
    const STEP_CHOOSER choose = [](const std::wstring&, CHILD_DISK_STEP* step) {
        *step = STEP_MAKE_INDEPENDENT;
        return 0;
    };
    bool changed = false;
    int text = KeepChildWorking(ui, *child, NodeDiskSet(*root), choose, &changed);
    if (text != 0) {
        EndAfterChildFailure(ui, text, changed);
        return;
    }
    boost::shared_ptr<CVEKNode> newRoot = root->children.front();
    ui.ShowMovedNode(child, root.get());
    ui.ShowRemovedNode(root.get());
    DeleteNodeFiles(*root, ui.GetVMwareOption().deleteMode);
    root->RemoveChild(child);
    child->parent = nullptr;
    ui.Root() = newRoot;
    ui.SetCurrentNode(child);
    ui.SaveData();
}
