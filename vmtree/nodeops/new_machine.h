// The part that create child and copy node share: a new virtual-machine folder made from a
// source machine's .vmx, nvram, snapshot state and memory files. Everything is first worked
// out in memory (the plan: names, rewritten .vmx and stored configuration, the list of
// every file to be written), checked, and only then written; a failure while writing
// removes every file written so far.
#ifndef VMTREE_NODEOPS_NEW_MACHINE_H
#define VMTREE_NODEOPS_NEW_MACHINE_H

#include <string>
#include <vector>

#include "disklib/base/types.h"
#include "vmtree/durable/new_files.h"
#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_operation_ui.h"

struct NEW_MACHINE_PLAN {
    // Read from the source's .vmx.
    std::wstring sourceVmxPath;
    std::wstring state;              // checkpoint.vmState as written; empty: not suspended
    std::wstring nvram;              // nvram as written
    // The new names (file names without folder) and what follows from them.
    std::wstring newNvram;           // value written into the new .vmx (empty: none)
    bool copyNvram = false;
    std::wstring newState;
    std::wstring newVmxPath;
    std::string vmxBytes;            // the rewritten .vmx
    unsigned vmxPermissions = 0644;  // of the source's .vmx as read (a link followed)
    int hwVersionIndex = -1;         // from the .vmx rewrite
    std::vector<int> adapterKinds;
    std::vector<u8> stateArea;       // the rewritten stored configuration
    u64 stateAreaOffset = 0;
    // Every file the operation reads and writes, disks included.
    std::vector<std::wstring> sources;
    std::vector<std::wstring> destinations;
};

// Reads the state and nvram values of the source's .vmx into plan; false after a box that
// says why (error 61, or the file is too large for a .vmx).
bool ReadSourceVmx(INodeOperationUi& ui, const std::wstring& vmxPath, NEW_MACHINE_PLAN& plan);

// The side files of source that the operation copies as they are: the nvram (when
// plan.copyNvram), and for a suspended machine its state, memory file and .vmsd.
std::vector<std::wstring> CopiedSideFiles(const CVEKNode& source, const NEW_MACHINE_PLAN& plan);

// Works out in memory the new machine's .vmx and, for a suspended source, its stored
// configuration, and lists the side files (nvram, state, memory, .vmsd, .lck) with the
// files the new .vmx brings along (.lck, .vmsd, .vmxf). The plan's new names and
// source/target folders must be set. 0, or the error text to show.
int PlanNewMachine(const CVEKNode& source, const CVEKNode& target, const VMWARE_OPTION& option,
                   NEW_MACHINE_PLAN& plan);

// Writes the nvram copy, the side files of a suspended machine with their stored
// configuration, and the .vmx, each created only where nothing is. 0, or the error text to
// show; files written are recorded in files either way.
int WriteNewMachine(INodeOperationUi& ui, const CVEKNode& source, const CVEKNode& target,
                    const NEW_MACHINE_PLAN& plan, CNewFiles& files);

// Asks for a name (askNames) or takes proposal: false when the question was cancelled, or
// the typed name cannot name a file (that is shown first).
bool AskName(INodeOperationUi& ui, bool askNames, const std::wstring& proposal,
             std::wstring& name);

#endif
