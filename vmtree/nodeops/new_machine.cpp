/*
 * Plans, then writes, the files of a new virtual machine other than its disks: the .vmx, nvram,
 * the suspended state with its memory file, the .vmsd and the .lck. ReadSourceVmx fills in the
 * source path, state and nvram. The caller then sets the new names, and PlanNewMachine lists
 * sources and destinations and rewrites the .vmx and the state file's stored configuration in
 * memory. WriteNewMachine later creates the files from that same plan through CNewFiles, which
 * records each file it creates. The order is therefore ReadSourceVmx, then naming, then
 * PlanNewMachine, then WriteNewMachine.
 */
#include "vmtree/nodeops/new_machine.h"

#include <sstream>

#include "disklib/vmdk/descriptor.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_tasks.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/snapshot_state.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_reader.h"
#include "vmtree/vmx/vmx_rewriter.h"

namespace {

// The stored configuration of the source's state file, rewritten for the new disks and nvram.
int PlanStateRewrite(const CVEKNode& source, const CVEKNode& target, bool includeIndependent,
                     NEW_MACHINE_PLAN& plan)
{
    // The offset kept here is where WriteSnapshotConfig later puts the rewritten area back in the
    // copied state file.
    if (!ReadSnapshotConfig(NodeFilePath(source, plan.state), plan.stateArea,
                            &plan.stateAreaOffset))
        return TEXT_STATE_UNREADABLE;
    // The area holds a multi-string. Its lines get the target's disk and nvram names and are then
    // packed back over stateArea.
    std::vector<std::string> lines;
    if (!SplitMultiString(reinterpret_cast<const char*>(plan.stateArea.data()),
                          u32(plan.stateArea.size()), lines))
        return TEXT_STATE_UNREADABLE;
    if (!RewriteVmxLines(lines, source.hardDisks, target.hardDisks, plan.newNvram,
                         includeIndependent) ||
        !PackSnapshotConfig(lines, plan.stateArea))
        return TEXT_WRITE_FAILED;
    return 0;
}

int PlanVmxRewrite(const CVEKNode& source, const CVEKNode& target, const VMWARE_OPTION& option,
                   NEW_MACHINE_PLAN& plan)
{
    std::string text;
    // Records the source's permissions in the plan so the write can mask them.
    if (ReadVmxFileText(plan.sourceVmxPath, text, &plan.vmxPermissions) != VMX_FILE_READ_OK)
        return TEXT_WRITE_FAILED;
    std::istringstream in(text);
    std::ostringstream out;
    // The rewrite fills the kind of every disk it finds: one entry per disk, none known yet.
    plan.adapterKinds.assign(source.hardDisks.size(), VMDK_ADAPTER_ABSENT);
    // Besides the text, the rewrite reports the hardware version index and the adapter kinds into
    // the plan.
    if (!RewriteVmxStream(in, source.hardDisks, out, target.hardDisks, plan.newState,
                          plan.newNvram, option.setDisplayName, target.title,
                          option.createIndependentDiskChild, &plan.hwVersionIndex,
                          &plan.adapterKinds))
        return TEXT_WRITE_FAILED;
    plan.vmxBytes = out.str();
    return 0;
}

// A side file that the operation copies: checked as a destination, read as a source.
void PlanCopy(NEW_MACHINE_PLAN& plan, const std::wstring& from, const std::wstring& to)
{
    plan.sources.push_back(from);
    plan.destinations.push_back(to);
}

// Copies one side file into a new file; false when that fails, and then no file is left
// under the new name (a .lck that is a folder is not copied).
bool CopySideFile(const std::wstring& from, const std::wstring& to, CNewFiles& files)
{
    // The copy runs inside CopyNew so that the new file is recorded; the lambda maps success to 0.
    return files.CopyNew(to, [&] { return CopyFile(from, to) ? 0 : -1; }) == 0;
}

// The state file, the .lck (when there is one), the memory file and the .vmsd.
bool CopyVmSideFiles(INodeOperationUi& ui, const NEW_MACHINE_PLAN& plan,
                     const std::wstring& sourceState, const std::wstring& destState,
                     CNewFiles& files)
{
    // The state file comes first, and a failure here stops the rest.
    if (!CopySideFile(sourceState, destState, files))
        return false;
    // The .lck copy's result is not checked, so a failed .lck copy does not stop the operation.
    if (PathExists(plan.sourceVmxPath + L".lck"))
        CopySideFile(plan.sourceVmxPath + L".lck", plan.newVmxPath + L".lck", files);
    const std::wstring vmem = PathStem(destState) + L".vmem";
    const std::wstring sourceVmem = PathStem(sourceState) + L".vmem";
    // The memory file is named from the state file's stem and copied with progress shown through
    // ui.
    if (files.CopyNew(vmem, [&] { return CopyFileWithProgress(ui, sourceVmem, vmem); }) != 0)
        return false;
    return CopySideFile(PathStem(plan.sourceVmxPath) + L".vmsd",
                        PathStem(plan.newVmxPath) + L".vmsd", files);
}

}  // namespace

bool ReadSourceVmx(INodeOperationUi& ui, const std::wstring& vmxPath, NEW_MACHINE_PLAN& plan)
{
    plan.sourceVmxPath = vmxPath;
    // plan.sourceVmxPath is set even when reading fails.
    if (ReadVmxStateAndNvram(vmxPath, plan.state, plan.nvram))
        return true;
    ui.ShowMessage(TEXT_CAPTION_ERROR, VmxNotReadText(vmxPath, TEXT_VMX_UNREADABLE),
                   MESSAGE_ERROR, vmxPath.c_str());
    return false;
}

std::vector<std::wstring> CopiedSideFiles(const CVEKNode& source, const NEW_MACHINE_PLAN& plan)
{
    std::vector<std::wstring> files;
    // The .lck that PlanNewMachine lists among sources is not part of this list.
    if (plan.copyNvram)
        files.push_back(NodeFilePath(source, plan.nvram));
    if (!plan.state.empty()) {
        const std::wstring state = NodeFilePath(source, plan.state);
        files.push_back(state);
        files.push_back(PathStem(state) + L".vmem");
        files.push_back(PathStem(plan.sourceVmxPath) + L".vmsd");
    }
    return files;
}

int PlanNewMachine(const CVEKNode& source, const CVEKNode& target, const VMWARE_OPTION& option,
                   NEW_MACHINE_PLAN& plan)
{
    plan.newVmxPath = NodeVmxPath(target);
    plan.sources.push_back(plan.sourceVmxPath);
    // The new .vmx and the names that go with it (.lck, .vmsd, .vmxf) are destinations even when
    // nothing is written to them, so the check of destinations covers them too.
    plan.destinations.push_back(plan.newVmxPath);
    // Files that belong to the new .vmx's name: removing the node later removes them.
    plan.destinations.push_back(plan.newVmxPath + L".lck");
    plan.destinations.push_back(PathStem(plan.newVmxPath) + L".vmsd");
    plan.destinations.push_back(PathStem(plan.newVmxPath) + L".vmxf");
    if (plan.copyNvram)
        PlanCopy(plan, NodeFilePath(source, plan.nvram), NodeFilePath(target, plan.newNvram));
    if (!plan.state.empty()) {
        // This error return leaves the plan partly filled.
        int text = PlanStateRewrite(source, target, option.createIndependentDiskChild, plan);
        if (text != 0)
            return text;
        const std::wstring sourceState = NodeFilePath(source, plan.state);
        const std::wstring destState = NodeFilePath(target, plan.newState);
        PlanCopy(plan, sourceState, destState);
        PlanCopy(plan, PathStem(sourceState) + L".vmem", PathStem(destState) + L".vmem");
        // The source .lck and .vmsd are only read; their destinations were listed with the new
        // .vmx.
        plan.sources.push_back(plan.sourceVmxPath + L".lck");
        plan.sources.push_back(PathStem(plan.sourceVmxPath) + L".vmsd");
    }
    // Runs last, because the .vmx rewrite uses newState and newNvram.
    return PlanVmxRewrite(source, target, option, plan);
}

int WriteNewMachine(INodeOperationUi& ui, const CVEKNode& source, const CVEKNode& target,
                    const NEW_MACHINE_PLAN& plan, CNewFiles& files)
{
    if (plan.copyNvram) {
        const std::wstring from = NodeFilePath(source, plan.nvram);
        // An nvram absent from the source is skipped without error.
        if (PathExists(from) && !CopySideFile(from, NodeFilePath(target, plan.newNvram), files))
            return TEXT_SIDE_FILES_FAILED;
    }
    if (!plan.state.empty()) {
        const std::wstring destState = NodeFilePath(target, plan.newState);
        if (!CopyVmSideFiles(ui, plan, NodeFilePath(source, plan.state), destState, files))
            return TEXT_SIDE_FILES_FAILED;
        // The lambda lets WriteSnapshotConfig confirm that the file it opened is the one files
        // created.
        if (!WriteSnapshotConfig(destState, plan.stateAreaOffset, plan.stateArea,
                                 [&](FILE* file) { return files.IsOwn(destState, file); }))
            return TEXT_STATE_WRITE_FAILED;
    }
    // The new .vmx tells what the source's does: it gets no permission its source lacks, and
    // never more than the 0644 a new .vmx is made with.
    if (!files.WriteNew(plan.newVmxPath, plan.vmxBytes, plan.vmxPermissions & 0644))
        return TEXT_WRITE_FAILED;
    // Every file created above stays recorded in files, even when a later step fails.
    return 0;
}

bool AskName(INodeOperationUi& ui, bool askNames, const std::wstring& proposal,
             std::wstring& name)
{
    // A proposal is taken as it is, without the name check.
    if (!askNames) {
        name = proposal;
        return true;
    }
    // A cancelled question returns false with no message.
    if (!ui.InputNewName(proposal, name))
        return false;
    if (IsValidNewName(name))
        return true;
    ui.ShowMessage(TEXT_CAPTION_ERROR, TEXT_INVALID_NAME, MESSAGE_ERROR, name.c_str());
    return false;
}
