// Creating a child node and copying a node into a machine of its own.
//
// Not built yet: both hooks do nothing, so the menu commands change no file and no node.
// The operations replace these bodies; what they share with the rest of the frame goes into
// vmware_frame.h.
#include "vmtree/vmware/vmware_frame.h"

void CVMwareFrame::CreateChildNode(bool) {}

int CVMwareFrame::CopyNode(CVEKNode*, bool) { return 0; }
