// Every node operation's calls checked against what a power loss can take back: a file's
// data is on the disk once it was synced, a folder's change once the folder was. A file takes
// a name only with its data on the disk; the tree data file is saved only when every file it
// names, and every folder entry on the way to it, is; the record of the change (in the state
// folder, followed with the tree) is on the disk before anything relies on it once it is
// written again, and everything changed under it before it goes; a finished copy is on the
// disk. Each order broken is printed with its step, call and path.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/durability_calls.h"
#include "tests/support/durability_trace.h"
#include "disklib/base/file.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/support/wide_path.h"

// node_tree_builder.h's seam, unused here: every rename goes through.
int g_renameFailAt = 0;
int g_renameCount = 0;

namespace {

typedef std::function<void(ScriptedNodeUi&, CVEKNode* target)> OPERATION;

struct SyncCase {
    const char* name;
    bool renameVmx;    // option.renameVmxExtension
    bool noHardLinks;  // every link fails as on a file system without them
};

const SyncCase kOptionCases[] = {
    {"names kept", false, false},
    {".vmx renamed while a parent", true, false},
    {".vmx renamed, no hard links", true, true},
};

void AddFiles(const CVEKNode& node, std::vector<std::string>& files)
{
    files.push_back(NodeTestTree::Narrow(NodeVmxPath(node)));
    for (const std::wstring& file : NodeFilesToRemove(node, nullptr))
        files.push_back(NodeTestTree::Narrow(file));
    std::vector<std::wstring> disks;
    std::wstring path;
    for (const std::wstring& entry : node.hardDisks) {
        if (!ResolvePath(entry, node.directory, path))
            continue;
        // A disk whose descriptor cannot be read now still names its own file.
        disks.push_back(path);
        AddDiskFiles(path, disks);
    }
    for (const std::wstring& disk : disks)
        files.push_back(NodeTestTree::Narrow(disk));
    for (const auto& child : node.children)
        AddFiles(*child, files);
}

// Every file the tree names, once: each node's .vmx and the files that go with it, every
// disk's descriptor and extents.
std::vector<std::string> TreeNamedFiles(const CVEKNode& root)
{
    std::vector<std::string> files;
    AddFiles(root, files);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// Every file below folder, full paths.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& file : FolderDigests(folder))
        files.push_back(folder + "/" + file.first);
    return files;
}


// The path of the first record a change of the tree at dataFile writes while it has none:
// one made and removed again takes the same name.
std::string FirstRecordPath(const std::wstring& dataFile)
{
    CHANGE_RECORD_TEXT marker;
    std::wstring path;
    std::wstring folder;
    std::string problem;
    EXPECT_TRUE(CreateChangeRecord(dataFile, &marker, &path, &folder, &problem)) << problem;
    EXPECT_TRUE(RemoveChangeRecord(path));
    return NodeTestTree::Narrow(path);
}

// A tree of root (a monolithic and a split sparse disk) and children made by create child:
// root -> A, and with grandchildren root -> A -> (B, C). Its data file saved.
struct SyncTree {
    NodeTestTree tree;
    CVEKNode* a = nullptr;
    SyncTree(const SyncCase& c, bool withA, bool grandchildren) : tree(MonolithicAndSplitDisks())
    {
        tree.ui.option.renameVmxExtension = c.renameVmx;
        if (withA)
            a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        if (grandchildren) {
            AddChildNode(tree, a, 0x42);
            AddChildNode(tree, a, 0x43);
        }
        EXPECT_TRUE(tree.ui.SaveData());
        tree.ui.shown.clear();
    }

    // Runs operation on target with the calls followed; the orders it broke, printed.
    std::vector<std::string> Follow(const std::string& label, const OPERATION& operation,
                                    CVEKNode* target, bool noHardLinks)
    {
        char* real = realpath(tree.dir.Path().c_str(), nullptr);
        EXPECT_EQ(std::string(real != nullptr ? real : ""), tree.dir.Path())
            << "paths as the system gives them back";
        free(real);
        // The state folder that keeps the record of the change is followed with the tree: it
        // is made inside the followed folder for the operation.
        const ScopedStateHome state(tree.dir.File("state"));
        DURABILITY_SETUP setup;
        setup.folder = tree.dir.Path();
        setup.treeFile = NodeTestTree::Narrow(tree.ui.dataFile);
        setup.marker = FirstRecordPath(tree.ui.dataFile);
        setup.namedFiles = [this] { return TreeNamedFiles(*tree.ui.root); };
        setup.failLinks = noHardLinks;
        DurabilityTraceStart(setup);
        operation(tree.ui, target);
        if (!copyFolder.empty())
            DurabilityTraceExpectOnDisk(FilesBelow(copyFolder), "copy");
        std::vector<std::string> violations = DurabilityTraceStop();
        EXPECT_EQ(TreeRecords(tree.ui.dataFile), std::vector<std::string>())
            << "the record goes with the change done";
        std::printf("%s: %zu orders a power loss breaks\n", label.c_str(), violations.size());
        for (const std::string& violation : violations)
            std::printf("  %s\n", violation.c_str());
        return violations;
    }

    std::string copyFolder;   // a copy's destination, checked once the copy is done
};

std::string Label(const char* operation, const SyncCase& c)
{
    return std::string(operation) + ", " + c.name;
}

// Runs operation over a tree of every option case; no order may be broken.
void ExpectOrdered(const char* name, const OPERATION& operation, bool withA, bool grandchildren,
                   bool ofA)
{
    for (const SyncCase& c : kOptionCases) {
        SCOPED_TRACE(c.name);
        SyncTree sync(c, withA, grandchildren);
        CVEKNode* target = ofA ? sync.a : sync.tree.ui.root.get();
        EXPECT_EQ(sync.Follow(Label(name, c), operation, target, c.noHardLinks),
                  std::vector<std::string>());
    }
}

// The trace itself: each rule caught on the smallest order that breaks it, and nothing
// reported once the syncs are there.
TEST(NodeSyncOrder, TraceCatchesEachBrokenOrder)
{
    const struct {
        const char* name;
        bool synced;
        const char* rule;   // the rule the order breaks without its sync
    } cases[] = {
        {"new file renamed", false, "data"},
        {"new file renamed", true, "data"},
        {"tree saved naming a new file", false, "tree"},
        {"tree saved naming a new file", true, "tree"},
        {"record removed after an unlink", false, "removal"},
        {"record removed after an unlink", true, "removal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.synced ? ", synced" : ""));
        TempDir dir;
        const std::string file = dir.File("file");
        const std::string tree = dir.File("tree.vek");
        const std::string marker = dir.File("record.change");
        DURABILITY_SETUP setup;
        setup.folder = dir.Path();
        setup.treeFile = tree;
        setup.marker = marker;
        setup.namedFiles = [&] { return std::vector<std::string>{file}; };
        WriteFileText(marker + "_VEK_TEMP", "record");
        WriteFileText(tree + "_VEK_TEMP", "tree");
        DurabilityTraceStart(setup);
        const std::string rule = c.rule;
        const auto syncIf = [&](bool sync, const std::string& path) {
            EXPECT_TRUE(!sync || FileSyncPath(path.c_str()));
        };
        FILE* out = nullptr;
        ASSERT_TRUE(FileCreate((file + "_VEK_TEMP").c_str(), &out));
        EXPECT_TRUE(FileWriteAt(out, 0, 4, "data"));
        EXPECT_TRUE(FileClose(out));
        if (rule == "removal") {
            EXPECT_TRUE(FileSyncPath((marker + "_VEK_TEMP").c_str()));
            EXPECT_TRUE(FileRename((marker + "_VEK_TEMP").c_str(), marker.c_str()));
            EXPECT_TRUE(FileSyncPath(dir.Path().c_str()));
            EXPECT_TRUE(FileRemove((file + "_VEK_TEMP").c_str()));
            syncIf(c.synced, dir.Path());
            EXPECT_TRUE(FileRemove(marker.c_str()));
        } else {
            // The tree's case breaks only the order of the folder entry.
            syncIf(c.synced || rule == "tree", file + "_VEK_TEMP");
            EXPECT_TRUE(FileRename((file + "_VEK_TEMP").c_str(), file.c_str()));
            if (rule == "tree") {
                syncIf(c.synced, dir.Path());
                EXPECT_TRUE(FileSyncPath((tree + "_VEK_TEMP").c_str()));
                EXPECT_TRUE(FileRename((tree + "_VEK_TEMP").c_str(), tree.c_str()));
            }
        }
        const std::vector<std::string> violations = DurabilityTraceStop();
        if (c.synced) {
            EXPECT_EQ(violations, std::vector<std::string>());
        } else {
            ASSERT_EQ(violations.size(), 1u);
            EXPECT_NE(violations[0].find(": " + rule + ": "), std::string::npos) << violations[0];
        }
    }
}

TEST(NodeSyncOrder, CreateChildInItsParentsFolder)
{
    ExpectOrdered("create child", [](ScriptedNodeUi& ui, CVEKNode* parent) {
        CreateChildNodeOperation(ui, parent, false);
        EXPECT_EQ(parent->children.size(), 1u);
    }, false, false, false);
}

TEST(NodeSyncOrder, CreateChildInANewFolder)
{
    for (const SyncCase& c : kOptionCases) {
        SCOPED_TRACE(c.name);
        SyncTree sync(c, true, false);
        const std::string folder = sync.tree.Folder("child");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(folder)), 0);
        sync.tree.ui.folder = NodeTestTree::Wide(folder);
        auto create = [](ScriptedNodeUi& ui, CVEKNode* parent) {
            CreateChildNodeOperation(ui, parent, false);
            EXPECT_EQ(parent->children.size(), 2u);
        };
        EXPECT_EQ(sync.Follow(Label("create child in a new folder", c), create,
                              sync.tree.ui.root.get(), c.noHardLinks),
                  std::vector<std::string>());
    }
}

TEST(NodeSyncOrder, CopyNode)
{
    const struct {
        const char* name;
        unsigned skipAnswer;
        bool noHardLinks;
    } cases[] = {
        {"every sector", MESSAGE_RESULT_NO, false},
        {"sectors in use", MESSAGE_RESULT_YES, false},
        {"every sector, no hard links", MESSAGE_RESULT_NO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncTree sync(kOptionCases[0], true, false);
        sync.copyFolder = sync.tree.Folder("copy");
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(sync.copyFolder)), 0);
        sync.tree.ui.folder = NodeTestTree::Wide(sync.copyFolder);
        sync.tree.ui.answers = {c.skipAnswer};
        auto copy = [](ScriptedNodeUi& ui, CVEKNode* node) {
            EXPECT_EQ(CopyNodeOperation(ui, node, false), 0);
        };
        EXPECT_EQ(sync.Follow(std::string("copy node, ") + c.name, copy, sync.a, c.noHardLinks),
                  std::vector<std::string>());
    }
}

// Root -> A -> (B, C): A merged into the root's monolithic and split disks.
TEST(NodeSyncOrder, MergeIntoParent)
{
    ExpectOrdered("merge into parent", MergeIntoParentOperation, true, true, true);
}

// Root -> A: the leaf A merged into the root (whose .vmx gets its name back when renamed).
TEST(NodeSyncOrder, MergeLeafIntoParent)
{
    ExpectOrdered("merge leaf into parent", MergeIntoParentOperation, true, false, true);
}

TEST(NodeSyncOrder, DeleteLeaf)
{
    ExpectOrdered("delete leaf", DeleteLeafNodeOperation, true, false, true);
}

// Root -> A -> (B, C): A deleted, B and C take its grains.
TEST(NodeSyncOrder, DeleteInnerNode)
{
    ExpectOrdered("delete inner node", DeleteInnerNodeOperation, true, true, true);
}

// Root -> A: the root deleted, A made independent.
TEST(NodeSyncOrder, DeleteRoot)
{
    ExpectOrdered("delete root", [](ScriptedNodeUi& ui, CVEKNode*) { DeleteRootNodeOperation(ui); },
                  true, false, false);
}

}  // namespace
