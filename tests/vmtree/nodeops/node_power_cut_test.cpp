// Node operations cut by a power loss at every step that changes a folder. The tree is put
// on a small ext4 volume of its own (a loop device, so root only) and synced; a child process
// runs the operation and is killed right before or right after its k-th rename, link or
// unlink, for every k, its unsynced writes still only in the cache; then the volume is shut
// down without flushing and mounted again, as a restart after a power cut finds it. Then:
// the tree data file reads as the tree before or after; every .vmx it names holds the text
// before or after; every disk it names passes qemu-img check and reads as before or after;
// a copy whose .vmx is there reads as its source. The next look finishes what was cut short,
// after which the tree, its disks and its folder are exactly as before or exactly as after
// an uninterrupted run, and no record of the change is left. The state folder that keeps the
// records is on the same volume, cut with it.
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/support/power_cut_volume.h"
#include "tests/support/raw_digest_cache.h"
#include "tests/support/sanitizer.h"
#include "tests/vmtree/nodeops/folder_change_kill.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_vmx_state.h"

namespace {

const bool kSanitized = kAddressSanitizer;

typedef std::map<std::wstring, std::vector<std::string>> CONTENTS;
typedef std::map<std::wstring, std::string> VMX_TEXTS;
typedef std::function<void(INodeOperationUi&, CVEKNode* node)> OPERATION;

// Long enough for one cut under the sanitizers on a busy machine.
const unsigned kCutSeconds = 600;
// Room for the trees below with their disks, copies and temporaries.
const unsigned kVolumeMiB = 32;

std::string FolderOf(const std::wstring& dataFile)
{
    const std::string path = NodeTestTree::Narrow(dataFile);
    return path.substr(0, path.rfind('/'));
}

void CreateChildOfNode(INodeOperationUi& ui, CVEKNode* node)
{
    auto& scripted = static_cast<ScriptedNodeUi&>(ui);
    scripted.folder = node->directory;
    scripted.clock = 1700000900;
    CreateChildNodeOperation(ui, node, false);
}

// The node copied into the folder "copy" beside the tree data file; answer: whether only the
// sectors in use are copied.
OPERATION CopyNodeInto(unsigned answer)
{
    return [answer](INodeOperationUi& ui, CVEKNode* node) {
        auto& scripted = static_cast<ScriptedNodeUi&>(ui);
        scripted.folder = NodeTestTree::Wide(FolderOf(scripted.dataFile) + "/copy");
        scripted.answers = {answer};
        CopyNodeOperation(ui, node, false);
    };
}

struct Scenario {
    const char* name;
    int depth;            // 0: the root alone; 1: root -> A; 2: root -> A -> (B, C)
    bool onRoot;          // the operation's node: the root, else A
    bool renameVmx;       // parents' .vmx files renamed while they have children
    bool copies;          // a copy out of the tree: the tree stays as it is
    // After the next look the folder holds exactly the files before or after.
    bool exactFolder;
    OPERATION operation;
};

std::ostream& operator<<(std::ostream& out, const Scenario& scenario)
{
    return out << scenario.name;
}

std::string Describe(bool after, int k)
{
    if (k == 0)
        return "power cut after the operation returned";
    return std::string("power cut ") + (after ? "after" : "before") + " folder change " +
           std::to_string(k);
}

// Each node's .vmx text by title.
void CollectVmxTexts(const CVEKNode& node, VMX_TEXTS& texts)
{
    texts[node.title] = ReadFileText(NodeTestTree::Narrow(NodeVmxPath(node)));
    for (const auto& child : node.children)
        CollectVmxTexts(*child, texts);
}

std::set<std::string> FileNames(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& file : FolderDigests(folder))
        names.insert(file.first);
    return names;
}

std::string NamesMissingFrom(const std::set<std::string>& names, const std::set<std::string>& in)
{
    std::string list;
    for (const auto& name : names)
        if (!in.count(name))
            list += " " + name;
    return list;
}

// What qemu-img check says of a disk that fails it; "" when it passes.
std::string DiskCheckFailure(const std::string& disk)
{
    std::string output;
    if (RunCommand("qemu-img check -f vmdk " + ShellQuote(disk) + " 2>&1", &output) == 0)
        return "";
    return output.substr(0, 300);
}

off_t FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A disk as qemu-img judges it: failure says why qemu-img check refuses it, else digest is
// its raw contents' digest.
struct DiskJudgement {
    std::string failure;
    std::string digest;
};

DiskJudgement JudgeDisk(const std::string& disk)
{
    DiskJudgement judged{DiskCheckFailure(disk), ""};
    if (judged.failure.empty())
        judged.digest = RawDigest(disk);
    return judged;
}

// Judgements shared by the workers of one scenario through files, by the state of the files
// the disk reads: most cuts leave each disk as one of a few states, and qemu-img is what
// takes a cut's time.
class JudgementCache {
public:
    explicit JudgementCache(const std::string& folder) : folder_(folder) {}

    DiskJudgement Judge(const std::string& disk)
    {
        const std::string entry = folder_ + "/" + DiskFilesKey(disk);
        if (PathExists(entry)) {
            const std::string text = ReadFileText(entry);
            const size_t split = text.find('\n');
            return DiskJudgement{text.substr(split + 1), text.substr(0, split)};
        }
        const DiskJudgement judged = JudgeDisk(disk);
        const std::string temporary = entry + "." + std::to_string(getpid());
        WriteFileText(temporary, judged.digest + "\n" + judged.failure);
        std::rename(temporary.c_str(), entry.c_str());
        return judged;
    }

private:
    std::string folder_;
};

// One scenario's pristine tree, and the tree, .vmx files and folder before and after an
// uninterrupted run.
class PowerCutMatrix {
public:
    explicit PowerCutMatrix(const Scenario& scenario)
        : scenario_(scenario), image_(work_.File("volume.img")), judged_(work_.File("judged"))
    {
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(work_.File("judged"))), 0);
        option_.renameVmxExtension = scenario.renameVmx;
        NodeTestTree tree(MonolithicAndSplitDisks());
        tree.ui.option = option_;
        if (scenario.depth >= 1) {
            CVEKNode* a = AddChildNode(tree, tree.ui.root.get(), 0x41);
            if (scenario.depth >= 2) {
                AddChildNode(tree, a, 0x42);
                AddChildNode(tree, a, 0x43);
            }
        }
        target_ = scenario.onRoot ? tree.ui.root->title : tree.ui.root->children[0]->title;
        EXPECT_TRUE(tree.ui.SaveData());
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("copy"))), 0);
        CopyFolder(tree.dir.Path() + "/.", pristine_.Path());
        before_ = TreeContents(*tree.ui.root);
        CollectVmxTexts(*tree.ui.root, beforeVmx_);
        beforeTitles_ = TitlesInMemory(*tree.ui.root);
        beforeFiles_ = FileNames(pristine_.Path());
        SaveVolumeImage();

        const std::string clean = Copy("clean");
        LoadedTree done(clean + "/tree.vek", option_);
        scenario_.operation(done.ui, done.Find(target_));
        after_ = TreeContents(*done.ui.root);
        CollectVmxTexts(*done.ui.root, afterVmx_);
        afterTitles_ = TitlesInMemory(*done.ui.root);
        afterFiles_ = FileNames(clean);
        EXPECT_EQ(afterTitles_ == beforeTitles_, scenario.copies);
    }

    // Changes the uninterrupted operation makes to folders.
    int CountChanges()
    {
        return RunKilledAt(Copy("count") + "/tree.vek", 0, false);
    }

    // The power cut right before or right after the k-th change of a folder, or (k = 0) once
    // the operation has returned, before anything else synced the volume.
    void RunCutAt(int k, bool after)
    {
        SCOPED_TRACE(std::string(scenario_.name) + ", " + Describe(after, k));
        PowerCutVolume volume(image_);
        ASSERT_TRUE(volume.Mounted()) << volume.Error();
        const std::string folder = volume.File("tree");
        const std::string dataFile = folder + "/tree.vek";
        // The records of the change live in the state folder, which the same power cut hits:
        // here on the volume, so that a record not yet on the disk is lost with the tree's.
        // Each cut runs in a worker of its own.
        setenv("XDG_STATE_HOME", volume.File("state").c_str(), 1);
        if (k == 0)
            EXPECT_GE(RunKilledAt(dataFile, 0, false), 0) << "the operation returned";
        else
            EXPECT_EQ(RunKilledAt(dataFile, k, after), -1) << "the kill came";
        ASSERT_TRUE(volume.CutPower()) << volume.Error();
        ExpectTreeWhole(dataFile, "after the cut", false);
        if (scenario_.copies)
            ExpectCopyWholeIfThere(folder + "/copy");
        {
            LoadedTree next(dataFile, option_);
            EXPECT_TRUE(LookAtTreeRecords(next.ui)) << "the next look";
        }
        EXPECT_EQ(TreeRecords(NodeTestTree::Wide(dataFile)), std::vector<std::string>())
            << "the next look leaves a record of the change";
        const std::string titles = ExpectTreeWhole(dataFile, "after the next look", true);
        if (scenario_.exactFolder && (titles == beforeTitles_ || titles == afterTitles_)) {
            const bool done = titles == afterTitles_;
            const std::set<std::string>& expected = done ? afterFiles_ : beforeFiles_;
            const std::set<std::string> now = FileNames(folder);
            EXPECT_EQ(now, expected)
                << "after the next look the tree is as " << (done ? "after" : "before")
                << " but its folder differs; left over:" << NamesMissingFrom(now, expected)
                << "; missing:" << NamesMissingFrom(expected, now);
        }
    }

private:
    // The image of a volume holding the pristine tree, synced: each cut starts from a copy.
    void SaveVolumeImage()
    {
        PowerCutVolume volume(kVolumeMiB);
        ASSERT_TRUE(volume.Mounted()) << volume.Error();
        CopyFolder(pristine_.Path(), volume.File("tree"));
        ASSERT_TRUE(volume.SaveImage(image_)) << volume.Error();
    }

    std::string Copy(const std::string& name)
    {
        return CopyFolder(pristine_.Path(), work_.File(name));
    }

    // The operation run on the tree in a child killed at the k-th change of a folder (0:
    // never); the changes it made when it finished, -1 when it was killed.
    int RunKilledAt(const std::string& dataFile, int k, bool after)
    {
        LoadedTree tree(dataFile, option_);
        return RunKilledAtFolderChange(
            k, after, [&] { scenario_.operation(tree.ui, tree.Find(target_)); });
    }

    // The tree data file names the tree before or after, every .vmx it names holds the text
    // before or after, every disk it names passes qemu-img check and reads as before or after
    // (when settled, all of them as the same one of the two; else a split disk of a node with
    // children is not read, as its extents are replaced one by one). The tree's titles.
    std::string ExpectTreeWhole(const std::string& dataFile, const std::string& stage, bool settled)
    {
        LoadedTree tree(dataFile, option_);
        if (!tree.ui.root) {
            ADD_FAILURE() << stage << ": the tree data file does not load";
            return "";
        }
        const std::string titles = TitlesInMemory(*tree.ui.root);
        const bool before = titles == beforeTitles_;
        EXPECT_TRUE(before || titles == afterTitles_)
            << stage << ": the tree data file names " << titles << ", neither " << beforeTitles_
            << " nor " << afterTitles_;
        std::vector<const CVEKNode*> pending = {tree.ui.root.get()};
        while (!pending.empty()) {
            const CVEKNode& node = *pending.back();
            pending.pop_back();
            for (const auto& child : node.children)
                pending.push_back(child.get());
            const std::string what = stage + ": the tree (as " + (before ? "before" : "after") +
                                     ") names " + NodeTestTree::Narrow(node.title);
            ExpectVmx(node, what);
            for (size_t i = 0; i < node.hardDisks.size(); ++i) {
                const bool read = settled || node.children.empty() ||
                                  IsSingleFile(NodeTestTree::DiskPath(node, i));
                ExpectDisk(node, i, what, read, settled ? (before ? &before_ : &after_) : nullptr,
                           [&](const std::string& disk) {
                               return judged_.Judge(disk);
                           });
            }
        }
        return titles;
    }

    void ExpectVmx(const CVEKNode& node, const std::string& what)
    {
        const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(node));
        const off_t size = FileSize(vmx);
        if (size <= 0) {
            ADD_FAILURE() << what << ", its .vmx " << vmx << (size < 0 ? " is missing" : " is 0 bytes");
            return;
        }
        const std::string text = ReadFileText(vmx);
        EXPECT_TRUE(text == Lookup(beforeVmx_, node.title) || text == Lookup(afterVmx_, node.title))
            << what << ", its .vmx " << vmx << " (" << size << " bytes) reads as neither before nor after";
    }

    // expected: the only contents the disk may have (settled), else before or after.
    void ExpectDisk(const CVEKNode& node, size_t index, const std::string& what, bool read,
                    const CONTENTS* expected,
                    const std::function<DiskJudgement(const std::string&)>& judge)
    {
        const std::string disk = NodeTestTree::DiskPath(node, index);
        const off_t size = FileSize(disk);
        if (size <= 0) {
            ADD_FAILURE() << what << ", its disk " << disk << (size < 0 ? " is missing" : " is 0 bytes");
            return;
        }
        const DiskJudgement judged = judge(disk);
        if (!judged.failure.empty()) {
            ADD_FAILURE() << what << ", its disk " << disk
                          << " fails qemu-img check: " << judged.failure;
            return;
        }
        if (!read)
            return;
        const std::string& digest = judged.digest;
        const std::string was = Lookup(before_, node.title, index);
        const std::string will = Lookup(after_, node.title, index);
        const char* reads = digest == was ? "before" : digest == will ? "after" : "neither";
        if (expected != nullptr) {
            EXPECT_EQ(digest, Lookup(*expected, node.title, index))
                << what << ", its disk " << disk << " reads as " << reads << " ("
                << (expected == &before_ ? "before" : "after") << " expected)";
        } else {
            EXPECT_TRUE(digest == was || digest == will)
                << what << ", its disk " << disk << " reads as neither before nor after";
        }
    }

    // A copy whose .vmx has its final name is relied on: it reads as its source.
    void ExpectCopyWholeIfThere(const std::string& copyFolder)
    {
        LoadedTree tree(FolderOfTree(copyFolder) + "/tree.vek", option_);
        CVEKNode* source = tree.Find(target_);
        if (source == nullptr)
            return;
        CVEKNode copy = *source;
        copy.directory = NodeTestTree::Wide(copyFolder);
        copy.children.clear();
        const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(copy));
        if (!PathExists(vmx))
            return;
        const std::string what = "after the cut: the copy's .vmx is there";
        if (FileSize(vmx) == 0)
            ADD_FAILURE() << what << " but 0 bytes";
        for (size_t i = 0; i < copy.hardDisks.size(); ++i) {
            const std::string disk = NodeTestTree::DiskPath(copy, i);
            const off_t size = FileSize(disk);
            const DiskJudgement judged =
                size > 0 ? judged_.Judge(disk) : DiskJudgement();
            if (size <= 0)
                ADD_FAILURE() << what << ", its disk " << disk << (size < 0 ? " is missing" : " is 0 bytes");
            else if (!judged.failure.empty())
                ADD_FAILURE() << what << ", its disk " << disk << " fails qemu-img check: " << judged.failure;
            else
                EXPECT_EQ(judged.digest, Lookup(before_, target_, i))
                    << what << ", its disk " << disk << " does not read as its source";
        }
    }

    static std::string FolderOfTree(const std::string& copyFolder)
    {
        return copyFolder.substr(0, copyFolder.rfind('/'));
    }

    static std::string Lookup(const VMX_TEXTS& texts, const std::wstring& title)
    {
        auto found = texts.find(title);
        return found == texts.end() ? std::string("\1none") : found->second;
    }

    static std::string Lookup(const CONTENTS& contents, const std::wstring& title, size_t index)
    {
        auto found = contents.find(title);
        if (found == contents.end() || index >= found->second.size())
            return "none";
        return found->second[index];
    }

    Scenario scenario_;
    VMWARE_OPTION option_;
    TempDir pristine_;
    TempDir work_;
    std::string image_;
    JudgementCache judged_;
    std::wstring target_;
    CONTENTS before_;
    CONTENTS after_;
    VMX_TEXTS beforeVmx_;
    VMX_TEXTS afterVmx_;
    std::string beforeTitles_;
    std::string afterTitles_;
    std::set<std::string> beforeFiles_;
    std::set<std::string> afterFiles_;
};

// The simulation itself: a synced file survives a cut, a file written and named since does
// not.
TEST(PowerCutVolume, KeepsOnlyWhatWasSynced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a volume needs root";
    PowerCutVolume volume(16);
    if (!volume.Mounted())
        GTEST_SKIP() << volume.Error();
    WriteFileText(volume.File("synced"), "kept");
    ASSERT_TRUE(volume.Sync());
    WriteFileText(volume.File("cached"), "lost");
    ASSERT_EQ(rename(volume.File("synced").c_str(), volume.File("renamed").c_str()), 0);
    ASSERT_TRUE(volume.CutPower()) << volume.Error();
    EXPECT_EQ(ReadFileText(volume.File("synced")), "kept");
    EXPECT_FALSE(PathExists(volume.File("cached")));
    EXPECT_FALSE(PathExists(volume.File("renamed")));
}

// Something holding a mounted volume's file system until it goes: a process whose working
// folder is in it, or a second mount of it, as a mount namespace made elsewhere on the machine
// while the volume was mounted keeps one. The second mount is made beside the volume, so that
// no other test's mounts are copied into a namespace of its own.
class VolumeHolder {
public:
    VolumeHolder(const PowerCutVolume& volume, bool secondMount)
    {
        if (secondMount) {
            second_ = volume.Path() + "-second";
            holding_ = mkdir(second_.c_str(), 0700) == 0 &&
                       mount(volume.Path().c_str(), second_.c_str(), nullptr, MS_BIND, nullptr) == 0;
            return;
        }
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const char one = 1;
            if (chdir(volume.Path().c_str()) == 0 && write(ready[1], &one, 1) == 1)
                pause();
            _exit(1);
        }
        close(ready[1]);
        char one = 0;
        holding_ = pid_ > 0 && read(ready[0], &one, 1) == 1;
        close(ready[0]);
    }
    ~VolumeHolder()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!second_.empty()) {
            umount2(second_.c_str(), MNT_DETACH);
            rmdir(second_.c_str());
        }
    }
    VolumeHolder(const VolumeHolder&) = delete;
    VolumeHolder& operator=(const VolumeHolder&) = delete;
    bool Holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    std::string second_;
    bool holding_ = false;
};

// Something else on the machine holding the shut-down file system: a process in it (the
// unmount is refused), or a second mount of it (the unmount here goes through, the file system
// lives on there). Either way the same image mounted again would give back that file system;
// the cut comes all the same: what reached the disk is mounted afresh, its journal replayed,
// and no more.
TEST(PowerCutVolume, AVolumeHeldElsewhereIsStillCutAndReplayed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a volume needs root";
    for (bool secondMount : {false, true}) {
        SCOPED_TRACE(secondMount ? "a second mount" : "a working folder");
        PowerCutVolume volume(16);
        if (!volume.Mounted())
            GTEST_SKIP() << volume.Error();
        VolumeHolder holder(volume, secondMount);
        ASSERT_TRUE(holder.Holding()) << "the holder could not take hold of the volume";
        for (int cut = 0; cut < 2; ++cut) {
            WriteFileText(volume.File("synced"), "kept " + std::to_string(cut));
            ASSERT_TRUE(volume.Sync());
            WriteFileText(volume.File("cached"), "lost");
            ASSERT_TRUE(volume.CutPower()) << volume.Error();
            EXPECT_EQ(ReadFileText(volume.File("synced")), "kept " + std::to_string(cut));
            EXPECT_FALSE(PathExists(volume.File("cached")));
            // Mounted afresh: the file system takes writes again.
            WriteFileText(volume.File("after"), "written");
            EXPECT_EQ(ReadFileText(volume.File("after")), "written");
        }
    }
}

class NodePowerCut : public ::testing::TestWithParam<Scenario> {};

TEST_P(NodePowerCut, TreeWholeAfterEveryCutAndTheNextLook)
{
    if (kSanitized)
        GTEST_SKIP() << "the kill matrices run these operations under the sanitizers; a power "
                        "cut adds only the file system's behaviour, which they do not see";
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a volume needs root";
    {
        PowerCutVolume probe(16);
        if (!probe.Mounted())
            GTEST_SKIP() << probe.Error();
    }
    PowerCutMatrix matrix(GetParam());
    const int changes = matrix.CountChanges();
    ASSERT_GT(changes, 1);
    std::printf("%d changes of folders, the power cut before and after each, and at the end\n",
                changes);
    RunForkedJobs(2 * changes + 1, kCutSeconds, [&](int index) {
        const int k = index / 2 + 1;
        matrix.RunCutAt(k > changes ? 0 : k, index % 2 == 1);
    });
}

const Scenario kScenarios[] = {
    {"CreateChild", 0, true, false, false, true, CreateChildOfNode},
    {"CreateChildRenamingTheParentsVmx", 0, true, true, false, true, CreateChildOfNode},
    {"CopyEverySector", 1, false, false, true, false, CopyNodeInto(MESSAGE_RESULT_NO)},
    {"CopySectorsInUse", 1, false, false, true, false, CopyNodeInto(MESSAGE_RESULT_YES)},
    // A monolithic and a split parent disk; B and C relinked.
    {"MergeIntoParent", 2, false, false, false, true, MergeIntoParentOperation},
    {"MergeLeafIntoParentRenamingVmx", 1, false, true, false, true, MergeIntoParentOperation},
    {"DeleteLeafRenamingVmx", 1, false, true, false, true, DeleteLeafNodeOperation},
    {"DeleteInnerNode", 2, false, false, false, true, DeleteInnerNodeOperation},
    {"DeleteRoot", 1, true, false, false, true,
     [](INodeOperationUi& ui, CVEKNode*) { DeleteRootNodeOperation(ui); }},
};

INSTANTIATE_TEST_SUITE_P(Operations, NodePowerCut, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
