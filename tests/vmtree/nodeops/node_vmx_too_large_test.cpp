// Node operations on a machine whose .vmx is a sparse 256 MiB file without line breaks: each
// stops at once with the box that names the file as too large for a .vmx, and changes nothing.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/watchdog.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/refused_operations.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"

namespace {

// Reading such a file whole took half a minute; the refusal takes no time at all.
const unsigned WATCHDOG_SECONDS = 10;

struct HugeVmxCase {
    const char* name;
    OPERATION operation;
    bool parentsVmx;   // for a merge: the parent's .vmx is the huge one, not the child's
};

void MakeHuge(const std::string& path)
{
    ASSERT_EQ(truncate(path.c_str(), off_t(256) << 20), 0) << path;
}

TEST(NodeVmxTooLarge, OperationsStopWithTheBoxNamingTheFile)
{
    const HugeVmxCase cases[] = {
        {"copy", COPY_NODE, false},
        {"create child", CREATE_CHILD, false},
        {"merge: the child's .vmx", MERGE_CHILD, false},
        {"merge: the parent's .vmx", MERGE_CHILD, true},
    };
    for (const HugeVmxCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.disks.pop_back();   // a stream-optimized parent takes no merge
        NodeTestTree tree(spec);
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("new"))), 0);
        CVEKNode* node = tree.ui.root.get();
        tree.ui.folder = tree.Wide(tree.Folder("new"));
        if (c.operation == MERGE_CHILD) {
            node = AddChildNode(tree, node, 0x41);
            ASSERT_NE(node, nullptr);
        }
        tree.ui.shown.clear();
        const std::string huge =
            tree.Narrow(NodeVmxPath(c.parentsVmx ? *node->parent : *node));
        MakeHuge(huge);
        const auto before = tree.AllFiles();
        ExpectFinishesWithin(WATCHDOG_SECONDS, [&] {
            RunRefusedOperation(tree, c.operation, node);
            ASSERT_FALSE(tree.ui.shown.empty());
            const auto& box = tree.ui.shown.back();
            EXPECT_EQ(box.kind, (unsigned)MESSAGE_ERROR);
            EXPECT_EQ(box.text, TEXT_VMX_TOO_LARGE);
            EXPECT_EQ(tree.Narrow(box.argument), huge);
        });
        EXPECT_EQ(tree.AllFiles(), before);
    }
}

}  // namespace
