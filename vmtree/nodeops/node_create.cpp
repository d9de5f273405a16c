// Create child: a new machine folder whose disks are empty children of the parent's disks.
#include <fcntl.h>

#include <ctime>
#include <memory>

#include "disklib/base/file.h"
#include "disklib/vmdk/vmdk_create.h"
#include "vmtree/durable/change_record.h"
#include "vmtree/nodeops/new_disk_files.h"
#include "vmtree/nodeops/new_machine.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_guard.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_disk_limit.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_regular_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/model/vek_name.h"
#include "vmtree/support/disk_image_holder.h"
#include "vmtree/support/time_stamp.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vek_suffix.h"

namespace {

// Stamps tried, one second apart, when names made in the same second are taken.
const int kStampTries = 60;

// The names the user typed (askNames), used for every suffix.
struct TYPED_NAMES {
    std::wstring vmx;
    std::vector<std::wstring> disks;
    std::wstring nvram;
    std::wstring state;
};

void ShowError(INodeOperationUi& ui, int text, const wchar_t* argument = nullptr)
{
    ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR, argument);
}

std::wstring ChosenFolder(const std::wstring& chosen)
{
    std::wstring folder;
    if (!NormalizePath(chosen, folder))
        folder = chosen;
    if (folder.size() > 1)
        StripTrailingSlash(folder);
    return folder;
}

std::wstring VmxBase(const CVEKNode& node)
{
    return EndsWithVekSuffix(node.vmxFile) ? StripLast4(node.vmxFile) : node.vmxFile;
}

bool AskTypedNames(INodeOperationUi& ui, const CVEKNode& parent, TYPED_NAMES& typed)
{
    if (!AskName(ui, true, VmxBase(parent), typed.vmx))
        return false;
    for (const std::wstring& disk : parent.hardDisks) {
        typed.disks.emplace_back();
        if (!AskName(ui, true, FileNamePart(disk), typed.disks.back()))
            return false;
    }
    return true;
}

// The new node with the names of one suffix (or the typed ones).
boost::shared_ptr<CVEKNode> MakeChild(CVEKNode* parent, const std::wstring& folder,
                                      const std::wstring& suffix, const VMWARE_OPTION& option,
                                      const TYPED_NAMES* typed)
{
    boost::shared_ptr<CVEKNode> node(new CVEKNode);
    node->title = MakeVekName(parent->title, suffix);
    node->directory = folder;
    node->directoryAbsolute = option.vekNodeAbsolute;
    node->vmxFile = typed ? typed->vmx : MakeVekFileName(VmxBase(*parent), suffix);
    for (size_t i = 0; i < parent->hardDisks.size(); ++i)
        node->hardDisks.push_back(typed ? typed->disks[i]
                                        : MakeVekFileName(FileNamePart(parent->hardDisks[i]),
                                                          suffix));
    node->explanation = parent->explanation;
    node->parent = parent;
    return node;
}

void NameSideFiles(NEW_MACHINE_PLAN& plan, const std::wstring& suffix, const VMWARE_OPTION& option,
                   const TYPED_NAMES* typed)
{
    plan.copyNvram = !plan.nvram.empty() && option.renameNvram;
    if (!plan.nvram.empty())
        plan.newNvram = !plan.copyNvram ? FileNamePart(plan.nvram)
                        : typed         ? typed->nvram
                                        : MakeVekFileName(FileNamePart(plan.nvram), suffix);
    if (!plan.state.empty())
        plan.newState = typed ? typed->state : MakeVekFileName(FileNamePart(plan.state), suffix);
}

bool ResolveDisk(const CVEKNode& node, size_t index, std::wstring& path)
{
    return ResolvePath(node.hardDisks[index], node.directory, path);
}

// The parent's disks, each opened once for the whole operation (opening reads every grain
// table); false when one is not an openable VMDK.
using PARENT_DISKS = std::vector<std::unique_ptr<CDiskImage>>;

bool OpenParentDisks(const CVEKNode& parent, PARENT_DISKS& images,
                     std::vector<std::wstring>& paths)
{
    for (size_t i = 0; i < parent.hardDisks.size(); ++i) {
        images.emplace_back(new CDiskImage);
        paths.emplace_back();
        if (!ResolveDisk(parent, i, paths.back()) ||
            OpenDiskImage(*images.back(), paths.back(), true) != DISK_OK ||
            images.back()->Handle()->type != DISK_TYPE_VMDK)
            return false;
    }
    return true;
}

VMDK_DISK* ParentVmdk(PARENT_DISKS& images, size_t index)
{
    return static_cast<VMDK_DISK*>(images[index]->Handle()->impl);
}

// Lists the files of every child disk.
bool PlanChildDisks(PARENT_DISKS& images, const std::vector<std::wstring>& parentPaths,
                    const CVEKNode& child, NEW_MACHINE_PLAN& plan,
                    std::vector<std::vector<std::wstring>>& diskFiles)
{
    diskFiles.assign(images.size(), {});
    for (size_t i = 0; i < images.size(); ++i) {
        std::wstring childDisk;
        if (!ResolveDisk(child, i, childDisk) ||
            !ChildDiskFiles(ParentVmdk(images, i), childDisk, diskFiles[i]))
            return false;
        plan.sources.push_back(parentPaths[i]);
        plan.destinations.insert(plan.destinations.end(), diskFiles[i].begin(),
                                 diskFiles[i].end());
    }
    return true;
}

bool CreateChildDisks(PARENT_DISKS& images, const std::vector<std::wstring>& parentPaths,
                      const CVEKNode& child,
                      const std::vector<std::vector<std::wstring>>& diskFiles, CNewFiles& files)
{
    for (size_t i = 0; i < images.size(); ++i) {
        std::wstring childDisk;
        if (!ResolveDisk(child, i, childDisk))
            return false;
        for (const std::wstring& file : diskFiles[i])
            files.Record(file);
        CUtf8Buffer parentPath(parentPaths[i]);
        if (VmdkCreateChild(ParentVmdk(images, i), parentPath.Data(),
                            CUtf8Buffer(childDisk).Data(), child.directoryAbsolute) != DISK_OK)
            return false;
        // A child of a private disk is as private (its descriptor names the parent, its
        // extents take the machine's writes); a file system with one mode for every file
        // (FAT, exFAT) keeps that mode, as for every other file of the child.
        for (const std::wstring& file : diskFiles[i])
            FileLimitAccessAt(AT_FDCWD, CUtf8Buffer(file).Data(), parentPath.Data());
    }
    return true;
}

// A child's change record: its files to remove while the saved tree does not name it, and the
// parent's .vmx's two names when it is renamed. Written once before the first file is made
// (every name free: a file found there later was made since) and again when all are made and
// on the disk, with what each one is.
CHANGE_RECORD_TEXT ChildMarker(INodeOperationUi& ui, const CVEKNode& parent,
                               const CVEKNode& child, bool renameParent,
                               const std::vector<std::wstring>& files)
{
    CHANGE_RECORD_TEXT marker;
    marker.title = parent.title;
    marker.operation = COMMIT_OPERATION_CREATE;
    marker.nodeVmx = WideToUtf8(NodeVmxPath(child));
    for (const std::wstring& file : files)
        marker.removals.push_back(WideToUtf8(file));
    marker.made = TreeSaveTemporaries(ui.DataFilePath());
    if (renameParent) {
        marker.vmxBefore = WideToUtf8(NodeVmxPath(parent));
        marker.vmxAfter = marker.vmxBefore + "_VEK";
    }
    return marker;
}

// Removes the new files and puts their removal on the disk.
void RemoveNewFiles(CNewFiles& files)
{
    std::vector<std::string> removed;
    for (const std::wstring& file : files.Files())
        removed.push_back(WideToUtf8(file));
    files.RemoveAll();
    SyncFoldersHolding(removed);
}

}  // namespace

void CreateChildNodeOperation(INodeOperationUi& ui, CVEKNode* parent, bool askNames)
{
    if (parent == nullptr || !LookAtTreeRecords(ui) ||
        RefuseNotRegularNodeFiles(ui, {parent}) || RefuseDisksTooLarge(ui, {parent}) ||
        RefuseUnsafeNodeFiles(ui, {parent}))
        return;
    const VMWARE_OPTION& option = ui.GetVMwareOption();
    std::wstring chosen;
    if (!ui.SelectDirectory(TEXT_CHOOSE_FOLDER, parent->directory, chosen))
        return;
    const std::wstring folder = ChosenFolder(chosen);
    // The folder dialog takes a typed path: one that names no folder stops here.
    if (!IsExistingFolder(folder)) {
        ShowError(ui, TEXT_FOLDER_MISSING, folder.c_str());
        return;
    }
    // The new files go into the folder: no planted link on the way, nor under its own name.
    if (RefusePlantedLinkOnWayTo(ui, folder + L"/."))
        return;
    if (!SameFolder(folder, parent->directory)) {
        int text = SameFileSystem(folder, parent->directory) ? TEXT_OTHER_FOLDER : TEXT_OTHER_VOLUME;
        if (ui.ShowMessage(TEXT_CAPTION_QUESTION, text, MESSAGE_YESNO, folder.c_str(),
                           parent->directory.c_str()) != MESSAGE_RESULT_YES)
            return;
    }
    TYPED_NAMES typed;
    if (askNames && !AskTypedNames(ui, *parent, typed))
        return;
    NEW_MACHINE_PLAN read;
    if (!ReadSourceVmx(ui, NodeVmxPath(*parent), read))
        return;
    if (askNames && ((!read.nvram.empty() && option.renameNvram &&
                      !AskName(ui, true, FileNamePart(read.nvram), typed.nvram)) ||
                     (!read.state.empty() &&
                      !AskName(ui, true, FileNamePart(read.state), typed.state))))
        return;
    const std::wstring parentVmxPath = NodeVmxPath(*parent);
    const bool renameParent = option.renameVmxExtension && !EndsWithVekSuffix(parent->vmxFile);
    const std::time_t start = ui.Now();
    boost::shared_ptr<CVEKNode> child;
    NEW_MACHINE_PLAN plan;
    std::vector<std::vector<std::wstring>> diskFiles;
    PARENT_DISKS parentDisks;
    std::vector<std::wstring> parentPaths;
    const bool parentDisksOpen = OpenParentDisks(*parent, parentDisks, parentPaths);
    for (int attempt = 0;; ++attempt) {
        // Names made in the same second as an earlier child's (or the parent's) are taken:
        // the next second's stamp is tried instead.
        const std::wstring suffix = L"_VEK" + FormatTimeStamp(start + attempt);
        child = MakeChild(parent, folder, suffix, option, askNames ? &typed : nullptr);
        plan = read;
        NameSideFiles(plan, suffix, option, askNames ? &typed : nullptr);
        if (RefuseNotRegularFiles(ui, CopiedSideFiles(*parent, plan)))
            return;
        int text = PlanNewMachine(*parent, *child, option, plan);
        if (text == 0 &&
            (!parentDisksOpen || !PlanChildDisks(parentDisks, parentPaths, *child, plan, diskFiles)))
            text = TEXT_WRITE_FAILED;
        if (text != 0) {
            ShowError(ui, text);
            return;
        }
        if (renameParent)
            plan.destinations.push_back(parentVmxPath + L"_VEK");
        std::wstring taken;
        if (DestinationsFree(plan.destinations, plan.sources, &taken))
            break;
        if (askNames || attempt + 1 >= kStampTries) {
            ShowError(ui, TEXT_DESTINATION_TAKEN, taken.c_str());
            return;
        }
    }
    // Every file the run makes is listed before the first one is: a run cut short while it
    // makes them (a machine's memory file can take minutes) leaves nothing the next look
    // does not remove.
    std::vector<std::wstring> planned = plan.destinations;
    if (renameParent)
        planned.pop_back();   // the parent's new .vmx name: the record's own pair of names
    CChangeRecord record;
    if (!BeginNodeChange(ui, ChildMarker(ui, *parent, *child, false, planned), record))
        return;
    CNewFiles files;
    int text = WriteNewMachine(ui, *parent, *child, plan, files);
    if (text == 0 && !CreateChildDisks(parentDisks, parentPaths, *child, diskFiles, files))
        text = TEXT_WRITE_FAILED;
    if (text == 0 && !files.SyncAll())
        text = TEXT_WRITE_FAILED;
    // The new files, and the parent's .vmx's new name, under the record: the next look after
    // a run cut short before the save removes them (the saved tree does not name the child)
    // and keeps the .vmx name the saved tree uses.
    if (text == 0 &&
        !record.Write(ChildMarker(ui, *parent, *child, renameParent, files.Files())))
        text = TEXT_WRITE_FAILED;
    if (text == 0 && renameParent && !AddVmxName(parentVmxPath, parentVmxPath + L"_VEK"))
        text = TEXT_WRITE_FAILED;
    if (text != 0) {
        // The files go before the record that would remove them.
        RemoveNewFiles(files);
        record.Remove();
        ShowError(ui, text);
        return;
    }
    if (renameParent)
        parent->vmxFile += L"_VEK";
    parent->children.push_back(child);
    ui.ShowNewChild(parent, child.get());
    // A save refused keeps the record: the saved tree does not name the child, so its files
    // go as a cut-short run's do, at the look on the tree as the file holds it (the page
    // reads the tree again after the command).
    if (!ui.SaveData())
        return;
    if (renameParent)
        DropOldVmxName(parentVmxPath, NodeVmxPath(*parent));
    record.Remove();
}
