// The tree page's property command runs the node property dialog on a node's values.
#ifndef VMTREE_PAGE_NODE_PROPERTY_DIALOG_H
#define VMTREE_PAGE_NODE_PROPERTY_DIALOG_H

#include <fx.h>

#include "vmtree/page/node_properties.h"

// Copies values into a property dialog owned by owner, runs it centred on the owner and,
// after OK, copies title, explanation and the chosen folder form back: true. Cancel: false,
// values untouched (a disk's parent link changed meanwhile stays changed on disk).
bool RunNodePropertyDialog(FXWindow* owner, NODE_PROPERTY_VALUES& values);

#endif
