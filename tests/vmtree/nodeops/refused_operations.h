// Running create child, copy or merge on a node that the operation must refuse: the answers
// each asks for on its way, and what must still hold of the tree afterwards.
#ifndef TESTS_VMTREE_NODEOPS_REFUSED_OPERATIONS_H
#define TESTS_VMTREE_NODEOPS_REFUSED_OPERATIONS_H

#include <gtest/gtest.h>

#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"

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

#endif
