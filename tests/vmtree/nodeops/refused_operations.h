// Running create child, copy or merge on a node that the operation must refuse: the answers
// each asks for on its way, and what must still hold of the tree afterwards.
#ifndef TESTS_VMTREE_NODEOPS_REFUSED_OPERATIONS_H
#define TESTS_VMTREE_NODEOPS_REFUSED_OPERATIONS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

enum OPERATION { COPY_NODE, CREATE_CHILD, MERGE_CHILD };

inline void RunRefusedOperation(NodeTestTree& tree, OPERATION operation, CVEKNode* node)
{
    switch (operation) {
    case COPY_NODE:
        tree.ui.answers = {MESSAGE_RESULT_NO};   // every sector
        EXPECT_NE(CopyNodeOperation(tree.ui, node, false), 0);
        break;
    case CREATE_CHILD:
        tree.ui.answers = {MESSAGE_RESULT_YES};   // into another folder
        CreateChildNodeOperation(tree.ui, node, false);
        EXPECT_TRUE(node->children.empty());
        break;
    case MERGE_CHILD:
        MergeIntoParentOperation(tree.ui, node);
        EXPECT_EQ(node->parent->children.size(), 1u);
        break;
    }
}

// The operation was refused before any work with the one box that names a file of a change
// under way: one of files (full paths).
inline void ExpectRefusedNamingOneOf(const ScriptedNodeUi& ui,
                                     const std::vector<std::string>& files)
{
    ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_FOREIGN_CHANGE_FILE});
    const std::string named = NodeTestTree::Narrow(ui.shown[0].argument);
    EXPECT_NE(std::find(files.begin(), files.end(), named), files.end()) << named;
}

#endif
