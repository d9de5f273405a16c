/*
 * Copies a node into the property dialog's value record, adding the folder's form relative to the
 * data file, and writes back only the editable fields.
 */
#include "vmtree/page/node_properties.h"

#include "vmtree/support/wide_path.h"

NODE_PROPERTY_VALUES ReadNodeProperties(const CVEKNode& node, const std::wstring& dataFilePath)
{
    NODE_PROPERTY_VALUES values;
    values.title = node.title;
    values.directory = node.directory;
    values.directoryAbsolute = node.directoryAbsolute;
    values.vmxFile = node.vmxFile;
    values.hardDisks = node.hardDisks;
    values.explanation = node.explanation;
    values.relativeExists =
        ToRelativePath(dataFilePath, node.directory + L"/", values.relativeDirectory);
    return values;
}

void ApplyNodeProperties(const NODE_PROPERTY_VALUES& values, CVEKNode& node)
{
    node.title = values.title;
    node.explanation = values.explanation;
    if (values.relativeExists) node.directoryAbsolute = values.directoryAbsolute;
}
