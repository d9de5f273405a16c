// Node operations on a machine folder where a FIFO or a link to a device stands under the
// name of a .vmx, a disk or a side file: each operation stops at once, under a watchdog, with
// a box naming the file where it can, and leaves every file as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/watchdog.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "tests/vmtree/nodeops/refused_operations.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/nodeops/node_vmx_state.h"

namespace {

const unsigned WATCHDOG_SECONDS = 20;

struct PlantCase {
    const char* name;
    OPERATION operation;
    bool suspended;
    // The file of the operated node's folder replaced: by a FIFO, or (device) by a link to
    // /dev/zero. "%vmx" and "%disk1" stand for the node's .vmx and first disk.
    std::string file;
    bool device;
    // The error box shown; TEXT_NOT_REGULAR_FILE names the file. A device behind an extent
    // is met only where the disk library opens it, which reports no file name.
    int text;
};

std::string NodeFile(const CVEKNode& node, const std::string& file)
{
    if (file == "%vmx")
        return NodeTestTree::Narrow(NodeVmxPath(node));
    if (file == "%disk1")
        return NodeTestTree::DiskPath(node, 0);
    return NodeTestTree::Narrow(node.directory) + "/" + file;
}

void Plant(const std::string& path, bool device)
{
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
    if (device)
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    else
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

TEST(NodeNotRegularFile, OperationsStopWithoutWaitingOrWriting)
{
    const PlantCase cases[] = {
        {"copy: nvram is a FIFO", COPY_NODE, false, "vm.nvram", false, TEXT_NOT_REGULAR_FILE},
        {"copy: state file is a FIFO", COPY_NODE, true, "vm-1.vmss", false,
         TEXT_NOT_REGULAR_FILE},
        {"copy: memory file is a FIFO", COPY_NODE, true, "vm-1.vmem", false,
         TEXT_NOT_REGULAR_FILE},
        {"copy: .vmx is a FIFO", COPY_NODE, false, "%vmx", false, TEXT_NOT_REGULAR_FILE},
        {"copy: disk descriptor is a FIFO", COPY_NODE, false, "%disk1", false,
         TEXT_NOT_REGULAR_FILE},
        {"copy: extent is /dev/zero", COPY_NODE, false, "disk2-s001.vmdk", true, TEXT_WRITE_FAILED},
        {"create: nvram is a FIFO", CREATE_CHILD, false, "vm.nvram", false,
         TEXT_NOT_REGULAR_FILE},
        {"create: state file is a FIFO", CREATE_CHILD, true, "vm-1.vmss", false,
         TEXT_NOT_REGULAR_FILE},
        {"create: memory file is a FIFO", CREATE_CHILD, true, "vm-1.vmem", false,
         TEXT_NOT_REGULAR_FILE},
        {"create: .vmx is a FIFO", CREATE_CHILD, false, "%vmx", false, TEXT_NOT_REGULAR_FILE},
        {"create: disk descriptor is a FIFO", CREATE_CHILD, false, "%disk1", false,
         TEXT_NOT_REGULAR_FILE},
        {"create: extent is /dev/zero", CREATE_CHILD, false, "disk2-s001.vmdk", true, TEXT_WRITE_FAILED},
        {"merge: child's disk descriptor is a FIFO", MERGE_CHILD, false, "%disk1", false,
         TEXT_NOT_REGULAR_FILE},
        {"merge: child's .vmx is a FIFO", MERGE_CHILD, false, "%vmx", false,
         TEXT_NOT_REGULAR_FILE},
        {"merge: parent's extent is /dev/zero", MERGE_CHILD, false, "../root/disk2-s001.vmdk",
         true, TEXT_DISK_OPERATION_FAILED},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.suspended = c.suspended;
        if (c.operation == MERGE_CHILD)
            spec.disks.pop_back();   // a stream-optimized parent takes no merge
        NodeTestTree tree(spec);
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("new"))), 0);
        CVEKNode* node = tree.ui.root.get();
        if (c.operation == MERGE_CHILD) {
            tree.ui.folder = tree.Wide(tree.Folder("new"));
            node = AddChildNode(tree, node, 0x41);
            ASSERT_NE(node, nullptr);
            tree.ui.shown.clear();
        }
        const std::string planted = NodeFile(*node, c.file);
        Plant(planted, c.device);
        tree.ui.folder = tree.Wide(tree.Folder("new"));
        const auto before = tree.AllFiles();
        ExpectFinishesWithin(WATCHDOG_SECONDS, [&] {
            RunRefusedOperation(tree, c.operation, node);
            ASSERT_FALSE(tree.ui.shown.empty());
            const auto& box = tree.ui.shown.back();
            EXPECT_EQ(box.kind, (unsigned)MESSAGE_ERROR);
            EXPECT_EQ(box.text, c.text);
            if (c.text == TEXT_NOT_REGULAR_FILE) {
                EXPECT_EQ(tree.Narrow(box.argument), planted);
            }
            EXPECT_EQ(tree.AllFiles(), before);
            if (c.operation != MERGE_CHILD) {
                std::string listing;
                RunCommand("ls -A " + ShellQuote(tree.Folder("new")), &listing);
                EXPECT_EQ(listing, "");
            }
        });
        struct stat info;
        ASSERT_EQ(lstat(planted.c_str(), &info), 0);
        EXPECT_TRUE(c.device ? S_ISLNK(info.st_mode) : S_ISFIFO(info.st_mode));
    }
}

}  // namespace
