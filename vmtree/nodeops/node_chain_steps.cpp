/*
 * Helps delete and merge keep child disks working when the disks they hang from go away, move
 * child nodes, rename a .vmx in two steps, and turn chain results into message texts.
 * PrepareChildDisks walks a child's disks, and DiskHangsFrom tests each one against the parent's
 * disk set. A STEP_CHOOSER then picks a step, and RunStep runs the library chain operation, each
 * adding its pending records to the caller's CPendingRecords. ShowChainError chooses which box
 * explains a failure.
 */
#include "vmtree/nodeops/node_chain_steps.h"

#include <set>
#include <utility>

#include "disklib/base/file.h"
#include "disklib/vmdk/vmdk_chain.h"

#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/commit_recovery.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/durable/new_files.h"
#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/held_folders.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vek_suffix.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

int RunStep(INodeOperationUi& ui, CHILD_DISK_STEP step, const std::wstring& childDisk,
            const std::wstring& parentDisk, bool absolute, CPendingRecords& records)
{
    // The flat-base check runs before any library call, so a refused disk leaves nothing changed.
    if (step == STEP_MAKE_INDEPENDENT) {
        // The library rewrites the chain base's descriptor for the independent disk: a flat
        // base would give a descriptor whose extents are not the disk's own.
        bool flat = false;
        if (!IsChainBaseFlat(parentDisk, &flat))
            return TEXT_DISK_OPERATION_FAILED;
        if (flat)
            return TEXT_FLAT_BASE;
    }
    CUtf8Buffer child(childDisk);
    CUtf8Buffer parent(parentDisk);
    int result = DISK_OK;
    switch (step) {
    case STEP_RELINK:
        // A relink adds one slot to records, while absorb and make-independent each add a set.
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
    // Gives 0, 1 for cancelled, or an error text.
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
    // An entry that does not resolve leaves *disk empty for GetParentDiskPath.
    if (!ResolvePath(entry, node.directory, *disk))
        disk->clear();
    int link = GetParentDiskPath(*disk, *parentDisk);
    if (link < 0)
        return -1;
    // Only a link result of 0 with the parent in set counts as hanging from it.
    return link == 0 && InDiskSet(set, *parentDisk) ? 1 : 0;
}

int PrepareChildDisks(INodeOperationUi& ui, const CVEKNode& child,
                      const std::vector<std::wstring>& parentSet, const STEP_CHOOSER& choose,
                      CPendingRecords& records)
{
    // Paths are written absolute only when the node's folder is absolute and the option asks for
    // it.
    const bool absolute = child.directoryAbsolute && ui.GetVMwareOption().vekNodeAbsolute;
    for (const std::wstring& entry : child.hardDisks) {
        std::wstring childDisk;
        std::wstring parentDisk;
        int hangs = DiskHangsFrom(child, entry, parentSet, &childDisk, &parentDisk);
        if (hangs < 0)
            return TEXT_DISK_OPERATION_FAILED;
        if (hangs == 0)
            continue;
        // A chooser that leaves step alone gets make-independent.
        CHILD_DISK_STEP step = STEP_MAKE_INDEPENDENT;
        int text = choose(parentDisk, &step);
        if (text == 0)
            text = RunStep(ui, step, childDisk, parentDisk, absolute, records);
        // The first error or cancel (1) stops the loop. Disks already handled stay handled and
        // their records stay in records.
        if (text != 0)
            return text;
    }
    return 0;
}

void MoveChildAfter(INodeOperationUi& ui, CVEKNode* child, CVEKNode* newParent, CVEKNode* after)
{
    // held keeps a shared reference across RemoveChild so the same node can be inserted under
    // newParent.
    boost::shared_ptr<CVEKNode> held = child->parent->FindChild(child);
    child->parent->RemoveChild(child);
    child->parent = newParent;
    newParent->InsertChildAfter(held, after);
    ui.ShowMovedNode(child, after);
}

bool AddVmxName(const std::wstring& from, const std::wstring& to)
{
    std::wstring taken;
    // to must be free before anything is linked.
    if (!DestinationsFree({to}, {}, &taken))
        return false;
    int linked = FileLink(CUtf8Buffer(from).Data(), CUtf8Buffer(to).Data());
    // Without hard links the file moves to the new name at once. Either way the new name is
    // on the disk before the tree data file names it.
    if (linked < 0 || (linked == 1 && !RenameFile(from, to)))
        return false;
    // Syncing the folder makes the new name last before the caller saves the tree.
    FileSyncFolderOf(CUtf8Buffer(to).Data());
    return true;
}

void DropOldVmxName(const std::wstring& old, const std::wstring& current)
{
    CUtf8Buffer oldPath(old);
    // The old name is removed only while it still names the same file as current, so an unrelated
    // file under that name is kept. The folder is synced only after a removal.
    if (FileIsSameFile(oldPath.Data(), CUtf8Buffer(current).Data()) && FileRemove(oldPath.Data()))
        FileSyncFolderOf(oldPath.Data());
}

bool RenameVmxBack(CVEKNode& node)
{
    // Drops the last four units, so "x.vmx_VEK" gives "x.vmx".
    const std::wstring name = StripLast4(node.vmxFile);
    if (!AddVmxName(NodeVmxPath(node), node.directory + L"/" + name))
        return false;
    // vmxFile changes only after the new name exists.
    node.vmxFile = name;
    return true;
}

int ChainResultText(int result)
{
    switch (result) {
    case DISK_OK:
        return 0;
    // 1 lets callers tell a cancel from an error text.
    case DISK_CANCELLED:
        return 1;
    case DISK_ERR_READ_ONLY:
        return TEXT_DISK_READ_ONLY;
    default:
        return TEXT_DISK_OPERATION_FAILED;
    }
}

void ShowNodeError(INodeOperationUi& ui, int text)
{
    ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR);
}

namespace {

// Callback for VmdkListFiles; files is the std::vector<std::string> passed in with it.
void AddListedFile(const char* path, void* files)
{
    static_cast<std::vector<std::string>*>(files)->push_back(path);
}

// "<file>, of the node "<title>"" for the first disk file of the nodes without a write bit.
std::wstring ReadOnlyDiskFile(const std::vector<const CVEKNode*>& nodes)
{
    // Nodes and their disks are searched in order; the first file without a write bit is named.
    // The result is empty when there is none.
    for (const CVEKNode* node : nodes) {
        for (const std::wstring& disk : NodeDiskSet(*node)) {
            std::vector<std::string> files;
            VmdkListFiles(CUtf8Buffer(disk).Data(), AddListedFile, &files);
            for (const std::string& file : files)
                if (!FileHasWriteBit(file.c_str()))
                    return Utf8ToWide(file) + L", of the node \"" + node->title + L"\"";
        }
    }
    return std::wstring();
}

}  // namespace

void ShowChainError(INodeOperationUi& ui, int text, const std::vector<const CVEKNode*>& replaced)
{
    // A step stopped at a folder whose way someone swapped for a link since the look: the box
    // names the link, as the look's own would.
    const std::string link = PlantedLinkMetByHeldFolders();
    // A planted link takes precedence over whatever text the step returned.
    if (!link.empty()) {
        ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_PLANTED_LINK, MESSAGE_ERROR,
                       Utf8ToWide(link).c_str());
        return;
    }
    // Only the read-only text gets a file named in its box.
    if (text != TEXT_DISK_READ_ONLY) {
        ShowNodeError(ui, text);
        return;
    }
    const std::wstring file = ReadOnlyDiskFile(replaced);
    ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR, file.c_str());
}

bool AskNodeQuestion(INodeOperationUi& ui, int text)
{
    return ui.ShowMessage(TEXT_CAPTION_QUESTION, text, MESSAGE_YESNO) == MESSAGE_RESULT_YES;
}
