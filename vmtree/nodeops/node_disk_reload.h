// Reloading a node's disk list (and, when wanted, its title) from its .vmx.
#ifndef VMTREE_NODEOPS_NODE_DISK_RELOAD_H
#define VMTREE_NODEOPS_NODE_DISK_RELOAD_H

#include "vmtree/model/vek_node.h"
#include "vmtree/model/vek_options.h"

// Reads the node's .vmx (ReadVmxDisksFromFile, independent disks included as
// options.createIndependentDiskChild says): node.hardDisks becomes the list read, and, when
// options.setDisplayName is set and the .vmx has a non-empty displayName, node.title becomes
// it. False, and the node unchanged, when the .vmx cannot be opened or breaks the grammar,
// or when it names a disk that the tree data file cannot store exactly (IsStoredExactly):
// then *unstorable, when given, is that disk's whole path (NodeFilePath; otherwise it is
// left as it was).
bool ReloadNodeDisks(CVEKNode& node, const VMWARE_OPTION& options,
                     std::wstring* unstorable = nullptr);

#endif
