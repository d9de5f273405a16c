/*
 * Moves a node's property values into a CPropertyDialog for display and, on OK, takes back only
 * title, folder form and explanation; folder, .vmx file and disks are shown but never returned.
 */
#include "vmtree/page/node_property_dialog.h"

#include "vmtree/ui/property_dialog.h"

bool RunNodePropertyDialog(FXWindow* owner, NODE_PROPERTY_VALUES& values)
{
    CPropertyDialog dialog(owner);
    dialog.title = values.title;
    dialog.directoryAbsolute = values.directoryAbsolute;
    dialog.explanation = values.explanation;
    dialog.absolutePath = values.directory;
    dialog.relativePath = values.relativeDirectory;
    dialog.relativeExists = values.relativeExists;
    dialog.vmxFile = values.vmxFile;
    dialog.hardDisks = values.hardDisks;
    if (!dialog.execute(PLACEMENT_OWNER)) return false;
    values.title = dialog.title;
    values.directoryAbsolute = dialog.directoryAbsolute;
    values.explanation = dialog.explanation;
    return true;
}
