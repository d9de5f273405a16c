// Small node trees for the tree page's tests.
#ifndef TESTS_VMTREE_PAGE_TEST_TREE_H
#define TESTS_VMTREE_PAGE_TEST_TREE_H

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "vmtree/model/vek_node.h"

typedef boost::shared_ptr<CVEKNode> NodePtr;

inline NodePtr MakeNode(const std::wstring& title, const std::wstring& directory = L"/vms/n",
                        const std::vector<std::wstring>& disks = {})
{
    NodePtr node(new CVEKNode);
    node->title = title;
    node->directory = directory;
    node->vmxFile = title + L".vmx";
    node->hardDisks = disks;
    node->explanation = L"about " + title;
    return node;
}

// Appends child under parent and returns the child's node.
inline CVEKNode* AddChild(CVEKNode* parent, const NodePtr& child)
{
    child->parent = parent;
    parent->children.push_back(child);
    return child.get();
}

// A root with `count` leaf children.
inline NodePtr RootWithChildren(int count)
{
    NodePtr root = MakeNode(L"root");
    for (int i = 0; i < count; ++i) AddChild(root.get(), MakeNode(L"child" + std::to_wstring(i)));
    return root;
}

#endif
