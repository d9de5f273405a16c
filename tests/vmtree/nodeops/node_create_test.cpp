// Create child through the scripted UI: new machines judged by qemu-img, refused
// destinations and names, same-second children, and failures that leave every file as it was.
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/full_volume.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/time_stamp.h"
#include "vmtree/vmx/snapshot_state.h"

namespace {

// One row per create scenario. `suspended` gives the parent state files and `emptyVmem` makes its
// memory file zero bytes long. `otherFolder` sends the child to a separate folder and expects the
// other-folder question. `renameVmx` turns on the option under which the parent's .vmx must end up
// as vm.vmx_VEK.
struct CreateCase {
    const char* name;
    bool suspended;
    bool emptyVmem;
    bool otherFolder;
    bool renameVmx;
};

// Reads the configuration area a snapshot state file carries and gives it as text, or "" when it
// cannot be read. Building the result through c_str() cuts it at the first NUL byte, so only the
// text before any terminator is searched.
std::string ReadConfig(const std::string& state)
{
    std::vector<u8> area;
    u64 offset = 0;
    if (!ReadSnapshotConfig(Utf8ToWide(state), area, &offset))
        return "";
    return std::string(area.begin(), area.end()).c_str();
}

TEST(NodeCreate, ChildDisksReadLikeTheirParents)
{
    // Four combinations of state files, memory file length, destination folder and .vmx rename. In
    // the two other-folder rows the only box shown is the other-folder question, and the child is
    // still made.
    const CreateCase cases[] = {
        {"same folder", false, false, false, false},
        {"other folder, .vmx renamed", false, false, true, true},
        {"suspended", true, false, false, false},
        {"suspended, empty memory file, other folder", true, true, true, false},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.suspended = c.suspended;
        spec.emptyVmem = c.emptyVmem;
        NodeTestTree tree(spec);
        if (c.otherFolder) {
            // The child folder must exist before the operation: ui.folder is the path the scripted
            // folder dialog hands back.
            ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("child"))), 0);
            tree.ui.folder = tree.Wide(tree.Folder("child"));
        }
        tree.ui.option.renameVmxExtension = c.renameVmx;
        // Snapshots taken before the create: file digests to compare afterwards, and the parent's
        // disk contents the child must read as.
        const auto before = tree.UserFiles();
        const auto contents = NodeTestTree::Contents(*tree.ui.root);

        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);

        // Besides the other-folder question, no box may appear: a text here means the create
        // stopped or warned.
        ASSERT_EQ(tree.ui.Texts(), c.otherFolder ? std::vector<int>{TEXT_OTHER_FOLDER}
                                                 : std::vector<int>{});
        ASSERT_EQ(tree.ui.root->children.size(), 1u);
        const CVEKNode& child = *tree.ui.root->children[0];
        EXPECT_EQ(child.hardDisks.size(), 3u);
        EXPECT_EQ(NodeTestTree::Contents(child), contents);
        // Each child disk is an overlay: qemu-img must report the parent disk at the same index as
        // its backing file.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(QemuBackingFile(NodeTestTree::DiskPath(child, i)),
                      NodeTestTree::DiskPath(*tree.ui.root, i));
        // Every file that was there keeps its bytes (the parent's .vmx may only be renamed).
        auto after = tree.UserFiles();
        // The parent's .vmx is the only file allowed to move. Under renameVmx its old key
        // "./root/vm.vmx" is looked up as "./root/vm.vmx_VEK" in the later snapshot, and every
        // other name must keep its digest unchanged.
        for (const auto& file : before) {
            std::string name = file.first;
            if (c.renameVmx && name == "./root/vm.vmx")
                name += "_VEK";
            EXPECT_EQ(after[name], file.second) << name;
        }
        // The in-memory node follows the rename, so the tree that is saved names the file as it
        // now is.
        EXPECT_EQ(tree.ui.root->vmxFile, c.renameVmx ? L"vm.vmx_VEK" : L"vm.vmx");
        EXPECT_TRUE(LeftoverTemporaries(tree.dir.Path()).empty());
        // Exactly one save, and the saved XML holds the root plus one nested child whose vmxFile
        // matches the in-memory child.
        EXPECT_EQ(tree.ui.saves, 1);
        EXPECT_EQ(tree.Tree("count(//VMwareNode)"), "2");
        EXPECT_EQ(tree.Tree("string(/vek/VMwareNode/VMwareNodeList/VMwareNode/vmxFile)"),
                  NodeTestTree::Narrow(child.vmxFile));
        if (c.suspended) {
            // Builds the child's state file stem from its folder, "vm-1", and its title without
            // the first four characters. This is the name the create gives the copied .vmss and
            // .vmem.
            std::string stem = NodeTestTree::Narrow(child.directory) + "/vm-1" +
                               NodeTestTree::Narrow(child.title.substr(4));
            std::string config = ReadConfig(stem + ".vmss");
            // The copied state file's configuration must name the child's first disk, not the
            // parent's, so resuming uses the overlay.
            EXPECT_NE(config.find(NodeTestTree::Narrow(child.hardDisks[0])), std::string::npos);
            // The memory file is copied at full length: 200000 bytes for the fixture's memory
            // file, or zero when the parent's file was empty.
            EXPECT_EQ(ReadFileText(stem + ".vmem").size(), c.emptyVmem ? 0u : 200000u);
        }
    }
}

// Names made in the same second as an earlier child's would be the same names: the second
// child takes the next second's stamp, and never the parent's names.
TEST(NodeCreate, ChildrenOfOneSecondGetTheirOwnNames)
{
    NodeTestTree tree(ThreeDiskSpec());
    // The clock is frozen, so both creates below run within one second and would otherwise produce
    // the same stamped names.
    tree.ui.clock = 1700000000;
    CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
    CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
    ASSERT_EQ(tree.ui.root->children.size(), 2u);
    const CVEKNode& first = *tree.ui.root->children[0];
    const CVEKNode& second = *tree.ui.root->children[1];
    // Child names are the parent's base name "vm", then "_VEK", then the stamp. The first child
    // takes second 1700000000 and the second child, seeing that name taken, moves on to
    // 1700000001.
    EXPECT_EQ(first.vmxFile, L"vm_VEK" + FormatTimeStamp(1700000000) + L".vmx");
    EXPECT_EQ(second.vmxFile, L"vm_VEK" + FormatTimeStamp(1700000001) + L".vmx");
    EXPECT_EQ(NodeTestTree::Contents(second), NodeTestTree::Contents(*tree.ui.root));
    // A grandchild made in the parent's own second does not take its parent's names either.
    tree.ui.clock = 1700000001;
    CreateChildNodeOperation(tree.ui, tree.ui.root->children[1].get(), false);
    ASSERT_EQ(tree.ui.root->children[1]->children.size(), 1u);
    EXPECT_EQ(tree.ui.root->children[1]->children[0]->vmxFile,
              L"vm_VEK" + FormatTimeStamp(1700000002) + L".vmx");
    // No box at all: bumping the stamp happens silently.
    EXPECT_TRUE(tree.ui.shown.empty());
}

// `typed` holds the names the scripted name dialog returns in turn: the .vmx, three disks, then
// the nvram. Each list stops at the offending name, because the operation must refuse there
// without asking for the rest.
struct RefusedCase {
    const char* name;
    std::vector<std::wstring> typed;   // .vmx, three disks, nvram
    std::string planted;               // a file made before the operation ("" none)
    int text;
};

TEST(NodeCreate, RefusedNamesWriteNothing)
{
    // The first group breaks the name rules: empty, a path separator, "." or "..", C0 controls,
    // DEL, a C1 control, and the noncharacter U+FFFE. The second group collides: with a parent
    // file, with another typed name, with the extent a split sparse d2.vmdk would add
    // (d2-s001.vmdk), with a dangling link, or with a .vmsd beside the new .vmx.
    const RefusedCase cases[] = {
        {"empty name", {L""}, "", TEXT_INVALID_NAME},
        {"slash", {L"a/b.vmx"}, "", TEXT_INVALID_NAME},
        {"dot", {L"c.vmx", L"."}, "", TEXT_INVALID_NAME},
        {"dot dot", {L"c.vmx", L"d1.vmdk", L".."}, "", TEXT_INVALID_NAME},
        {"control character", {L"c\x01.vmx"}, "", TEXT_INVALID_NAME},
        {"control character in a disk", {L"c.vmx", L"d\x1f.vmdk"}, "", TEXT_INVALID_NAME},
        {"tab", {L"c\t.vmx"}, "", TEXT_INVALID_NAME},
        {"line feed in a disk", {L"c.vmx", L"d1\n.vmdk"}, "", TEXT_INVALID_NAME},
        {"DEL in a disk", {L"c.vmx", L"d1.vmdk", L"d\x7f.vmdk"}, "", TEXT_INVALID_NAME},
        {"C1 control in the nvram", {L"c.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c\x85.nvram"},
         "", TEXT_INVALID_NAME},
        {"U+FFFE in the nvram", {L"c.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c\xFFFE.nvram"},
         "", TEXT_INVALID_NAME},
        {"the parent's disk", {L"c.vmx", L"disk1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c.nvram"}, "",
         TEXT_DESTINATION_TAKEN},
        {"the parent's .vmx", {L"vm.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c.nvram"}, "",
         TEXT_DESTINATION_TAKEN},
        {"one name twice", {L"c.vmx", L"d1.vmdk", L"d1.vmdk", L"d3.vmdk", L"c.nvram"}, "",
         TEXT_DESTINATION_TAKEN},
        {"disk named like the .vmx", {L"c.vmx", L"c.vmx", L"d2.vmdk", L"d3.vmdk", L"c.nvram"}, "",
         TEXT_DESTINATION_TAKEN},
        {"an extent name the library picks",
         {L"c.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c.nvram"}, "d2-s001.vmdk",
         TEXT_DESTINATION_TAKEN},
        {"a dangling link", {L"c.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c.nvram"},
         "c.nvram", TEXT_DESTINATION_TAKEN},
        {"a .vmsd beside the new .vmx",
         {L"c.vmx", L"d1.vmdk", L"d2.vmdk", L"d3.vmdk", L"c.nvram"}, "c.vmsd",
         TEXT_DESTINATION_TAKEN},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        NodeTestTree tree(ThreeDiskSpec());
        // The link points nowhere, so a check that follows links would see no file there; the
        // destination must still count as taken.
        if (c.planted == "c.nvram")
            ASSERT_EQ(RunCommand("ln -s /nonexistent/x " +
                                 ShellQuote(tree.Folder("root/c.nvram"))), 0);
        else if (!c.planted.empty())
            WriteFileText(tree.Folder("root/" + c.planted), "planted");
        tree.ui.names.assign(c.typed.begin(), c.typed.end());
        const auto before = tree.AllFiles();
        // Comparing every file, the tree file included, shows that a refused name writes nothing.
        // The zero save count confirms the tree was not saved.
        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), true);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{c.text});
        EXPECT_EQ(tree.AllFiles(), before);
        EXPECT_TRUE(tree.ui.root->children.empty());
        EXPECT_EQ(tree.ui.saves, 0);
    }
}

// Faults while writing: every new file is removed again and the parent's files keep their
// bytes; the tree is not changed.
TEST(NodeCreate, FailuresLeaveTheFolderAsItWas)
{
    struct FaultCase {
        const char* name;
        // The scripted UI answers "cancel" at this progress report of the memory file copy: 1
        // stops it at the first report, 2 lets one report pass.
        int cancelAtReport;   // during the memory file copy
        bool brokenDisk;      // the last parent disk loses its data after the plan
        int text;
    };
    const FaultCase cases[] = {
        {"memory copy cancelled at its first report", 1, false, TEXT_SIDE_FILES_FAILED},
        {"memory copy cancelled at its second report", 2, false, TEXT_SIDE_FILES_FAILED},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        VmFolderSpec spec = ThreeDiskSpec();
        spec.suspended = true;
        NodeTestTree tree(spec);
        tree.ui.cancelAtReport = c.cancelAtReport;
        const auto before = tree.AllFiles();
        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{c.text});
        // After a cancel, every new file has been removed and every old file keeps its digest, so
        // the two snapshots are equal.
        EXPECT_EQ(tree.AllFiles(), before);
        EXPECT_TRUE(tree.ui.root->children.empty());
    }
}

TEST(NodeCreate, FullVolumeLeavesNothingBehind)
{
    // A tiny tmpfs that can be filled quickly. Mounting needs root, so elsewhere the test is
    // skipped instead of failing.
    SmallVolume volume(1024);
    if (!volume.Mounted())
        GTEST_SKIP() << "needs root to mount a tmpfs";
    NodeTestTree tree(ThreeDiskSpec());
    tree.ui.folder = NodeTestTree::Wide(volume.Path());
    // The volume is filled before the snapshots, so any partial file the create leaves there would
    // change the volume's digests.
    ASSERT_TRUE(volume.Fill());
    const auto before = tree.AllFiles();
    const auto volumeBefore = FolderDigests(volume.Path());
    CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
    // Two boxes are expected. Only the second is pinned: writing the side files failed on the full
    // volume.
    ASSERT_EQ(tree.ui.Texts().size(), 2u);
    EXPECT_EQ(tree.ui.Texts()[1], TEXT_SIDE_FILES_FAILED);
    EXPECT_EQ(tree.AllFiles(), before);
    EXPECT_EQ(FolderDigests(volume.Path()), volumeBefore);
    EXPECT_TRUE(tree.ui.root->children.empty());
}

// A folder other than the node's is asked about with both named, the chosen one first and as
// the operation will use it; No writes nothing.
TEST(NodeCreate, OtherFolderQuestionNamesBothFolders)
{
    const struct {
        const char* name;
        // `folder` is relative to the tree's folder; nullptr asks for a folder on a different file
        // system.
        const char* folder;   // under the tree's folder
        const char* typed;    // appended to it in the folder dialog
    } cases[] = {
        {"beside the node's folder", "child", ""},
        {"inside it, typed with a trailing slash", "root/sub", "/"},
        {"on another file system", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NodeTestTree tree(ThreeDiskSpec());
        // A folder in memory (/dev/shm) where the tests' folders are on a disk.
        std::unique_ptr<TempDir> elsewhere;
        if (c.folder == nullptr) {
            struct stat shm;
            struct stat here;
            // The case is skipped when /dev/shm is missing or sits on the same device as the tree,
            // since it could not then test a second volume.
            if (stat("/dev/shm", &shm) != 0 || stat(tree.dir.Path().c_str(), &here) != 0 ||
                shm.st_dev == here.st_dev)
                continue;
            const char* tmpdir = getenv("TMPDIR");
            const std::string kept = tmpdir != nullptr ? tmpdir : "";
            // TempDir is pointed at /dev/shm through TMPDIR just while it is made. TMPDIR is then
            // restored, or unset if it was absent, so later temporaries land where they did
            // before.
            setenv("TMPDIR", "/dev/shm", 1);
            elsewhere.reset(new TempDir);
            if (tmpdir != nullptr)
                setenv("TMPDIR", kept.c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
        const std::string chosen =
            elsewhere ? elsewhere->File("child") : tree.Folder(c.folder);
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(chosen)), 0);
        // The typed path may carry a trailing slash. The box below must show it without the slash,
        // as the operation will use it.
        tree.ui.folder = tree.Wide(chosen + c.typed);
        // The scripted answer No declines the question, so nothing may be written.
        tree.ui.answers = {MESSAGE_RESULT_NO};
        const auto files = tree.AllFiles();
        CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
        ASSERT_EQ(tree.ui.Texts(),
                  std::vector<int>{elsewhere ? TEXT_OTHER_VOLUME : TEXT_OTHER_FOLDER});
        // The first box argument is the chosen folder and the second is the node's own folder.
        EXPECT_EQ(tree.ui.shown[0].argument, tree.Wide(chosen));
        EXPECT_EQ(tree.ui.shown[0].argument1, tree.Wide(tree.Folder("root")));
        EXPECT_EQ(tree.AllFiles(), files);
        EXPECT_TRUE(tree.ui.root->children.empty());
    }
}

}  // namespace

namespace {

// A lock folder beside a suspended parent's .vmx is not copied; no empty file takes its
// name beside the child's .vmx.
TEST(NodeCreate, LockFolderIsNotCopiedAsAFile)
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.suspended = true;
    NodeTestTree tree(spec);
    // A lock folder named after the parent's .vmx plus ".lck", as a running or suspended machine
    // may have beside it.
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("root/vm.vmx.lck"))), 0);
    CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
    ASSERT_EQ(tree.ui.root->children.size(), 1u);
    EXPECT_TRUE(tree.ui.shown.empty());
    const CVEKNode& child = *tree.ui.root->children[0];
    // Nothing named after the child's .vmx plus ".lck" may exist: the lock folder was neither
    // copied as a folder nor stood in for by an empty file.
    EXPECT_FALSE(PathExists(NodeTestTree::Narrow(child.directory + L"/" + child.vmxFile) +
                            ".lck"));
}

// The folder dialog takes a typed path: a folder that does not exist is named in its own
// box before anything is written, for a child and for a copy.
TEST(NodeCreate, FolderThatDoesNotExistIsRefusedFirst)
{
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy node" : "create child");
        NodeTestTree tree(ThreeDiskSpec());
        // A nested path under the tree that was never created.
        tree.ui.folder = tree.Wide(tree.Folder("not/there"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        const auto files = tree.AllFiles();
        if (copy) {
            EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), -1);
        } else {
            CreateChildNodeOperation(tree.ui, tree.ui.root.get(), false);
        }
        std::vector<int> expected;
        // A copy first asks about skipping unused data, and the scripted No answers it. Only then
        // is the missing folder found, still before any write.
        if (copy)
            expected.push_back(TEXT_ASK_SKIP_UNUSED);
        expected.push_back(TEXT_FOLDER_MISSING);
        EXPECT_EQ(tree.ui.Texts(), expected);
        // The missing-folder box names the folder exactly as the dialog returned it.
        EXPECT_EQ(tree.ui.shown.back().argument, tree.ui.folder);
        EXPECT_EQ(tree.AllFiles(), files);
        EXPECT_TRUE(tree.ui.root->children.empty());
    }
}

}  // namespace
