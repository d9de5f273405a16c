/*
 * Sets up the single machine the node-operation benchmarks work on. WriteBenchVmx writes a .vmx
 * that names the disks, and MakeBenchTree builds a matching root node in a ScriptedNodeUi so
 * operations can run on it. The last two helpers turn a node into disk paths and the UI's shown
 * boxes into failure messages.
 */
#include "bench/support/bench_vm.h"

#include <fstream>

bool WriteBenchVmx(const std::string& folder, const std::vector<std::string>& disks)
{
    std::ofstream vmx(folder + "/vm.vmx", std::ios::binary);
    vmx << ".encoding = \"UTF-8\"\nconfig.version = \"8\"\nvirtualHW.version = \"14\"\n"
           "displayName = \"Bench\"\nmemsize = \"256\"\n"
           "scsi0.present = \"TRUE\"\nscsi0.virtualDev = \"lsilogic\"\n";
    for (size_t i = 0; i < disks.size(); ++i) {
        std::string slot = "scsi0:" + std::to_string(i);
        // Disk i goes on scsi0:i by a file name relative to folder, matching the relative names
        // MakeBenchTree stores.
        vmx << slot << ".present = \"TRUE\"\n" << slot << ".fileName = \"" << disks[i] << "\"\n";
    }
    vmx.close();
    // good() is checked after close, so a failed final flush is also reported.
    return vmx.good();
}

void MakeBenchTree(ScriptedNodeUi& ui, const std::string& folder,
                   const std::vector<std::string>& disks, const std::string& dataFile)
{
    ui.root.reset(new CVEKNode);
    ui.root->title = L"Bench";
    ui.root->directory = Utf8ToWide(folder);
    ui.root->vmxFile = L"vm.vmx";
    for (const std::string& disk : disks)
        ui.root->hardDisks.push_back(Utf8ToWide(disk));
    ui.dataFile = Utf8ToWide(dataFile);
    // The folder question is answered with the machine's own folder until a caller sets ui.folder
    // to something else.
    ui.folder = ui.root->directory;
}

std::string NodeDiskPath(const CVEKNode& node, size_t index)
{
    // index must be below hardDisks.size(); it is not checked.
    return WideToUtf8(node.directory + L"/" + node.hardDisks[index]);
}

std::string ShownBoxes(const ScriptedNodeUi& ui)
{
    std::string list;
    for (const ScriptedNodeUi::Shown& box : ui.shown) {
        // The first entry is preceded by a space and later ones by "; ", giving "boxes shown: 142;
        // 17 (a)".
        list += (list.empty() ? " " : "; ") + std::to_string(box.text);
        if (!box.argument.empty())
            list += " (" + WideToUtf8(box.argument) +
                    (box.argument1.empty() ? "" : ", " + WideToUtf8(box.argument1)) + ")";
    }
    return "boxes shown:" + (list.empty() ? std::string(" none") : list);
}
