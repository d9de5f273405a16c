// Machines for the node-operation benchmarks: a folder with a .vmx naming qemu-made disks on
// scsi0, and the tree of that one machine run by the scripted node-operation UI of the tests
// (questions answered from a script, progress on the calling thread).
#ifndef BENCH_SUPPORT_BENCH_VM_H
#define BENCH_SUPPORT_BENCH_VM_H

#include <string>
#include <vector>

#include "tests/vmtree/nodeops/scripted_node_ui.h"

// Writes folder/vm.vmx naming disks (file names in folder) on scsi0:0, scsi0:1, ...
bool WriteBenchVmx(const std::string& folder, const std::vector<std::string>& disks);

// The tree of the machine in folder (vm.vmx and disks): its node is ui.root, the tree data
// file is dataFile, and the folder question answers folder.
void MakeBenchTree(ScriptedNodeUi& ui, const std::string& folder,
                   const std::vector<std::string>& disks, const std::string& dataFile);

// The boxes ui showed, in order, for a failure's message: "boxes shown: none", or each
// box's text number with its arguments, e.g. "boxes shown: 142 (/home/u/.local/state/vek,
// it is a file)".
std::string ShownBoxes(const ScriptedNodeUi& ui);

// The path of node's index-th disk.
std::string NodeDiskPath(const CVEKNode& node, size_t index);

#endif
