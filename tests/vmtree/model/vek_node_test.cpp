// The children list of a node.
#include "vmtree/model/vek_node.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace {

typedef boost::shared_ptr<CVEKNode> NODE_PTR;

NODE_PTR NewChild(CVEKNode& parent, const wchar_t* title)
{
    NODE_PTR child(new CVEKNode);
    child->title = title;
    child->parent = &parent;
    parent.children.push_back(child);
    return child;
}

std::vector<CVEKNode*> Order(const CVEKNode& node)
{
    std::vector<CVEKNode*> order;
    for (const NODE_PTR& child : node.children)
        order.push_back(child.get());
    return order;
}

} // namespace

TEST(VekNode, NewNodeIsEmpty)
{
    CVEKNode node;
    EXPECT_TRUE(node.title.empty() && node.directory.empty() && node.vmxFile.empty());
    EXPECT_TRUE(node.hardDisks.empty() && node.children.empty() && node.explanation.empty());
    EXPECT_FALSE(node.directoryAbsolute);
    EXPECT_EQ(node.parent, nullptr);
}

TEST(VekNode, FindsAndRemovesChildren)
{
    CVEKNode root;
    NODE_PTR a = NewChild(root, L"a");
    NODE_PTR b = NewChild(root, L"b");
    NODE_PTR c = NewChild(root, L"c");
    CVEKNode stranger;

    EXPECT_EQ(root.FindChild(b.get()), b);
    EXPECT_FALSE(root.FindChild(&stranger));

    root.children.push_back(b);  // a second entry of the same node goes too
    root.RemoveChild(b.get());
    EXPECT_EQ(Order(root), (std::vector<CVEKNode*>{a.get(), c.get()}));
    root.RemoveChild(&stranger);
    EXPECT_EQ(Order(root), (std::vector<CVEKNode*>{a.get(), c.get()}));
}

TEST(VekNode, InsertsOnlyAfterOwnChildren)
{
    CVEKNode root;
    NODE_PTR a = NewChild(root, L"a");
    NODE_PTR c = NewChild(root, L"c");
    NODE_PTR b(new CVEKNode);
    NODE_PTR d(new CVEKNode);

    EXPECT_TRUE(root.InsertChildAfter(b, a.get()));
    EXPECT_TRUE(root.InsertChildAfter(d, c.get()));
    EXPECT_EQ(Order(root), (std::vector<CVEKNode*>{a.get(), b.get(), c.get(), d.get()}));

    // A node that is not a child, no node at all, or no new child: nothing changes.
    CVEKNode stranger;
    NODE_PTR e(new CVEKNode);
    EXPECT_FALSE(root.InsertChildAfter(e, &stranger));
    EXPECT_FALSE(root.InsertChildAfter(e, nullptr));
    EXPECT_FALSE(root.InsertChildAfter(NODE_PTR(), a.get()));
    EXPECT_FALSE(a->InsertChildAfter(e, b.get()));
    EXPECT_EQ(Order(root), (std::vector<CVEKNode*>{a.get(), b.get(), c.get(), d.get()}));
    EXPECT_TRUE(a->children.empty());
}

TEST(VekNode, DroppingANodeDropsItsSubtree)
{
    boost::weak_ptr<CVEKNode> grandchild;
    {
        NODE_PTR root(new CVEKNode);
        NODE_PTR child = NewChild(*root, L"child");
        grandchild = NewChild(*child, L"grandchild");
    }
    EXPECT_TRUE(grandchild.expired());
}

// A tab keeps such a copy of the tree it last read or saved: editing the tree leaves the copy
// as it was, and the copy's nodes hang from the copy.
TEST(VekNode, CopiedTreeHasNodesOfItsOwn)
{
    CVEKNode root;
    root.title = L"root";
    NODE_PTR a = NewChild(root, L"a");
    NODE_PTR b = NewChild(*a, L"b");
    const NODE_PTR copy = CopyNodeTree(root);
    root.title = L"edited";
    b->title = L"edited b";
    NewChild(*a, L"c");
    EXPECT_EQ(copy->title, L"root");
    EXPECT_EQ(copy->parent, nullptr);
    ASSERT_EQ(copy->children.size(), 1u);
    const CVEKNode& copiedA = *copy->children[0];
    EXPECT_NE(&copiedA, a.get());
    EXPECT_EQ(copiedA.parent, copy.get());
    ASSERT_EQ(copiedA.children.size(), 1u);
    EXPECT_EQ(copiedA.children[0]->title, L"b");
    EXPECT_EQ(copiedA.children[0]->parent, &copiedA);
}
