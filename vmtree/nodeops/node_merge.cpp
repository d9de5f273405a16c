// Merge into parent: the node's disks written into its parent's disks, its children hung
// under the parent, its files removed. Nothing is replaced before every chain operation has
// succeeded; then everything is committed at once, and the first failing commit stops the
// rest.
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
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vek_suffix.h"
#include "vmtree/vmx/vmx_disk_query.h"
#include "vmtree/vmx/vmx_file_text.h"

namespace {

// The disk of entry (*disk) and the disk of parentSet it hangs from (*parentDisk): 0, or
// the error text that stops the merge. A disk that hangs from none (an independent disk, a
// link to itself or to a missing file) would be removed with the node while its data is in
// no other file.
int DiskToMerge(const CVEKNode& node, const std::wstring& entry,
                const std::vector<std::wstring>& parentSet, std::wstring* disk,
                std::wstring* parentDisk)
{
    int hangs = DiskHangsFrom(node, entry, parentSet, disk, parentDisk);
    if (disk->empty())
        *disk = entry;
    if (hangs < 0)
        return TEXT_DISK_OPERATION_FAILED;
    return hangs == 0 ? TEXT_DISK_NOT_MERGEABLE : 0;
}

// Every disk of node must hang from a disk of parent. 0, or the error text with *disk the
// disk that stops the merge.
int CheckEveryDiskMerges(const CVEKNode& node, const CVEKNode& parent, std::wstring* disk)
{
    const std::vector<std::wstring> parentSet = NodeDiskSet(parent);
    for (const std::wstring& entry : node.hardDisks) {
        std::wstring parentDisk;
        if (int text = DiskToMerge(node, entry, parentSet, disk, &parentDisk))
            return text;
    }
    return 0;
}

// Merges every disk of node into the disk of parent it hangs from; merged lists them. 0 done,
// 1 cancelled, or the error text with *disk the disk that stops the merge. Each disk is
// looked at again as it comes: one relinked since CheckEveryDiskMerges (by another run,
// while the question was open or an earlier disk merged) stops the merge before its commit.
int MergeDisks(INodeOperationUi& ui, const CVEKNode& node, const CVEKNode& parent,
               CPendingRecords& records, std::vector<std::wstring>& merged, std::wstring* disk)
{
    const std::vector<std::wstring> parentSet = NodeDiskSet(parent);
    for (const std::wstring& entry : node.hardDisks) {
        std::wstring path;
        std::wstring parentDisk;
        if (int text = DiskToMerge(node, entry, parentSet, &path, &parentDisk)) {
            *disk = path;
            return text;
        }
        CUtf8Buffer child(path);
        CUtf8Buffer target(parentDisk);
        int text = ChainResultText(
            RunMergeIntoParent(ui, child.Data(), target.Data(), records.AddGroup()));
        if (text != 0)
            return text;
        merged.push_back(path);
    }
    return 0;
}

// *suspended = node's .vmx names a snapshot state file; false after a box when the .vmx
// cannot be read (too large for one, or unreadable).
bool ReadSuspended(INodeOperationUi& ui, const CVEKNode& node, bool* suspended)
{
    if (NodeHasSnapshot(node, suspended))
        return true;
    const std::wstring vmxPath = NodeVmxPath(node);
    ui.ShowMessage(TEXT_CAPTION_ERROR, VmxNotReadText(vmxPath, TEXT_DISK_OPERATION_FAILED),
                   MESSAGE_ERROR, vmxPath.c_str());
    return false;
}

}  // namespace

void MergeIntoParentOperation(INodeOperationUi& ui, CVEKNode* node)
{
    // A parent with another child keeps its disks as they are: that child reads from them.
    if (node == nullptr || node->parent == nullptr || node->parent->children.size() != 1)
        return;
    CVEKNode* parent = node->parent;
    if (RefuseNotRegularNodeFiles(ui, {node, parent}))
        return;
    const VMWARE_OPTION& option = ui.GetVMwareOption();
    bool nodeSuspended = false;
    bool parentSuspended = false;
    if (!ReadSuspended(ui, *node, &nodeSuspended) || !ReadSuspended(ui, *parent, &parentSuspended))
        return;
    if (nodeSuspended || parentSuspended) {
        ShowNodeError(ui, TEXT_SUSPENDED);
        return;
    }
    // The disks it changes: the parent's, and the children's it relinks.
    std::vector<const CVEKNode*> changed = {node, parent};
    for (const auto& child : node->children)
        changed.push_back(child.get());
    // Nothing but the node's disks may hang from the parent's: they read the merged data.
    if (!LookAtTreeRecords(ui) || RefuseDisksTooLarge(ui, {node, parent}) ||
        RefuseUnsafeNodeFiles(ui, changed) ||
        RefuseSpoiledDisksOfTree(ui, changed, {node, parent}) ||
        !AskNodeQuestion(ui, TEXT_ASK_MERGE))
        return;
    std::wstring disk;
    if (int refused = CheckEveryDiskMerges(*node, *parent, &disk)) {
        ui.ShowMessage(TEXT_CAPTION_ERROR, refused, MESSAGE_ERROR,
                       refused == TEXT_DISK_NOT_MERGEABLE ? disk.c_str() : nullptr);
        return;
    }
    // Recorded before the first temporary is made: a run cut short before its commit leaves
    // nothing the next look does not remove.
    CChangeRecord record;
    if (!BeginNodeChange(ui, BegunChangeRecord(ui, *node, COMMIT_OPERATION_MERGE, changed),
                         record))
        return;
    CPendingRecords records;
    std::vector<std::wstring> merged;
    int text = MergeDisks(ui, *node, *parent, records, merged, &disk);
    // A child disk is relinked past the node's disk only when that disk was merged into the
    // parent's; any other is made independent, so no child loses what the node held.
    const STEP_CHOOSER choose = [&](const std::wstring& parentDisk, CHILD_DISK_STEP* step) {
        *step = InDiskSet(merged, parentDisk) ? STEP_RELINK : STEP_MAKE_INDEPENDENT;
        return 0;
    };
    const std::vector<std::wstring> nodeSet = NodeDiskSet(*node);
    for (size_t i = 0; text == 0 && i < node->children.size(); ++i)
        text = PrepareChildDisks(ui, *node->children[i], nodeSet, choose, records);
    if (text != 0) {
        EndUndoneChange(records.RollbackAll(), record);
        // The files it would replace: the parent's disks, and the children's it relinks.
        std::vector<const CVEKNode*> replaced(changed.begin() + 1, changed.end());
        if (text == TEXT_DISK_NOT_MERGEABLE)
            ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR, disk.c_str());
        else if (text != 1)
            ShowChainError(ui, text, replaced);
        return;
    }
    // Left without children, the parent's .vmx gets its name back with the removal; when
    // that name is taken nothing is committed (the records roll back).
    const bool renameBack =
        option.renameVmxExtension && node->children.empty() && EndsWithVekSuffix(parent->vmxFile);
    std::wstring taken;
    if (renameBack && !PlainVmxNameFree(*parent, &taken)) {
        EndUndoneChange(records.RollbackAll(), record);
        ShowPlainVmxNameTaken(ui, taken);
        return;
    }
    const CHANGE_RECORD_TEXT marker =
        TakingOutRecord(ui, *node, COMMIT_OPERATION_MERGE, renameBack ? parent : nullptr);
    COMMIT_FAILURE failure;
    if (!records.CommitAll(option.deleteMode, record, marker, &failure)) {
        // What was committed stays; the node keeps its files and its place, and the tree
        // data file says so.
        ShowCommitFailure(ui, failure);
        ui.SaveData();
        return;
    }
    CVEKNode* first = TakeNodeOutOfTree(ui, node);
    ui.SetCurrentNode(first != nullptr ? first : parent);
    FinishTakingOut(ui, marker, record, renameBack ? parent : nullptr);
}
