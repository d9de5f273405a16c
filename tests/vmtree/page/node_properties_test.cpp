// The values of the node property dialog: taken from a node, and put back when accepted.
#include "vmtree/page/node_properties.h"

#include <gtest/gtest.h>

#include "tests/vmtree/page/test_tree.h"

namespace {

// The data file lies in /d/t, so the relative form of /d/vms/x is ../vms/x. It is offered even
// though the node stores its folder as absolute, and the directory itself is copied as it stands.
TEST(NodeProperties, ReadCopiesTheNodeAndItsRelativeFolder)
{
    NodePtr node = MakeNode(L"n", L"/d/vms/x", {L"a.vmdk", L"/s/b.vmdk"});
    node->directoryAbsolute = true;
    const NODE_PROPERTY_VALUES values = ReadNodeProperties(*node, L"/d/t/tree.xml");
    EXPECT_EQ(values.title, L"n");
    EXPECT_EQ(values.directory, L"/d/vms/x");
    EXPECT_TRUE(values.directoryAbsolute);
    EXPECT_EQ(values.vmxFile, L"n.vmx");
    EXPECT_EQ(values.hardDisks, node->hardDisks);
    EXPECT_EQ(values.explanation, L"about n");
    EXPECT_TRUE(values.relativeExists);
    EXPECT_EQ(values.relativeDirectory, L"../vms/x");
}

// A node in the data file's own folder still has a relative form: the empty path.
TEST(NodeProperties, TheDataFilesOwnFolderIsEmpty)
{
    NodePtr node = MakeNode(L"n", L"/d/t");
    const NODE_PROPERTY_VALUES values = ReadNodeProperties(*node, L"/d/t/tree.xml");
    EXPECT_TRUE(values.relativeExists);
    EXPECT_EQ(values.relativeDirectory, L"");
}

// Only the title, the explanation and the path form are written back, with the CR LF in the
// explanation kept as typed; the vmx file is not taken back either.
TEST(NodeProperties, ApplyTakesTitleExplanationAndPathForm)
{
    NodePtr node = MakeNode(L"n", L"/d/vms/x");
    NODE_PROPERTY_VALUES values = ReadNodeProperties(*node, L"/d/t/tree.xml");
    values.title = L"new title";
    values.explanation = L"line 1\r\nline 2";
    values.directoryAbsolute = true;
    values.directory = L"/elsewhere";   // shown only: never taken back
    values.vmxFile = L"other.vmx";
    ApplyNodeProperties(values, *node);
    EXPECT_EQ(node->title, L"new title");
    EXPECT_EQ(node->explanation, L"line 1\r\nline 2");
    EXPECT_TRUE(node->directoryAbsolute);
    EXPECT_EQ(node->directory, L"/d/vms/x");
    EXPECT_EQ(node->vmxFile, L"n.vmx");
}

// With no relative form to switch to, a request for the relative form is ignored.
TEST(NodeProperties, WithoutARelativeFormThePathFormStays)
{
    NodePtr node = MakeNode(L"n", L"/d/vms/x");
    node->directoryAbsolute = true;
    NODE_PROPERTY_VALUES values = ReadNodeProperties(*node, L"/d/t/tree.xml");
    values.relativeExists = false;
    values.directoryAbsolute = false;
    ApplyNodeProperties(values, *node);
    EXPECT_TRUE(node->directoryAbsolute);
}

}  // namespace
