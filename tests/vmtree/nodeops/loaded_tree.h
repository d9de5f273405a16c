// Pieces the kill and power-cut matrices share: a tree read from its data file with a
// scripted UI over it, a folder copied with its holes, and whether a disk is one file.
#ifndef TESTS_VMTREE_NODEOPS_LOADED_TREE_H
#define TESTS_VMTREE_NODEOPS_LOADED_TREE_H

#include <gtest/gtest.h>

#include <string>

#include "disklib/base/file.h"
#include "tests/support/folder_copy.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/model/tree_file.h"

// A tree read from its data file, with a UI over it.
struct LoadedTree {
    ScriptedNodeUi ui;
    explicit LoadedTree(const std::string& dataFile, const VMWARE_OPTION& option = VMWARE_OPTION())
    {
        ui.option = option;
        ui.dataFile = NodeTestTree::Wide(dataFile);
        EXPECT_TRUE(ReadTreeDataFile(ui.dataFile, ui.root));
    }
    CVEKNode* Find(const std::wstring& title, CVEKNode* node = nullptr)
    {
        if (node == nullptr)
            node = ui.root.get();
        if (node == nullptr || node->title == title)
            return node;
        for (const auto& child : node->children)
            if (CVEKNode* found = Find(title, child.get()))
                return found;
        return nullptr;
    }
};

// A sparse extent of its own (a monolithic sparse disk), not a descriptor naming extents.
inline bool IsSingleFile(const std::string& disk)
{
    FILE* file = nullptr;
    char magic[4] = {};
    if (!FileOpen(disk.c_str(), true, &file))
        return false;
    const bool read = FileReadAt(file, 0, sizeof(magic), magic);
    FileClose(file);
    return read && std::string(magic, sizeof(magic)) == "KDMV";
}

// A copy of a folder's files, holes kept, shared with the original where the file system can.
inline std::string CopyFolder(const std::string& from, const std::string& to)
{
    EXPECT_TRUE(CopyFolderTree(from, to)) << from << " -> " << to;
    return to;
}

#endif
