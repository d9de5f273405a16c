// What a node's .vmx says about the machine's state: whether it is suspended (names a
// snapshot state file), where that state file is, and the state icon its tree item shows.
// Each answer reads the .vmx afresh; nothing is cached and nothing is written.
#ifndef VMTREE_NODEOPS_NODE_VMX_STATE_H
#define VMTREE_NODEOPS_NODE_VMX_STATE_H

#include <string>

#include "vmtree/model/vek_node.h"

// The overlay icon of a node's tree item.
enum ITEM_STATE_OVERLAY {
    ITEM_OVERLAY_NONE = 0,            // not looked at yet
    ITEM_OVERLAY_VMX_UNREADABLE = 1,  // missing or unreadable .vmx, or a bad state/nvram value
    ITEM_OVERLAY_NORMAL = 2,          // the .vmx names no snapshot state file
    ITEM_OVERLAY_SUSPENDED = 3        // the .vmx names a snapshot state file
};

// The node's .vmx: directory + "/" + vmxFile.
std::wstring NodeVmxPath(const CVEKNode& node);

// *hasSnapshot = the .vmx names a snapshot state file; true. False, *hasSnapshot
// unchanged, when the .vmx cannot be read.
bool NodeHasSnapshot(const CVEKNode& node, bool* hasSnapshot);

// The overlay for the node as its .vmx now stands (never ITEM_OVERLAY_NONE).
ITEM_STATE_OVERLAY NodeStateOverlay(const CVEKNode& node);

// statePath = the snapshot state file the node's .vmx names, a relative value taken
// against the node's folder and an absolute one kept as it is; true. False, statePath
// unchanged, when the .vmx cannot be read, names no state file, or the value does not
// make a valid path.
bool NodeStateFilePath(const CVEKNode& node, std::wstring& statePath);

// The text to show for a .vmx at path that could not be read: TEXT_VMX_TOO_LARGE (which
// names the file) when it is too large, else unreadableText.
int VmxNotReadText(const std::wstring& path, int unreadableText);

#endif
