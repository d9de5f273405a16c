// Create child killed right before or right after each of its folder changes, then the next
// look at the tree: the chosen folder and the parent's folder are exactly as before (every
// file byte for byte, no name added) or hold exactly the names an uninterrupted run leaves,
// the tree naming the child and its disks reading as their parents' through qemu-img, and no
// record of the create is left in the state folder.
#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/nodeops/folder_change_kill.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// Long enough for one kill point under the sanitizers on a busy machine.
const unsigned kKillPointSeconds = 600;

struct KillCase {
    const char* name;
    bool suspended;     // a .vmss, .vmem and .vmsd copied too
    bool otherFolder;   // the child in a folder of its own
    bool renameVmx;     // the parent's .vmx renamed while it has children
};

const KillCase kCases[] = {
    {"same folder", false, false, false},
    {"suspended, other folder", true, true, false},
    {"suspended, parent's .vmx renamed", true, false, true},
};

std::vector<std::string> FileNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& file : FolderDigests(folder))
        names.push_back(file.first);
    return names;
}

class CreateKillMatrix {
public:
    explicit CreateKillMatrix(const KillCase& kill) : kill_(kill)
    {
        VmFolderSpec spec = ThreeDiskSpec();
        spec.disks.pop_back();   // a monolithic and a split sparse disk
        spec.suspended = kill.suspended;
        NodeTestTree tree(spec);
        tree.ui.option.renameVmxExtension = kill.renameVmx;
        option_ = tree.ui.option;
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("child"))), 0);
        EXPECT_TRUE(tree.ui.SaveData());
        CopyFolder(tree.dir.Path() + "/.", pristine_.Path());
        before_ = FolderDigests(pristine_.Path());
        parentContents_ = NodeTestTree::Contents(*tree.ui.root);

        const std::string clean = Copy("clean");
        LoadedTree done(clean + "/tree.vek", option_);
        CreateChild(done, clean);
        EXPECT_EQ(done.ui.root->children.size(), 1u);
        afterNames_ = FileNames(clean);
        EXPECT_NE(afterNames_, FileNames(pristine_.Path()));
    }

    int CountChanges()
    {
        const std::string folder = Copy("count");
        LoadedTree tree(folder + "/tree.vek", option_);
        return RunKilledAtFolderChange(0, false, [&] { CreateChild(tree, folder); });
    }

    void RunKilledAt(int k, bool after)
    {
        SCOPED_TRACE(std::string(kill_.name) + ", killed " + (after ? "after" : "before") +
                     " change " + std::to_string(k));
        const std::string folder = Copy((after ? "after-" : "before-") + std::to_string(k));
        {
            LoadedTree killed(folder + "/tree.vek", option_);
            EXPECT_EQ(RunKilledAtFolderChange(k, after, [&] { CreateChild(killed, folder); }),
                      -1)
                << "the kill came";
        }
        LoadedTree next(folder + "/tree.vek", option_);
        ASSERT_TRUE(next.ui.root);
        EXPECT_TRUE(LookAtTreeRecords(next.ui));
        const std::vector<int> texts = next.ui.Texts();
        EXPECT_EQ(TreeRecords(next.ui.dataFile), std::vector<std::string>())
            << "the look settles the create's record";
        if (next.ui.root->children.empty()) {
            EXPECT_EQ(FolderDigests(folder), before_) << "as before, exactly";
            EXPECT_TRUE(texts.empty() || texts == std::vector<int>{TEXT_CREATE_UNDONE});
        } else {
            ExpectChildMade(folder, *next.ui.root);
            EXPECT_TRUE(texts.empty());
        }
        RemoveFolderTree(folder);
    }

private:
    void CreateChild(LoadedTree& tree, const std::string& folder)
    {
        tree.ui.folder = NodeTestTree::Wide(folder + (kill_.otherFolder ? "/child" : "/root"));
        tree.ui.clock = 1700000000;
        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
    }

    // The tree names the child; the folders hold what an uninterrupted run leaves.
    void ExpectChildMade(const std::string& folder, const CVEKNode& root)
    {
        EXPECT_EQ(FileNames(folder), afterNames_) << "as after an uninterrupted run";
        ASSERT_EQ(root.children.size(), 1u);
        const CVEKNode& child = *root.children[0];
        EXPECT_EQ(NodeTestTree::Contents(child), parentContents_);
        for (size_t i = 0; i < child.hardDisks.size(); ++i)
            EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(child, i)),
                      NodeTestTree::DiskPath(root, i));
    }

    std::string Copy(const std::string& name)
    {
        return CopyFolder(pristine_.Path(), work_.File(name));
    }

    KillCase kill_;
    VMWARE_OPTION option_;
    TempDir pristine_;
    TempDir work_;
    std::map<std::string, std::string> before_;
    std::vector<std::string> afterNames_;
    std::vector<std::string> parentContents_;
};

TEST(NodeCreateKill, NextLookLeavesTheFolderAsBeforeOrAsAfter)
{
    for (const KillCase& kill : kCases) {
        SCOPED_TRACE(kill.name);
        CreateKillMatrix matrix(kill);
        const int changes = matrix.CountChanges();
        EXPECT_GT(changes, 2);
        RunForkedJobs(2 * changes, kKillPointSeconds,
                      [&](int index) { matrix.RunKilledAt(index / 2 + 1, index % 2 == 1); });
    }
}

}  // namespace
