// Copy node killed at every step that changes a folder, in both copy modes (every sector and
// only sectors in use). A child process copies the root into a folder of its own and is killed
// (SIGKILL) right before or right after its k-th mkdir, rmdir, rename, link or unlink, for
// every k. The next copy into that folder first settles what the killed one left: then the
// folder holds the whole copy (every name an uninterrupted copy leaves, its disks reading like
// the source) or nothing of it (no final name; a staging folder only when no move had been
// journalled); and the copy again either goes through or, when the whole copy is there, is
// refused for its taken names, leaving exactly what an uninterrupted copy leaves.
// Then planted staging folders and journals: nothing outside is reached, no file not made by
// a copy is removed, and the next copy goes through or names a taken name.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/vmware/node_test_tree.h"
#include "tests/vmtree/vmware/sealed_record.h"
#include "vmtree/durable/move_journal.h"
#include "vmtree/durable/staged_files.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// In the child only: the k-th change of a folder kills the process, before or after it.
struct ChangeKill {
    bool armed = false;
    bool after = false;
    int at = 0;
    int changes = 0;

    template <typename FUNCTION, typename... ARGS>
    int Around(FUNCTION* real, ARGS... args)
    {
        const bool counted = armed && ++changes == at;
        if (counted && !after)
            raise(SIGKILL);
        int result = real(args...);
        if (counted)
            raise(SIGKILL);
        return result;
    }
};
ChangeKill g_kill;

}  // namespace

// Every way the copy changes a folder, counted in the child: NAME(PARAMETERS) calls the C
// library's own with ARGUMENTS.
#define COUNTED_CHANGE(NAME, PARAMETERS, ARGUMENTS)                              \
    extern "C" int NAME PARAMETERS noexcept                                      \
    {                                                                            \
        static auto real = reinterpret_cast<decltype(&NAME)>(dlsym(RTLD_NEXT, #NAME)); \
        return g_kill.Around(real, COUNTED_ARGS ARGUMENTS);                      \
    }
#define COUNTED_ARGS(...) __VA_ARGS__

COUNTED_CHANGE(rename, (const char* from, const char* to), (from, to))
COUNTED_CHANGE(renameat, (int fromFd, const char* from, int toFd, const char* to),
               (fromFd, from, toFd, to))
COUNTED_CHANGE(link, (const char* from, const char* to), (from, to))
COUNTED_CHANGE(linkat, (int fromFd, const char* from, int toFd, const char* to, int flags),
               (fromFd, from, toFd, to, flags))
COUNTED_CHANGE(unlink, (const char* path), (path))
COUNTED_CHANGE(unlinkat, (int folderFd, const char* path, int flags), (folderFd, path, flags))
COUNTED_CHANGE(remove, (const char* path), (path))
COUNTED_CHANGE(mkdir, (const char* path, mode_t mode), (path, mode))
COUNTED_CHANGE(rmdir, (const char* path), (path))

namespace {

const char kStage[] = "vm.vmx_VEK_TEMP";
// Long enough for one kill point under the sanitizers on a busy machine.
const unsigned kKillPointSeconds = 300;

VmFolderSpec SmallSpec()
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.diskMiB = 2;
    return spec;
}

// The root copied into folder, killed at the k-th change (0: never); the changes counted.
int CopyInChild(NodeTestTree& tree, const std::string& folder, unsigned answer, int killAt,
                bool after)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        tree.ui.folder = NodeTestTree::Wide(folder);
        tree.ui.answers = {answer};
        g_kill.armed = true;
        g_kill.at = killAt;
        g_kill.after = after;
        const bool copied = CopyNodeOperation(tree.ui, tree.ui.root.get(), false) == 0;
        int count = copied ? g_kill.changes : -1;
        _exit(write(fds[1], &count, sizeof(count)) == sizeof(count) ? 0 : 1);
    }
    close(fds[1]);
    int count = 0;
    if (read(fds[0], &count, sizeof(count)) != (ssize_t)sizeof(count))
        count = 0;
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return count;
}

void RunKillMatrix(unsigned answer)
{
    NodeTestTree tree(SmallSpec());
    const auto source = NodeTestTree::Contents(*tree.ui.root);
    const std::string clean = tree.Folder("clean");
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(clean)), 0);
    const int changes = CopyInChild(tree, clean, answer, 0, false);
    ASSERT_GT(changes, 10);
    const std::set<std::string> whole = NodeTestTree::FileNames(clean);
    ASSERT_TRUE(whole.count(std::string("./") + "vm.vmx"));
    ASSERT_EQ(NodeTestTree::Contents(tree.RootIn(clean)), source);
    std::printf("%d changes of folders, each killed before and after\n", changes);

    RunForkedJobs(2 * changes, kKillPointSeconds, [&](int index) {
        const int k = index / 2 + 1;
        const bool after = index % 2 == 1;
        SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                     std::to_string(k));
        const std::string folder = tree.Folder((after ? "after-" : "before-") + std::to_string(k));
        ASSERT_EQ(RunCommand("mkdir " + ShellQuote(folder)), 0);
        ASSERT_EQ(CopyInChild(tree, folder, answer, k, after), 0) << "the kill came";

        SettleInterruptedCopies(NodeTestTree::Wide(folder));
        const std::set<std::string> left = NodeTestTree::FileNames(folder);
        const bool complete = left == whole;
        if (complete) {
            EXPECT_EQ(NodeTestTree::Contents(tree.RootIn(folder)), source);
        } else {
            for (const std::string& name : left) {
                EXPECT_EQ(name.find(std::string("./") + kStage + "/"), 0u)
                    << "only staged files are left: " << name;
                EXPECT_NE(name, std::string("./") + kStage + "/" + MOVE_JOURNAL_NAME)
                    << "a journalled copy was settled";
            }
        }

        const auto settled = FolderDigests(folder);
        tree.ui.folder = NodeTestTree::Wide(folder);
        tree.ui.answers = {answer};
        tree.ui.shown.clear();
        const int result = CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
        if (complete) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(tree.ui.Texts(),
                      (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_DESTINATION_TAKEN}));
            EXPECT_EQ(FolderDigests(folder), settled);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
            EXPECT_EQ(NodeTestTree::FileNames(folder), whole);
            EXPECT_EQ(NodeTestTree::Contents(tree.RootIn(folder)), source);
        }
        RemoveFolderTree(folder);
    });
}

TEST(NodeCopyKillMatrix, EverySector)
{
    RunKillMatrix(MESSAGE_RESULT_NO);
}

TEST(NodeCopyKillMatrix, OnlySectorsInUse)
{
    RunKillMatrix(MESSAGE_RESULT_YES);
}

STAGED_MOVE MoveOf(const std::string& name, const std::string& path, u64 inodeShift = 0)
{
    STAGED_MOVE move;
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    move.name = name;
    move.device = (u64)info.st_dev;
    move.inode = (u64)info.st_ino + inodeShift;
    move.size = (u64)info.st_size;
    move.modifiedNs = (u64)info.st_mtim.tv_sec * 1000000000u + (u64)info.st_mtim.tv_nsec;
    return move;
}

// A planted staging folder of the destination folder "dest", named for another machine (so
// that only the journal makes the next copy act on it), and a victim folder beside it.
struct Planted {
    NodeTestTree& tree;
    std::string dest;
    std::string stage;
    std::string victim;

    Planted(NodeTestTree& owner, const std::string& name) : tree(owner)
    {
        dest = tree.Folder(name);
        stage = dest + "/other.vmx_VEK_TEMP";
        victim = tree.Folder(name + "-victim");
        EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(stage) + " " + ShellQuote(victim)), 0);
        WriteFileText(victim + "/secret", "the victim's bytes");
        WriteFileText(stage + "/vm.vmx", "a staged vmx");
    }
    std::string StagedVmx() const { return stage + "/vm.vmx"; }
    // Sealed with the user's own key: what the copy checks beyond the seal is tried here.
    void Journal(const std::string& text) const { WriteSealedRecord(stage + "/_VEK_MOVES", text); }
    void Journal(const std::vector<STAGED_MOVE>& moves) const
    {
        Journal(SerializeMoveJournal(moves));
    }
};

struct PlantCase {
    const char* name;
    bool needsRoot;
    std::function<void(Planted&)> plant;
    int nextCopy;          // the next copy's result: 0, or -1 for a taken name
    bool stageRemains;     // the planted staging folder is left as it is
};

TEST(NodeCopyKillMatrix, PlantedJournalsReachNothingOutside)
{
    const PlantCase cases[] = {
        {"a name leading up and out", false,
         [](Planted& p) {
             p.Journal({MoveOf("../" + p.victim.substr(p.victim.rfind('/') + 1) + "/secret",
                           p.victim + "/secret"),
                        MoveOf("vm.vmx", p.StagedVmx())});
         },
         0, true},
        {"an absolute path", false,
         [](Planted& p) {
             p.Journal({MoveOf(p.victim + "/secret", p.victim + "/secret"),
                        MoveOf("vm.vmx", p.StagedVmx())});
         },
         0, true},
        {"a staged file that is a link to the victim", false,
         [](Planted& p) {
             ASSERT_EQ(symlink((p.victim + "/secret").c_str(), (p.stage + "/disk1.vmdk").c_str()),
                       0);
             p.Journal({MoveOf("disk1.vmdk", p.victim + "/secret"),
                        MoveOf("vm.vmx", p.StagedVmx())});
         },
         0, false},
        {"a final name that is a file the copy did not make", false,
         [](Planted& p) {
             WriteFileText(p.dest + "/disk1.vmdk", "someone's disk");
             p.Journal({MoveOf("disk1.vmdk", p.dest + "/disk1.vmdk", 1),
                        MoveOf("vm.vmx", p.StagedVmx())});
         },
         -1, false},
        {"a final name that is another user's file", true,
         [](Planted& p) {
             WriteFileText(p.dest + "/disk1.vmdk", "another user's disk");
             ASSERT_EQ(chown((p.dest + "/disk1.vmdk").c_str(), 65534, 65534), 0);
             p.Journal({MoveOf("disk1.vmdk", p.dest + "/disk1.vmdk"),
                        MoveOf("vm.vmx", p.StagedVmx())});
         },
         -1, false},
        {"a staging folder of another user", true,
         [](Planted& p) {
             WriteFileText(p.dest + "/disk1.vmdk", "a disk of ours");
             p.Journal({MoveOf("disk1.vmdk", p.dest + "/disk1.vmdk"),
                        MoveOf("vm.vmx", p.StagedVmx())});
             ASSERT_EQ(chown(p.stage.c_str(), 65534, 65534), 0);
         },
         -1, true},
        {"a staging folder that is a link to the victim's folder", false,
         [](Planted& p) {
             RemoveFolderTree(p.stage);
             WriteFileText(p.victim + "/vm.vmx", "the victim's vmx");
             WriteFileText(p.victim + "/_VEK_MOVES",
                           SerializeMoveJournal({MoveOf("secret", p.victim + "/secret"),
                                                 MoveOf("vm.vmx", p.victim + "/vm.vmx")}));
             ASSERT_EQ(symlink(p.victim.c_str(), p.stage.c_str()), 0);
         },
         0, true},
        {"a journal larger than any of ours", false,
         [](Planted& p) {
             p.Journal(SerializeMoveJournal({MoveOf("vm.vmx", p.StagedVmx())}) +
                       std::string(2 << 20, '\n'));
         },
         0, true},
        {"garbage", false, [](Planted& p) { p.Journal("VEK copy moves 1\nmove 9 x\n"); }, 0,
         true},
    };
    NodeTestTree tree(SmallSpec());
    const int count = int(sizeof(cases) / sizeof(cases[0]));
    RunForkedJobs(count, kKillPointSeconds, [&](int index) {
        const PlantCase& c = cases[index];
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("%s: needs root to chown\n", c.name);
            return;
        }
        Planted planted(tree, "dest" + std::to_string(index));
        c.plant(planted);
        const auto victim = FilesWithAccess(planted.victim);
        const auto stage = FilesWithAccess(planted.stage);
        const auto dest = FilesWithAccess(planted.dest);
        tree.ui.folder = NodeTestTree::Wide(planted.dest);
        CVEKNode copy;
        EXPECT_EQ(tree.CopyRoot(copy), c.nextCopy);
        EXPECT_EQ(FilesWithAccess(planted.victim), victim);
        EXPECT_EQ(PathExists(planted.stage), c.stageRemains);
        if (c.stageRemains) {
            EXPECT_EQ(FilesWithAccess(planted.stage), stage);
        }
        auto after = FilesWithAccess(planted.dest);
        for (const auto& file : dest) {
            if (file.first.find("other.vmx_VEK_TEMP/") == std::string::npos) {
                EXPECT_EQ(after[file.first], file.second) << file.first;
            }
        }
        if (c.nextCopy == 0) {
            EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
            EXPECT_EQ(NodeTestTree::Contents(copy), NodeTestTree::Contents(*tree.ui.root));
        } else {
            EXPECT_EQ(tree.ui.Texts(),
                      (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_DESTINATION_TAKEN}));
        }
    });
}

// A journal this user's program did not write (another program of the same user, a shared
// drive), listing a file of the destination with its true identity as if the copy had moved
// it there: the next copy acts on none of it, says so, and the file stays as it is.
TEST(NodeCopyKillMatrix, JournalWithoutThisUsersSealIsNotActedOn)
{
    NodeTestTree tree(SmallSpec());
    Planted planted(tree, "dest");
    WriteFileText(planted.dest + "/notes.txt", "the user's notes");
    ASSERT_EQ(chmod((planted.dest + "/notes.txt").c_str(), 0640), 0);
    WriteFileText(planted.stage + "/_VEK_MOVES",
                  SerializeMoveJournal({MoveOf("notes.txt", planted.dest + "/notes.txt"),
                                        MoveOf("vm.vmx", planted.StagedVmx())}));
    const auto dest = FilesWithAccess(planted.dest);
    tree.ui.folder = NodeTestTree::Wide(planted.dest);
    CVEKNode copy;
    EXPECT_EQ(tree.CopyRoot(copy), 0);
    ASSERT_EQ(tree.ui.Texts(), (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_RECORD_NOT_SEALED}));
    EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), planted.stage + "/_VEK_MOVES");
    auto after = FilesWithAccess(planted.dest);
    EXPECT_EQ(after["./notes.txt"], dest.at("./notes.txt"));
    EXPECT_EQ(NodeTestTree::Contents(copy), NodeTestTree::Contents(*tree.ui.root));
}

}  // namespace
