// The files create child and copy node make are no more open than the files they come from:
// a private machine (or a .vmx that is a link to a private file) gives private new files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_vmx_state.h"

namespace {

PRIVATE_STATE_FOLDERS;

mode_t Mode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// The umask the expectations are written for, the test's own while it runs.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

enum Operation { CREATE_CHILD, COPY_NODE };

// Runs the operation on the root into the folder "new" (no names asked) and returns that
// folder; the new machine's .vmx is *vmx.
std::string MakeNewMachine(NodeTestTree& tree, Operation operation, std::string* vmx)
{
    const std::string folder = tree.Folder("new");
    EXPECT_EQ(RunCommand("mkdir " + ShellQuote(folder)), 0);
    tree.ui.folder = tree.Wide(folder);
    if (operation == CREATE_CHILD) {
        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
        EXPECT_EQ(tree.ui.root->children.size(), 1u);
        if (!tree.ui.root->children.empty())
            *vmx = NodeTestTree::Narrow(NodeVmxPath(*tree.ui.root->children[0]));
    } else {
        CVEKNode copy;
        EXPECT_EQ(tree.CopyRoot(copy), 0);
        *vmx = NodeTestTree::Narrow(NodeVmxPath(copy));
    }
    return folder;
}

const struct {
    const char* name;
    Operation operation;
} kOperations[] = {{"create child", CREATE_CHILD}, {"copy node", COPY_NODE}};

// One small disk: what mode a new .vmx gets does not depend on the disks.
VmFolderSpec OneSmallDiskSpec()
{
    VmFolderSpec spec;
    spec.disks = {ThreeDiskSpec().disks.front()};
    spec.diskMiB = 2;
    return spec;
}

// The new .vmx takes the mode of the file the source's .vmx names (a link followed): never a
// bit the source lacks, and a plain 0644 source still gives 0644.
TEST(NodeNewFileModes, NewVmxTakesTheSourceVmxMode)
{
    ScopedUmask mask(022);
    const struct {
        const char* name;
        mode_t bits;
        bool link;   // the root's .vmx a link to a file of that mode in another folder
    } cases[] = {
        {"private", 0600, false},
        {"a link to a private file", 0600, true},
        {"group readable", 0640, false},
        {"world readable", 0644, false},
    };
    for (const auto& operation : kOperations) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(operation.name) + ", " + c.name);
            NodeTestTree tree(OneSmallDiskSpec());
            tree.ui.option.renameVmxExtension = false;
            const std::string vmx = tree.Folder("root/vm.vmx");
            std::string file = vmx;
            if (c.link) {
                ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("received"))), 0);
                file = tree.Folder("received/private.vmx");
                ASSERT_EQ(rename(vmx.c_str(), file.c_str()), 0);
                ASSERT_EQ(symlink(file.c_str(), vmx.c_str()), 0);
            }
            ASSERT_EQ(chmod(file.c_str(), c.bits), 0);
            std::string newVmx;
            MakeNewMachine(tree, operation.operation, &newVmx);
            ASSERT_TRUE(PathExists(newVmx)) << newVmx;
            EXPECT_EQ(Mode(newVmx), c.bits) << newVmx;
            EXPECT_EQ(ReadFileText(newVmx).empty(), false);
        }
    }
}

// Every file of a private suspended machine is private, and so is every file made from them:
// the side files, the copied disks and the descriptors of new child disks.
TEST(NodeNewFileModes, PrivateMachineGivesPrivateFiles)
{
    ScopedUmask mask(022);
    for (const auto& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.suspended = true;
        NodeTestTree tree(spec);
        ASSERT_EQ(RunCommand("chmod 0600 " + ShellQuote(tree.Folder("root")) + "/*"), 0);
        std::string newVmx;
        const std::string folder = MakeNewMachine(tree, operation.operation, &newVmx);
        const auto files = NodeTestTree::FileNames(folder);
        EXPECT_GE(files.size(), 5u);
        for (const std::string& file : files)
            EXPECT_EQ(Mode(folder + "/" + file.substr(2)) & 077, 0u) << file;
    }
}

}  // namespace
