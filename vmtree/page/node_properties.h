// The values that the node property dialog shows and edits, taken from a node and put back
// into it when the user accepts.
#ifndef VMTREE_PAGE_NODE_PROPERTIES_H
#define VMTREE_PAGE_NODE_PROPERTIES_H

#include <string>
#include <vector>

#include "vmtree/model/vek_node.h"

struct NODE_PROPERTY_VALUES {
    std::wstring title;
    std::wstring directory;
    bool directoryAbsolute = false;
    std::wstring vmxFile;
    std::vector<std::wstring> hardDisks;
    std::wstring explanation;
    // The folder relative to the tree data file's folder, and whether such a form exists.
    std::wstring relativeDirectory;
    bool relativeExists = false;
};

NODE_PROPERTY_VALUES ReadNodeProperties(const CVEKNode& node, const std::wstring& dataFilePath);
// Takes title and explanation, and directoryAbsolute only when a relative form exists (a
// folder on another volume must stay absolute).
void ApplyNodeProperties(const NODE_PROPERTY_VALUES& values, CVEKNode& node);

#endif
