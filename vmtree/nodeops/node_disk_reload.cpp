/*
 * Replaces a node's disk list, and optionally its title, with what its .vmx names, after checking
 * that the .vmx reads under the grammar and that every disk path is one the tree data file stores
 * exactly.
 */
#include "vmtree/nodeops/node_disk_reload.h"

#include "vmtree/model/xml_text.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/vmx/vmx_reader.h"

bool ReloadNodeDisks(CVEKNode& node, const VMWARE_OPTION& options, std::wstring* unstorable)
{
    std::vector<std::wstring> disks;
    std::wstring displayName;   // stays empty without a displayName line
    if (!ReadVmxDisksFromFile(NodeVmxPath(node), disks, displayName,
                              options.createIndependentDiskChild))
        return false;
    for (const std::wstring& disk : disks) {
        if (!IsStoredExactly(disk)) {
            if (unstorable != nullptr) *unstorable = NodeFilePath(node, disk);
            return false;
        }
    }
    // The swap comes only after every disk has passed, so a failure anywhere above leaves
    // hardDisks and title as they were.
    node.hardDisks.swap(disks);
    if (options.setDisplayName && !displayName.empty()) node.title = displayName;
    return true;
}
