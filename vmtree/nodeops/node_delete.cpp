// Delete a leaf, an inner node or the root. An inner node's and the root's children keep
// working: their disks take over what the removed node's disks held. Every child's new
// files are prepared first, then all are committed at once, so the children move together
// or not at all.
#include "vmtree/durable/change_record.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_guard.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_disk_limit.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_regular_files.h"
#include "vmtree/nodeops/node_taking_out.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/vmx/vek_suffix.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

// The chain operations that keep every child of removed working once its disks are gone,
// all prepared before any is committed; then one commit for them all. 0, 1 cancelled, or
// the error text with *file the file it names (empty when none).
int KeepChildrenWorking(INodeOperationUi& ui, const CVEKNode& removed,
                        const std::vector<std::wstring>& removedSet, const STEP_CHOOSER& choose,
                        const CHANGE_RECORD_TEXT& marker, CChangeRecord& record, std::wstring* file)
{
    CPendingRecords records;
    for (const auto& child : removed.children) {
        int text = PrepareChildDisks(ui, *child, removedSet, choose, records);
        if (text != 0) {
            // The record goes only once the temporaries it names are gone.
            EndUndoneChange(records.RollbackAll(), record);
            return text;
        }
    }
    COMMIT_FAILURE failure;
    if (records.CommitAll(ui.GetVMwareOption().deleteMode, record, marker, &failure))
        return 0;
    *file = failure.file;
    return failure.text;
}

// Children that could not be kept working: the error unless cancelled. A failed commit may
// have replaced some files already; the tree itself is unchanged.
void EndAfterChildFailure(INodeOperationUi& ui, int text, const CVEKNode& removed,
                          const std::wstring& file)
{
    if (text == 1)
        return;
    if (!file.empty()) {
        ShowCommitFailure(ui, {text, file});
        return;
    }
    std::vector<const CVEKNode*> children;
    for (const auto& child : removed.children)
        children.push_back(child.get());
    ShowChainError(ui, text, children);
}

// A node and its children: the disks a delete reads or changes.
std::vector<const CVEKNode*> NodeAndChildren(const CVEKNode& node)
{
    std::vector<const CVEKNode*> nodes = {&node};
    for (const auto& child : node.children)
        nodes.push_back(child.get());
    return nodes;
}

}  // namespace

void DeleteLeafNodeOperation(INodeOperationUi& ui, CVEKNode* node)
{
    if (node == nullptr || node->parent == nullptr || !node->children.empty())
        return;
    if (!LookAtTreeRecords(ui) || RefuseUnsafeNodeFiles(ui, {node}) ||
        RefuseSpoiledDisksOfTree(ui, {node}, {node}) ||
        !AskNodeQuestion(ui, TEXT_ASK_DELETE_LEAF))
        return;
    CVEKNode* parent = node->parent;
    const bool renameBack = ui.GetVMwareOption().renameVmxExtension &&
                            parent->children.size() == 1 && EndsWithVekSuffix(parent->vmxFile);
    // The parent's .vmx gets its name back: nothing starts when that name is taken.
    std::wstring taken;
    if (renameBack && !PlainVmxNameFree(*parent, &taken)) {
        ShowPlainVmxNameTaken(ui, taken);
        return;
    }
    const CHANGE_RECORD_TEXT marker =
        TakingOutRecord(ui, *node, COMMIT_OPERATION_DELETE, renameBack ? parent : nullptr);
    // Nothing goes unrecorded: without its record a run cut short after the save would leave
    // the node's files for good.
    CChangeRecord record;
    if (!BeginNodeChange(ui, marker, record))
        return;
    TakeNodeOutOfTree(ui, node);
    ui.SetCurrentNode(parent);
    FinishTakingOut(ui, marker, record, renameBack ? parent : nullptr);
}

void DeleteInnerNodeOperation(INodeOperationUi& ui, CVEKNode* node)
{
    if (node == nullptr || node->parent == nullptr || node->children.empty())
        return;
    if (!LookAtTreeRecords(ui) ||
        RefuseNotRegularNodeFiles(ui, NodeAndChildren(*node)) ||
        RefuseDisksTooLarge(ui, NodeAndChildren(*node)) ||
        RefuseUnsafeNodeFiles(ui, NodeAndChildren(*node)) ||
        RefuseSpoiledDisksOfTree(ui, NodeAndChildren(*node), {node}) ||
        !AskNodeQuestion(ui, TEXT_ASK_DELETE_INNER))
        return;
    const std::vector<std::wstring> nodeSet = NodeDiskSet(*node);
    const STEP_CHOOSER choose = [](const std::wstring& parentDisk, CHILD_DISK_STEP* step) {
        u32 hasParent = 0;
        if (!IsChildDisk(parentDisk, &hasParent))
            return int(TEXT_DISK_OPERATION_FAILED);
        *step = hasParent ? STEP_ABSORB : STEP_MAKE_INDEPENDENT;
        return 0;
    };
    const CHANGE_RECORD_TEXT marker = TakingOutRecord(ui, *node, COMMIT_OPERATION_DELETE, nullptr);
    CChangeRecord record;
    if (!BeginNodeChange(ui, BegunChangeRecord(ui, *node, COMMIT_OPERATION_DELETE,
                                               NodeAndChildren(*node)),
                         record))
        return;
    std::wstring file;
    int text = KeepChildrenWorking(ui, *node, nodeSet, choose, marker, record, &file);
    if (text != 0) {
        EndAfterChildFailure(ui, text, *node, file);
        return;
    }
    ui.SetCurrentNode(TakeNodeOutOfTree(ui, node));
    FinishTakingOut(ui, marker, record, nullptr);
}

void DeleteRootNodeOperation(INodeOperationUi& ui)
{
    boost::shared_ptr<CVEKNode> root = ui.Root();
    if (!root || root->children.size() != 1)
        return;
    if (!LookAtTreeRecords(ui) ||
        RefuseNotRegularNodeFiles(ui, NodeAndChildren(*root)) ||
        RefuseDisksTooLarge(ui, NodeAndChildren(*root)) ||
        RefuseUnsafeNodeFiles(ui, NodeAndChildren(*root)) ||
        RefuseSpoiledDisksOfTree(ui, NodeAndChildren(*root), {root.get()}) ||
        !AskNodeQuestion(ui, TEXT_ASK_DELETE_ROOT))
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
    // A disk of the child whose chain cannot be followed (a link loop, a missing file) could
    // not be made independent later: the root's disks are all that could mend it.
    for (const std::wstring& disk : NodeDiskSet(*child)) {
        bool flat = false;
        if (!IsChainBaseFlat(disk, &flat)) {
            ShowNodeError(ui, TEXT_DISK_OPERATION_FAILED);
            return;
        }
    }
    const STEP_CHOOSER choose = [](const std::wstring&, CHILD_DISK_STEP* step) {
        *step = STEP_MAKE_INDEPENDENT;
        return 0;
    };
    // Listed while the old root still holds the child: a file the child names too (its
    // nvram) is kept.
    const CHANGE_RECORD_TEXT marker = TakingOutRecord(ui, *root, COMMIT_OPERATION_DELETE, nullptr);
    CChangeRecord record;
    if (!BeginNodeChange(ui, BegunChangeRecord(ui, *root, COMMIT_OPERATION_DELETE,
                                               NodeAndChildren(*root)),
                         record))
        return;
    std::wstring file;
    int text = KeepChildrenWorking(ui, *root, NodeDiskSet(*root), choose, marker, record, &file);
    if (text != 0) {
        EndAfterChildFailure(ui, text, *root, file);
        return;
    }
    ui.SetCurrentNode(TakeNodeOutOfTree(ui, root.get()));
    FinishTakingOut(ui, marker, record, nullptr);
}
