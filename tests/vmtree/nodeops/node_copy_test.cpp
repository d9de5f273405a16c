// Copy node through the scripted UI: independent copies judged by qemu-img, SATA disks and
// machines without a hardware version, suspended machines, refused destinations and faults.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/full_volume.h"
#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

PRIVATE_STATE_FOLDERS;

struct CopyCase {
    const char* name;
    bool virtualHw;
    bool suspended;
    unsigned skipAnswer;   // MESSAGE_RESULT_YES: only sectors in use
    bool ofChild;          // copy a child (with its own data) instead of the root
};

TEST(NodeCopy, CopiesReadLikeTheirSourcesWithoutParents)
{
    const CopyCase cases[] = {
        {"every sector", true, false, MESSAGE_RESULT_NO, false},
        {"sectors in use, no virtualHW.version", false, false, MESSAGE_RESULT_YES, false},
        {"suspended, asked to skip", true, true, MESSAGE_RESULT_YES, false},
        {"a child read through its chain", true, false, MESSAGE_RESULT_NO, true},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.virtualHwVersion = c.virtualHw;
        spec.suspended = c.suspended;
        NodeTestTree tree(spec);
        CVEKNode* source = tree.ui.root.get();
        if (c.ofChild) {
            CreateChildNodeOperation(tree.ui, source, false);
            ASSERT_EQ(source->children.size(), 1u);
            source = source->children[0].get();
            for (size_t i = 0; i < 3; ++i)
                ASSERT_TRUE(QemuWritePattern(NodeTestTree::DiskPath(*source, i), 0x50 + int(i),
                                             3 << 20, 1 << 20));
        }
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        tree.ui.answers = {c.skipAnswer};
        tree.ui.shown.clear();
        const int saves = tree.ui.saves;
        const auto before = tree.UserFiles();
        const auto contents = NodeTestTree::Contents(*source);

        EXPECT_EQ(CopyNodeOperation(tree.ui, source, false), 0);

        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        CVEKNode copy = *source;
        copy.directory = tree.ui.folder;
        EXPECT_EQ(NodeTestTree::Contents(copy), contents);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(copy, i)), "");
        auto after = tree.UserFiles();
        for (const auto& file : before)
            EXPECT_EQ(after[file.first], file.second) << file.first;
        EXPECT_TRUE(PathExists(tree.Folder("copy/") + NodeTestTree::Narrow(source->vmxFile)));
        EXPECT_EQ(PathExists(tree.Folder("copy/vm-1.vmss")), c.suspended);
        EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
        EXPECT_EQ(tree.ui.saves, saves);
    }
}

TEST(NodeCopy, OwnFolderAsksEveryName)
{
    NodeTestTree tree(ThreeDiskSpec());
    tree.ui.answers = {MESSAGE_RESULT_NO, MESSAGE_RESULT_YES};
    tree.ui.names = {L"copy.vmx", L"c1.vmdk", L"c2.vmdk", L"c3.vmdk", L"copy.nvram"};
    const auto contents = NodeTestTree::Contents(*tree.ui.root);
    EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
    EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_COPY_SAME_FOLDER}));
    CVEKNode copy = *tree.ui.root;
    copy.hardDisks = {L"c1.vmdk", L"c2.vmdk", L"c3.vmdk"};
    EXPECT_EQ(NodeTestTree::Contents(copy), contents);
    EXPECT_EQ(ReadFileText(tree.Folder("root/copy.nvram")), "nvram bytes");
}

// The copy of a folder given by another spelling of the node's own folder is the same
// folder: its names are asked, and a kept name is refused before anything is written.
TEST(NodeCopy, OwnFolderByAnotherSpellingRefusesKeptNames)
{
    NodeTestTree tree(ThreeDiskSpec());
    ASSERT_EQ(RunCommand("ln -s root " + ShellQuote(tree.Folder("link"))), 0);
    for (const std::string& spelling : {std::string("/root/../root/"), std::string("/link")}) {
        SCOPED_TRACE(spelling);
        tree.ui.folder = NodeTestTree::Wide(tree.dir.Path() + spelling);
        tree.ui.answers = {MESSAGE_RESULT_NO, MESSAGE_RESULT_YES};
        tree.ui.names = {L"vm.vmx", L"disk1.vmdk", L"disk2.vmdk", L"disk3.vmdk", L"vm.nvram"};
        tree.ui.shown.clear();
        const auto before = tree.AllFiles();
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), -1);
        EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_COPY_SAME_FOLDER,
                                                     TEXT_DESTINATION_TAKEN}));
        EXPECT_EQ(tree.AllFiles(), before);
    }
}

// A cancelled copy shows nothing and leaves nothing (a part of a disk would open as a whole
// one); the source is untouched, and a new copy into that folder goes through.
TEST(NodeCopy, CancelLeavesNothing)
{
    for (int report : {1, 3, 40}) {
        SCOPED_TRACE(report);
        NodeTestTree tree(ThreeDiskSpec());
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.cancelAtReport = report;
        const auto before = FolderDigests(tree.Folder("root"));
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 1);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        EXPECT_EQ(FolderDigests(tree.Folder("root")), before);
        std::string listing;
        RunCommand("ls -A " + ShellQuote(tree.Folder("copy")), &listing);
        EXPECT_EQ(listing, "");
        tree.ui.cancelAtReport = 0;
        tree.ui.answers = {MESSAGE_RESULT_NO};
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
    }
}

// A copy killed at about 60% of its progress reports leaves files under temporary names
// only; the next copy into that folder replaces them and reads like its source.
TEST(NodeCopy, KilledCopyLeavesOnlyTemporaries)
{
    NodeTestTree tree(ThreeDiskSpec());
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("count")) + " " +
                         ShellQuote(tree.Folder("copy"))),
              0);
    tree.ui.folder = tree.Wide(tree.Folder("count"));
    tree.ui.answers = {MESSAGE_RESULT_NO};
    ASSERT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
    const int reports = tree.ui.reports;
    ASSERT_GT(reports, 4);
    tree.ui.folder = tree.Wide(tree.Folder("copy"));
    pid_t child = fork();
    if (child == 0) {
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.reports = 0;
        tree.ui.killAtReport = reports * 6 / 10;
        CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const auto& file : FolderDigests(tree.Folder("copy")))
        EXPECT_NE(file.first.find("_VEK_TEMP/"), std::string::npos) << file.first;
    CVEKNode copy;
    EXPECT_EQ(tree.CopyRoot(copy), 0);
    EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
    EXPECT_EQ(NodeTestTree::Contents(copy), NodeTestTree::Contents(*tree.ui.root));
    EXPECT_TRUE(LeftoverTemporaries(tree.Folder("copy")).empty());
    std::string stages;
    RunCommand("ls -A " + ShellQuote(tree.Folder("copy")) + " | grep _VEK_TEMP", &stages);
    EXPECT_EQ(stages, "");
    EXPECT_EQ(RecordsInto(tree.Folder("copy")), 0);
}

// The copy's descriptors name the adapter of the slot the .vmx puts each disk on: lsilogic
// on a SCSI controller with a virtualDev line, buslogic on one without, ide on IDE; a SATA
// disk keeps its source's.
TEST(NodeCopy, DescriptorsNameTheirControllersAdapter)
{
    VmFolderSpec spec;
    spec.disks = {{"s0.vmdk", "monolithicSparse", "scsi0:0", 0x21},
                  {"s1.vmdk", "twoGbMaxExtentSparse", "scsi1:0", 0x22},
                  {"t0.vmdk", "monolithicSparse", "sata0:0", 0x23},
                  {"i0.vmdk", "monolithicSparse", "ide0:0", 0x24}};
    NodeTestTree tree(spec);
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
    tree.ui.folder = tree.Wide(tree.Folder("copy"));
    tree.ui.answers = {MESSAGE_RESULT_NO};
    ASSERT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
    const struct {
        const char* disk;
        const char* adapter;
    } expected[] = {{"s0.vmdk", "lsilogic"}, {"s1.vmdk", "buslogic"}, {"t0.vmdk", "ide"},
                    {"i0.vmdk", "ide"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.disk);
        std::string line;
        RunCommand("grep -a -o 'ddb.adapterType = \"[a-z]*\"' " +
                       ShellQuote(tree.Folder(std::string("copy/") + e.disk)),
                   &line);
        EXPECT_EQ(line, std::string("ddb.adapterType = \"") + e.adapter + "\"\n");
    }
}

}  // namespace

namespace {

// A copy onto a full volume fails with error 80 and removes what it wrote; the source and
// the volume keep every byte.
TEST(NodeCopy, FullVolumeLeavesNothingBehind)
{
    SmallVolume volume(2048);
    if (!volume.Mounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    NodeTestTree tree(ThreeDiskSpec());
    tree.ui.folder = NodeTestTree::Wide(volume.Path());
    tree.ui.answers = {MESSAGE_RESULT_NO};
    tree.ui.option.renameNvram = false;
    WriteFileText(volume.File("filler"), std::string(1500 * 1024, 'f'));
    const auto before = tree.AllFiles();
    const auto volumeBefore = FolderDigests(volume.Path());
    EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), -1);
    EXPECT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_WRITE_FAILED}));
    EXPECT_EQ(tree.AllFiles(), before);
    EXPECT_EQ(FolderDigests(volume.Path()), volumeBefore);
}

}  // namespace
