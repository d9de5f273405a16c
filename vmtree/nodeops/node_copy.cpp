// Copy node: an independent machine in another folder, its disks read through their chains,
// written whole into a staging folder and moved into place only when complete.
#include <sys/stat.h>

#include <memory>

#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/volume/volume.h"
#include "vmtree/durable/staged_files.h"
#include "vmtree/nodeops/new_disk_files.h"
#include "vmtree/nodeops/new_machine.h"
#include "vmtree/nodeops/node_change_guard.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_disk_limit.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_regular_files.h"
#include "vmtree/nodeops/node_tasks.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/disk_image_holder.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vek_suffix.h"

namespace {

struct MEM_FREE {
    void operator()(void* block) const { MemFree(block); }
};

struct VOLUME_LIST_FREE {
    void operator()(VOLUME_LIST* list) const
    {
        VolumeListDestroy(list);
        MemFree(list);
    }
};
typedef std::unique_ptr<VOLUME_LIST, VOLUME_LIST_FREE> VOLUME_LIST_HOLDER;

void ShowError(INodeOperationUi& ui, int text, const wchar_t* argument = nullptr)
{
    ui.ShowMessage(TEXT_CAPTION_ERROR, text, MESSAGE_ERROR, argument);
}

// The copy's parameters of disk index: the layout taken from the source, the adapter and
// hardware version of the .vmx, or the source chain's own where the .vmx has none.
std::unique_ptr<VMDK_NEW_DISK_PARAM, MEM_FREE> CopyParam(DISK_HANDLE* source,
                                                        const NEW_MACHINE_PLAN& plan,
                                                        size_t index)
{
    std::unique_ptr<VMDK_NEW_DISK_PARAM, MEM_FREE> param(VmdkNewDiskParamAlloc(0));
    if (!param)
        return param;
    param->policy = VMDK_COPY_PARAM_VMDK_ONLY;
    param->split = 0;
    param->extentKind = 0;
    param->compressed = 0;
    param->streamOptimized = 0;
    param->adapterType = index < plan.adapterKinds.size() ? plan.adapterKinds[index] : -1;
    param->hwVersionIndex = plan.hwVersionIndex;
    param->descriptorEncoding = 0;
    KeepSourceDiskValues(source, param.get());
    return param;
}

// Opens source disk index of node (a VMDK, with its chain) and resolves its copy's path.
bool OpenDiskPair(const CVEKNode& node, const CVEKNode& copy, size_t index, CDiskImage& image,
                  std::wstring& source, std::wstring& destination)
{
    return ResolvePath(node.hardDisks[index], node.directory, source) &&
           ResolvePath(copy.hardDisks[index], copy.directory, destination) &&
           OpenDiskImage(image, source, true) == DISK_OK &&
           image.Handle()->type == DISK_TYPE_VMDK;
}

bool PlanDiskCopies(const CVEKNode& node, const CVEKNode& copy, NEW_MACHINE_PLAN& plan,
                    std::vector<std::vector<std::wstring>>& diskFiles)
{
    diskFiles.assign(node.hardDisks.size(), {});
    for (size_t i = 0; i < node.hardDisks.size(); ++i) {
        CDiskImage image;
        std::wstring source;
        std::wstring destination;
        if (!OpenDiskPair(node, copy, i, image, source, destination))
            return false;
        auto param = CopyParam(image.Handle(), plan, i);
        if (!param || CopyDiskFiles(image.Handle(), param.get(), destination, diskFiles[i]) !=
                          DISK_OK)
            return false;
        plan.sources.push_back(source);
        plan.destinations.insert(plan.destinations.end(), diskFiles[i].begin(),
                                 diskFiles[i].end());
    }
    return true;
}

// The permission bits of a disk's copy: none its source's descriptor file lacks, so that a
// private disk's data is private from the moment its copy is made, wherever the staging
// folder's name leads meanwhile. A source that cannot be looked at gives the user's alone.
u32 CopyAccess(const std::wstring& source)
{
    struct stat info;
    return stat(WideToUtf8(source).c_str(), &info) == 0 ? u32(info.st_mode & 0666) : 0600;
}

// 0 copied, 1 cancelled, -1 failed. Every disk file is made by its name in the open staging
// folder. The disk files are not recorded: they are the staging folder's, which removes what
// it holds.
int CopyDisks(INodeOperationUi& ui, const CVEKNode& node, const CVEKNode& copy,
              const CStagedFiles& staging, const NEW_MACHINE_PLAN& plan, bool skipUnused)
{
    for (size_t i = 0; i < node.hardDisks.size(); ++i) {
        CDiskImage image;
        std::wstring source;
        std::wstring destination;
        if (!OpenDiskPair(node, copy, i, image, source, destination))
            return -1;
        VOLUME_LIST_HOLDER volumes;
        if (skipUnused) {
            volumes.reset(VolumeListAlloc());
            if (!volumes)
                return -1;
            VolumeListInit(volumes.get());
            if (VolumeListBuild(volumes.get(), image.Handle()) != DISK_OK)
                return -1;
        }
        auto param = CopyParam(image.Handle(), plan, i);
        if (!param)
            return -1;
        CUtf8Buffer name(FileNamePart(destination));
        CUtf8Buffer shown(staging.Stage() + L"/" + FileNamePart(destination));
        CUtf8Buffer from(source);
        const COPY_DISK_TARGET target = {staging.StageFd(), name.Data(), CopyAccess(source),
                                         shown.Data()};
        int result = RunCopyDisk(ui, target, image.Handle(), volumes.get(), param.get(),
                                 from.Data());
        if (result != DISK_OK)
            return result == DISK_CANCELLED ? 1 : -1;
    }
    return 0;
}

// The final names of every file the copy wrote into the staging folder, in the order they
// move into place: extent files, then disk descriptors, then side files, the .vmx last, so
// that no name points at a file before everything it needs is there.
std::vector<std::wstring> MoveOrder(const CNewFiles& files, const CVEKNode& copy,
                                    const std::vector<std::vector<std::wstring>>& diskFiles,
                                    const std::wstring& vmx)
{
    std::vector<std::wstring> descriptors;
    std::wstring path;
    for (const std::wstring& disk : copy.hardDisks)
        if (ResolvePath(disk, copy.directory, path))
            descriptors.push_back(path);
    std::vector<std::wstring> order;
    for (const auto& disk : diskFiles)
        for (const std::wstring& file : disk)
            if (!InDiskSet(descriptors, file))
                order.push_back(file);
    order.insert(order.end(), descriptors.begin(), descriptors.end());
    for (const std::wstring& staged : files.Files()) {
        const std::wstring name = copy.directory + L"/" + FileNamePart(staged);
        if (!InDiskSet(order, name) && !WideEquals(name, vmx))
            order.push_back(name);
    }
    order.push_back(vmx);
    return order;
}

// The box of a staging folder not made: what stands under its name is named, and left alone.
void ShowNotStaged(INodeOperationUi& ui, STAGE_RESULT result, const CStagedFiles& staging,
                   const std::string& problem)
{
    if (result == STAGE_NAME_TAKEN)
        ShowError(ui, TEXT_FOREIGN_CHANGE_FILE, staging.Stage().c_str());
    else if (result == STAGE_PLANTED_LINK)
        ShowError(ui, TEXT_PLANTED_LINK, Utf8ToWide(problem).c_str());
    else if (result == STAGE_NOT_HELD)
        ShowError(ui, TEXT_COPY_FOLDER_NOT_HELD, staging.Folder().c_str());
    else if (result == STAGE_NOT_RECORDED)
        ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_STATE_FOLDER_UNUSABLE, MESSAGE_ERROR,
                       Utf8ToWide(staging.StateFolderAtFault()).c_str(),
                       Utf8ToWide(problem).c_str());
    else
        ShowError(ui, TEXT_WRITE_FAILED);
}

// Writes the whole copy into the staging folder and moves it into place. 0 copied,
// 1 cancelled, -1 refused (its box shown), or the error text; on anything but 0 no file of
// the copy is left: the staging folder removes, through its own descriptor, everything it
// still holds.
int WriteStagedCopy(INodeOperationUi& ui, const CVEKNode& node, const CVEKNode& copy,
                    const NEW_MACHINE_PLAN& plan, bool skipUnused,
                    const std::vector<std::vector<std::wstring>>& diskFiles)
{
    CStagedFiles staging(copy.directory, copy.vmxFile);
    std::string problem;
    const STAGE_RESULT made = staging.Create(&problem);
    if (made != STAGE_MADE) {
        ShowNotStaged(ui, made, staging, problem);
        return -1;
    }
    CVEKNode staged = copy;
    // The side files and the .vmx are written by paths that lead through the staging folder's
    // own descriptor; the disks by their names in it.
    staged.directory = staging.HeldStage();
    NEW_MACHINE_PLAN stagedPlan = plan;
    stagedPlan.newVmxPath = staging.Staged(plan.newVmxPath);
    CNewFiles files([&staging](const std::wstring& path) { staging.Remove(path); },
                    [&staging](const std::wstring& path, FILE* file) {
                        return staging.Holds(path, file);
                    });
    int copied = CopyDisks(ui, node, copy, staging, stagedPlan, skipUnused);
    int text = copied == 0 ? WriteNewMachine(ui, node, staged, stagedPlan, files)
                           : copied == 1 ? 1 : TEXT_WRITE_FAILED;
    if (text == 0 && !staging.MoveIntoPlace(MoveOrder(files, copy, diskFiles, plan.newVmxPath)))
        text = TEXT_WRITE_FAILED;
    return text;
}

}  // namespace

int CopyNodeOperation(INodeOperationUi& ui, CVEKNode* node, bool askNames)
{
    // A disk that a change not finished stands beside, or whose chain leads to one, may read
    // half changed: its copy would be a machine that never was.
    if (node == nullptr || !LookAtTreeRecords(ui) ||
        RefuseNotRegularNodeFiles(ui, {node}) || RefuseDisksTooLarge(ui, {node}) ||
        RefuseUnsafeNodeFiles(ui, {node}))
        return 1;
    const VMWARE_OPTION& option = ui.GetVMwareOption();
    unsigned answer = ui.ShowMessage(TEXT_CAPTION_QUESTION, TEXT_ASK_SKIP_UNUSED,
                                     MESSAGE_YESNOCANCEL);
    if (answer != MESSAGE_RESULT_YES && answer != MESSAGE_RESULT_NO)
        return 1;
    bool skipUnused = answer == MESSAGE_RESULT_YES;
    std::wstring chosen;
    if (!ui.SelectDirectory(TEXT_CHOOSE_FOLDER, node->directory, chosen))
        return 1;
    std::wstring folder;
    if (!NormalizePath(chosen, folder))
        folder = chosen;
    if (folder.size() > 1)
        StripTrailingSlash(folder);
    // The folder dialog takes a typed path: one that names no folder stops here.
    if (!IsExistingFolder(folder)) {
        ShowError(ui, TEXT_FOLDER_MISSING, folder.c_str());
        return -1;
    }
    // The copy goes into the folder and the tree data file is saved: no planted link on the
    // way to either.
    if (RefusePlantedLinkOnWayTo(ui, folder + L"/.") ||
        RefusePlantedLinkOnWayTo(ui, ui.DataFilePath()))
        return -1;
    if (SameFolder(folder, node->directory)) {
        if (ui.ShowMessage(TEXT_CAPTION_QUESTION, TEXT_COPY_SAME_FOLDER, MESSAGE_OKCANCEL) !=
            MESSAGE_RESULT_YES)
            return 1;
        askNames = true;
    }
    CVEKNode copy;
    copy.title = node->title;
    copy.directory = folder;
    copy.directoryAbsolute = option.vekNodeAbsolute;
    copy.explanation = node->explanation;
    copy.parent = node;
    if (!AskName(ui, askNames,
                 EndsWithVekSuffix(node->vmxFile) ? StripLast4(node->vmxFile) : node->vmxFile,
                 copy.vmxFile))
        return 1;
    for (const std::wstring& disk : node->hardDisks) {
        copy.hardDisks.emplace_back();
        if (!AskName(ui, askNames, FileNamePart(disk), copy.hardDisks.back()))
            return 1;
    }
    NEW_MACHINE_PLAN plan;
    if (!ReadSourceVmx(ui, NodeVmxPath(*node), plan))
        return -1;
    plan.copyNvram = !plan.nvram.empty() && option.renameNvram;
    if (!plan.nvram.empty() &&
        !AskName(ui, askNames && plan.copyNvram, FileNamePart(plan.nvram), plan.newNvram))
        return 1;
    if (!plan.state.empty() && !AskName(ui, askNames, FileNamePart(plan.state), plan.newState))
        return 1;
    // A suspended machine's file systems are ahead of their on-disk maps: copy every sector.
    if (!plan.state.empty())
        skipUnused = false;
    if (RefuseNotRegularFiles(ui, CopiedSideFiles(*node, plan)))
        return -1;
    // A copy of this user into this folder cut short is finished or undone first, so that its
    // names are either a whole machine or free again.
    SettleInterruptedCopies(folder);
    std::vector<std::vector<std::wstring>> diskFiles;
    int text = PlanNewMachine(*node, copy, option, plan);
    if (text == 0 && !PlanDiskCopies(*node, copy, plan, diskFiles))
        text = TEXT_WRITE_FAILED;
    std::wstring taken;
    if (text == 0 && !DestinationsFree(plan.destinations, plan.sources, &taken)) {
        ShowError(ui, TEXT_DESTINATION_TAKEN, taken.c_str());
        return -1;
    }
    if (text != 0) {
        ShowError(ui, text);
        return -1;
    }
    // A cancelled copy leaves nothing: a part of a disk would open as a whole one.
    text = WriteStagedCopy(ui, *node, copy, plan, skipUnused, diskFiles);
    if (text == 1 || text == -1)
        return text;
    if (text != 0) {
        ShowError(ui, text);
        return -1;
    }
    return 0;
}
