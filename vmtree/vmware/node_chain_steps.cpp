/*
 * Steps shared by the node operations: finding which of a child's disks hang from a set of disks,
 * running one chain step per such disk into CPendingRecords for the caller to commit, moving a
 * child in the tree, adding and dropping .vmx names, and removing a node's files under a commit
 * marker. RemoveFilesOnceSaved and FinishInterruptedCommitOfTree work as a pair: the first writes
 * the marker before it renames or saves, and the second, with a listed callback that searches the
 * in-memory tree, finishes whatever a marker shows was cut short.
 */
#include "vmtree/vmware/node_chain_steps.h"

#include "disklib/base/file.h"

#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmware/commit_marker.h"
#include "vmtree/vmware/new_files.h"
#include "vmtree/vmware/node_files.h"
#include "vmtree/vmware/node_texts.h"
#include "vmtree/vmware/vek_suffix.h"
#include "vmtree/vmware/vmx_disk_query.h"

namespace {

int RunStep(INodeOperationUi& ui, CHILD_DISK_STEP step, const std::wstring& childDisk,
            const std::wstring& parentDisk, bool absolute, CPendingRecords& records)
{
    if (step == STEP_MAKE_INDEPENDENT) {
        // The library rewrites the chain base's descriptor for the independent disk: a flat
        // base would give a descriptor whose extents are not the disk's own.
        bool flat = false;
        // The flat test runs before any disk is touched, so a flat base ends the step with
        // TEXT_FLAT_BASE and no record added.
        if (!IsChainBaseFlat(parentDisk, &flat))
            return TEXT_DISK_OPERATION_FAILED;
        if (flat)
            return TEXT_FLAT_BASE;
    }
    CUtf8Buffer child(childDisk);
    CUtf8Buffer parent(parentDisk);
    int result = DISK_OK;
    // A relink adds a record slot, the other steps a record set; the records stay pending until
    // the caller commits them.
    switch (step) {
    case STEP_RELINK:
        result = RunRelinkToGrandparent(ui, child.Data(), parent.Data(), absolute,
                                        records.AddSlot());
        break;
    case STEP_ABSORB:
        result = RunAbsorbParent(ui, child.Data(), parent.Data(), absolute, records.AddSet());
        break;
    case STEP_MAKE_INDEPENDENT:
        result = RunMakeIndependent(ui, child.Data(), parent.Data(), records.AddSet());
        break;
    }
    return ChainResultText(result);
}

}  // namespace

std::vector<std::wstring> NodeDiskSet(const CVEKNode& node)
{
    std::vector<std::wstring> set;
    std::wstring path;
    // Entries that do not resolve are left out, so the set can be shorter than hardDisks.
    for (const std::wstring& entry : node.hardDisks)
        if (ResolvePath(entry, node.directory, path))
            set.push_back(path);
    return set;
}

bool InDiskSet(const std::vector<std::wstring>& set, const std::wstring& path)
{
    for (const std::wstring& entry : set)
        if (WideEquals(entry, path))
            return true;
    return false;
}

int DiskHangsFrom(const CVEKNode& node, const std::wstring& entry,
                  const std::vector<std::wstring>& set, std::wstring* disk,
                  std::wstring* parentDisk)
{
    if (!ResolvePath(entry, node.directory, *disk))
        disk->clear();
    // Gives -1 when the parent cannot be read, 1 when the link is 0 and the parent is in set, and
    // 0 otherwise, a positive link value included.
    int link = GetParentDiskPath(*disk, *parentDisk);
    if (link < 0)
        return -1;
    return link == 0 && InDiskSet(set, *parentDisk) ? 1 : 0;
}

int PrepareChildDisks(INodeOperationUi& ui, const CVEKNode& child,
                      const std::vector<std::wstring>& parentSet, const STEP_CHOOSER& choose,
                      CPendingRecords& records)
{
    // Relative links are written unless both the child's directory and the option ask for absolute
    // ones.
    const bool absolute = child.directoryAbsolute && ui.GetVMwareOption().vekNodeAbsolute;
    for (const std::wstring& entry : child.hardDisks) {
        std::wstring childDisk;
        std::wstring parentDisk;
        int hangs = DiskHangsFrom(child, entry, parentSet, &childDisk, &parentDisk);
        if (hangs < 0)
            return TEXT_DISK_OPERATION_FAILED;
        if (hangs == 0)
            continue;
        // choose may keep STEP_MAKE_INDEPENDENT or pick another step; a nonzero text from it or
        // from RunStep (1 for cancelled) stops the loop before later disks are touched.
        CHILD_DISK_STEP step = STEP_MAKE_INDEPENDENT;
        int text = choose(parentDisk, &step);
        if (text == 0)
            text = RunStep(ui, step, childDisk, parentDisk, absolute, records);
        if (text != 0)
            return text;
    }
    return 0;
}

void MoveChildAfter(INodeOperationUi& ui, CVEKNode* child, CVEKNode* newParent, CVEKNode* after)
{
    // held keeps the node alive between RemoveChild and InsertChildAfter.
    boost::shared_ptr<CVEKNode> held = child->parent->FindChild(child);
    child->parent->RemoveChild(child);
    child->parent = newParent;
    newParent->InsertChildAfter(held, after);
    ui.ShowMovedNode(child, after);
}

bool AddVmxName(const std::wstring& from, const std::wstring& to)
{
    std::wstring taken;
    if (!DestinationsFree({to}, {}, &taken))
        return false;
    // A hard link gives the file a second name and leaves from in place until DropOldVmxName; a
    // result of 1 renames the file instead, so no second name remains.
    int linked = FileLink(CUtf8Buffer(from).Data(), CUtf8Buffer(to).Data());
    if (linked == 1)
        return RenameFile(from, to);
    if (linked != 0)
        return false;
    FileSyncFolderOf(CUtf8Buffer(to).Data());
    return true;
}

void DropOldVmxName(const std::wstring& old, const std::wstring& current)
{
    CUtf8Buffer oldPath(old);
    // The old name is removed only while it is still the same file as the current one, so a
    // different file under that name stays.
    if (FileIsSameFile(oldPath.Data(), CUtf8Buffer(current).Data()) && FileRemove(oldPath.Data()))
        FileSyncFolderOf(oldPath.Data());
}

bool RenameVmxBack(CVEKNode& node)
{
    const std::wstring name = StripLast4(node.vmxFile);
    if (!AddVmxName(NodeVmxPath(node), node.directory + L"/" + name))
        return false;
    // node.vmxFile changes only once the new name exists.
    node.vmxFile = name;
    return true;
}

int ChainResultText(int result)
{
    switch (result) {
    // 1 for cancelled is the value callers treat as a cancel and show no error for.
    case DISK_OK:
        return 0;
    case DISK_CANCELLED:
        return 1;
    case DISK_ERR_READ_ONLY:
        return TEXT_DISK_READ_ONLY;
    default:
        return TEXT_DISK_OPERATION_FAILED;
    }
}

void RemoveFilesOnceSaved(INodeOperationUi& ui, const CVEKNode& node, CVEKNode* renameBack)
{
    // The marker lists the files first: a run cut short after the save removes them at the
    // next look, one cut short before it keeps them with the node.
    const std::wstring markerPath = CommitMarkerPath(ui.DataFilePath());
    const std::vector<std::wstring> files = NodeFilesToRemove(node, ui.Root().get());
    COMMIT_MARKER marker;
    marker.title = node.title;
    marker.nodeVmx = WideToUtf8(NodeVmxPath(node));
    for (const std::wstring& file : files)
        marker.removals.push_back(WideToUtf8(file));
    // The parent's .vmx is renamed under the marker too: a run cut short before the save
    // gives the file back the name the saved tree still uses.
    if (renameBack != nullptr) {
        marker.vmxBefore = WideToUtf8(NodeVmxPath(*renameBack));
        marker.vmxAfter = WideToUtf8(renameBack->directory + L"/" + StripLast4(renameBack->vmxFile));
    }
    // Without a data file there is no marker path and nothing is marked.
    bool marked = !markerPath.empty() && WriteCommitMarker(markerPath, marker);
    std::wstring oldVmx;
    // When a marker path exists but the marker could not be written, the .vmx keeps its name; the
    // save and the removals below still run.
    if (renameBack != nullptr && (marked || markerPath.empty())) {
        oldVmx = NodeVmxPath(*renameBack);
        if (!RenameVmxBack(*renameBack))
            oldVmx.clear();
    }
    // Old names and files go only after a successful save, the order the marker relies on.
    if (ui.SaveData()) {
        if (!oldVmx.empty())
            DropOldVmxName(oldVmx, NodeVmxPath(*renameBack));
        for (const std::wstring& file : files)
            RemoveFile(file, ui.GetVMwareOption().deleteMode);
    }
    // The marker is removed whether or not the save went through.
    if (marked)
        RemoveCommitMarker(markerPath);
}

namespace {

// node or a node below it has its .vmx at vmx (compared normalised).
bool TreeNamesVmx(const CVEKNode* node, const std::wstring& vmx)
{
    if (node == nullptr)
        return false;
    std::wstring path;
    if (NormalizePath(NodeVmxPath(*node), path) && WideEquals(path, vmx))
        return true;
    for (const auto& child : node->children)
        if (TreeNamesVmx(child.get(), vmx))
            return true;
    return false;
}

}  // namespace

bool FinishInterruptedCommitOfTree(INodeOperationUi& ui)
{
    std::wstring title;
    const auto listed = [&](const std::string& vmx) {
        std::wstring normal;
        // A path that does not normalise counts as named by the tree, so its files are kept and
        // its .vmx name is settled as the named one.
        return !NormalizePath(Utf8ToWide(vmx), normal) || TreeNamesVmx(ui.Root().get(), normal);
    };
    // COMMIT_NONE and COMMIT_UNREADABLE end silently with true; only COMMIT_FAILED returns false.
    switch (FinishInterruptedCommit(CommitMarkerPath(ui.DataFilePath()), listed, &title)) {
    case COMMIT_FINISHED:
        ui.ShowMessage(TEXT_CAPTION_INFORMATION, TEXT_COMMIT_FINISHED, MESSAGE_INFORMATION,
                       title.c_str());
        return true;
    case COMMIT_FAILED:
        ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_COMMIT_NOT_FINISHED, MESSAGE_ERROR, title.c_str());
        return false;
    default:
        return true;
    }
}

void ShowNodeError(INodeOperationUi& ui, int text)
{
    ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR);
}

bool AskNodeQuestion(INodeOperationUi& ui, int text)
{
    return ui.ShowMessage(TEXT_CAPTION_QUESTION, text, MESSAGE_YESNO) == MESSAGE_RESULT_YES;
}
