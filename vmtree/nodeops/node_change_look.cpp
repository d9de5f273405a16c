#include "vmtree/nodeops/node_change_look.h"

#include <functional>
#include <set>
#include <string>

#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/commit_recovery.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/durable/file_identity.h"
#include "vmtree/durable/node_folder_removal.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_taking_out.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/held_folders.h"
#include "vmtree/support/resolved_path.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vmx_disk_query.h"
namespace {

// The node whose normalised .vmx path is one that is(path) says, or nullptr.
const CVEKNode* NodeWhose(const CVEKNode* node,
                          const std::function<bool(const std::wstring& vmx)>& is)
{
    if (node == nullptr)
        return nullptr;
    std::wstring path;
    if (NormalizePath(NodeVmxPath(*node), path) && is(path))
        return node;
    for (const auto& child : node->children)
        if (const CVEKNode* found = NodeWhose(child.get(), is))
            return found;
    return nullptr;
}

// The node whose .vmx is vmx (normalised), or nullptr. A record names the files as its run
// reached them: the tree may be opened now through another way to them (a link of the
// user's, the real path).
const CVEKNode* NodeWithVmx(const CVEKNode* root, const std::wstring& vmx)
{
    if (const CVEKNode* node =
            NodeWhose(root, [&vmx](const std::wstring& path) { return WideEquals(path, vmx); }))
        return node;
    const std::string resolved = ResolvedPath(WideToUtf8(vmx));
    return NodeWhose(root, [&resolved](const std::wstring& path) {
        return ResolvedPath(WideToUtf8(path)) == resolved;
    });
}

// vmx is one of the .vmx paths of listed (compared normalised, then resolved: the record
// names them as its run reached them).
bool Listed(const std::vector<std::string>& listed, const std::wstring& vmx)
{
    std::wstring normal;
    if (!NormalizePath(vmx, normal))
        return false;
    const std::string resolved = ResolvedPath(WideToUtf8(normal));
    for (const std::string& path : listed) {
        std::wstring other;
        if (NormalizePath(Utf8ToWide(path), other) &&
            (WideEquals(other, normal) || ResolvedPath(WideToUtf8(other)) == resolved))
            return true;
    }
    return false;
}

// The parent link of every disk of node reads: where each disk hangs from is known.
bool ParentLinksRead(const CVEKNode& node)
{
    std::wstring parent;
    for (const std::wstring& disk : NodeDiskSet(node))
        if (GetParentDiskPath(disk, parent) < 0)
            return false;
    return node.hardDisks.size() == NodeDiskSet(node).size();
}

// The saved tree as the recovery asks it; the sets are read from the disks once, when asked.
// It takes a node out of the tree as the operation cut short would have done.
class CTreeForRecovery {
public:
    explicit CTreeForRecovery(INodeOperationUi& ui) : ui_(ui), root_(ui.Root().get()) {}

    COMMIT_TREE Questions()
    {
        COMMIT_TREE tree;
        tree.namesVmx = [this](const std::string& vmx) { return NamesVmx(vmx); };
        tree.othersName = [this](const std::string& path, const std::string& nodeVmx) {
            if (root_ == nullptr)
                return false;
            if (othersFor_ != nodeVmx) {
                std::wstring normal;
                const CVEKNode* node = NormalizePath(Utf8ToWide(nodeVmx), normal)
                                           ? NodeWithVmx(root_, normal)
                                           : nullptr;
                others_ = TreeFilesExcept(*root_, node);
                othersFor_ = nodeVmx;
            }
            return others_.Holds(Utf8ToWide(path));
        };
        tree.canTakeOut = [this](const std::string& operation, const std::string& nodeVmx) {
            const CVEKNode* node = NodeOfVmx(nodeVmx);
            return node != nullptr && CanTakeOut(operation, *node);
        };
        tree.takeOut = [this](const std::string& nodeVmx, const std::string& vmxBefore,
                              const std::string& vmxAfter) {
            TakeOut(nodeVmx, vmxBefore, vmxAfter);
        };
        tree.save = [this]() { return ui_.SaveData(); };
        tree.childSince = [this](const std::string& nodeVmx,
                                 const std::vector<std::string>* seen) {
            return ChildSince(nodeVmx, seen);
        };
        tree.dependentOn = [this](const std::string& nodeVmx,
                                  const std::vector<std::string>& removals) {
            return DependentOn(nodeVmx, removals);
        };
        return tree;
    }

private:
    bool NamesVmx(const std::string& vmx) const
    {
        std::wstring normal;
        return !NormalizePath(Utf8ToWide(vmx), normal) || NodeWithVmx(root_, normal) != nullptr;
    }

    CVEKNode* NodeOfVmx(const std::string& vmx) const
    {
        std::wstring normal;
        return NormalizePath(Utf8ToWide(vmx), normal)
                   ? const_cast<CVEKNode*>(NodeWithVmx(root_, normal))
                   : nullptr;
    }

    std::string ChildSince(const std::string& nodeVmx, const std::vector<std::string>* seen) const
    {
        const CVEKNode* node = NodeOfVmx(nodeVmx);
        if (node == nullptr)
            return std::string();
        for (const auto& child : node->children) {
            const std::wstring vmx = NodeVmxPath(*child);
            if (seen != nullptr ? !Listed(*seen, vmx) : !ParentLinksRead(*child))
                return WideToUtf8(vmx);
        }
        return std::string();
    }

    std::string DependentOn(const std::string& nodeVmx,
                            const std::vector<std::string>& removals) const
    {
        if (root_ == nullptr)
            return std::string();
        CNamedFiles removed;
        for (const std::string& path : removals)
            removed.Add(Utf8ToWide(path));
        // The node's folder is looked in too when the saved tree no longer names it.
        const std::vector<std::wstring> disks = DisksToKeepWhole(
            *root_, NodeOfVmx(nodeVmx), {Utf8ToWide(NodeFolderOf(nodeVmx))}, removed);
        return WideToUtf8(DiskHangingFrom(disks, removed));
    }

    void TakeOut(const std::string& nodeVmx, const std::string& vmxBefore,
                 const std::string& vmxAfter)
    {
        CVEKNode* node = NodeOfVmx(nodeVmx);
        if (node == nullptr)
            return;
        CVEKNode* renamed = vmxBefore.empty() ? nullptr : NodeOfVmx(vmxBefore);
        if (renamed != nullptr)
            renamed->vmxFile = Utf8ToWide(vmxAfter.substr(vmxAfter.rfind('/') + 1));
        CVEKNode* first = TakeNodeOutOfTree(ui_, node);
        root_ = ui_.Root().get();
        ui_.SetCurrentNode(first != nullptr ? first : ui_.Root().get());
        // Whatever was read of the tree before no longer holds.
        othersFor_.clear();
    }

    INodeOperationUi& ui_;
    const CVEKNode* root_;
    CNamedFiles others_;
    std::string othersFor_;
};

// Records already shown as refused or changed in this run (path and identity): a box each
// once, after which the record no longer stops the tree's operations.
bool FirstReportOf(const std::wstring& markerPath)
{
    static std::set<std::pair<std::wstring, std::string>> reported;
    const FILE_IDENTITY id = IdentityOf(WideToUtf8(markerPath));
    const std::string key = std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" +
                            std::to_string(id.size) + ":" + std::to_string(id.modifiedNs);
    return reported.insert({markerPath, key}).second;
}

// The box for a finished commit: the operation it belonged to.
int FinishedOperationText(const std::string& operation)
{
    if (operation == COMMIT_OPERATION_MERGE)
        return TEXT_MERGE_FINISHED;
    if (operation == COMMIT_OPERATION_DELETE)
        return TEXT_DELETE_FINISHED;
    return TEXT_COMMIT_FINISHED;
}

// The box for a merge or delete that kept its node for what was made since.
int KeptNodeText(COMMIT_RECOVERY result, const std::string& operation)
{
    if (result == COMMIT_KEPT_FILES)
        return TEXT_TAKEN_OUT_FILES_KEPT;
    return operation == COMMIT_OPERATION_MERGE ? TEXT_MERGE_KEPT_NODE : TEXT_DELETE_KEPT_NODE;
}

// The box for a record left untouched: what stands at its name.
int RefusedMarkerText(COMMIT_RECOVERY result)
{
    if (result == COMMIT_NOT_A_FILE)
        return TEXT_NOT_REGULAR_FILE;
    if (result == COMMIT_UNREADABLE)
        return TEXT_RECORD_UNREADABLE;
    return TEXT_RECORD_REFUSED;
}

// The box for a record undone or dropped.
int SettledRecordText(COMMIT_RECOVERY result)
{
    if (result == COMMIT_REVERTED)
        return TEXT_CHANGE_UNDONE;
    return result == COMMIT_DROPPED_NODE_GONE ? TEXT_CHANGE_NODE_GONE : TEXT_CHANGE_FILES_GONE;
}

// The box for a record kept because a file it names is not as recorded.
int KeptRecordText(COMMIT_RECOVERY result)
{
    if (result == COMMIT_CHANGED)
        return TEXT_COMMIT_FILE_CHANGED;
    return result == COMMIT_TARGET_WRITTEN ? TEXT_COMMIT_TARGET_WRITTEN : TEXT_COMMIT_FILE_MISSING;
}

}  // namespace

namespace {

// One record of the tree's: finished, undone or left with a box. False when one could not be
// finished: no operation may start then.
bool SettleRecord(INodeOperationUi& ui, const std::wstring& recordPath,
                  const std::string& treeFile)
{
    // Every rename and removal of the look in the folders it first reached.
    CHeldFoldersScope folders;
    CTreeForRecovery tree(ui);
    std::wstring title;
    std::string operation;
    std::string changed;
    std::string keptFolder;
    const COMMIT_RECOVERY result = FinishInterruptedCommit(
        recordPath, treeFile, tree.Questions(), &title, &operation, &changed, &keptFolder);
    switch (result) {
    case COMMIT_FINISHED:
        ui.ShowMessage(TEXT_CAPTION_INFORMATION, FinishedOperationText(operation),
                       MESSAGE_INFORMATION, title.c_str());
        if (!keptFolder.empty())
            ShowNodeFolderLinked(ui, keptFolder);
        return true;
    case COMMIT_UNDONE:
        ui.ShowMessage(TEXT_CAPTION_INFORMATION, TEXT_CREATE_UNDONE, MESSAGE_INFORMATION,
                       title.c_str());
        if (!keptFolder.empty())
            ShowNodeFolderLinked(ui, keptFolder);
        return true;
    case COMMIT_KEPT_NODE:
    case COMMIT_KEPT_FILES:
        ui.ShowMessage(TEXT_CAPTION_INFORMATION, KeptNodeText(result, operation),
                       MESSAGE_INFORMATION, title.c_str(), Utf8ToWide(changed).c_str());
        return true;
    case COMMIT_FAILED:
        ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_COMMIT_NOT_FINISHED, MESSAGE_ERROR, title.c_str());
        return false;
    case COMMIT_REFUSED:
    case COMMIT_NOT_A_FILE:
    case COMMIT_UNREADABLE:
        if (FirstReportOf(recordPath))
            ui.ShowMessage(TEXT_CAPTION_ERROR, RefusedMarkerText(result), MESSAGE_ERROR,
                           recordPath.c_str());
        return true;
    case COMMIT_REVERTED:
    case COMMIT_DROPPED_NODE_GONE:
    case COMMIT_DROPPED_FILES_GONE:
        ui.ShowMessage(TEXT_CAPTION_INFORMATION, SettledRecordText(result), MESSAGE_INFORMATION,
                       title.c_str());
        return true;
    case COMMIT_CHANGED:
    case COMMIT_TARGET_WRITTEN:
    case COMMIT_MISSING:
        if (FirstReportOf(recordPath))
            ui.ShowMessage(TEXT_CAPTION_ERROR, KeptRecordText(result), MESSAGE_ERROR,
                           Utf8ToWide(changed).c_str(), title.c_str());
        return true;
    case COMMIT_PLANTED_LINK:
        if (FirstReportOf(recordPath))
            ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_PLANTED_LINK, MESSAGE_ERROR,
                           Utf8ToWide(changed).c_str());
        return true;
    default:
        return true;
    }
}

}  // namespace

bool LookAtTreeRecords(INodeOperationUi& ui)
{
    // A record that cannot be finished keeps its files; the operations that would use them
    // are refused (node_change_guard.h), any other goes on.
    // A copy cut short is settled wherever it went: its record names its own folders.
    SettleInterruptedCopies();
    ClearRecordLeftovers(CHANGE_RECORDS);
    const std::string treeFile = RecordTreeFile(ui.DataFilePath());
    bool settled = true;
    for (const std::wstring& recordPath : ChangeRecordsOf(ui.DataFilePath()))
        settled = SettleRecord(ui, recordPath, treeFile) && settled;
    return settled;
}

