// Deleting a node (root, inner or leaf) and merging a leaf into its parent.
//
// Not built yet: the hooks do nothing, so the menu commands change no file and no node.
// The operations replace these bodies; what they share with the rest of the frame goes into
// vmware_frame.h.
#include "vmtree/vmware/vmware_frame.h"

void CVMwareFrame::DeleteRootNode(VekTreeItem*) {}

void CVMwareFrame::DeleteInnerNode(VekTreeItem*) {}

void CVMwareFrame::DeleteLeafNode(VekTreeItem*) {}

void CVMwareFrame::MergeIntoParent(VekTreeItem*) {}
