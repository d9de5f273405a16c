// Copy node killed at every step that changes a folder, in both copy modes (every sector and
// only sectors in use). A child process copies the root into a folder of its own and is killed
// (SIGKILL) right before or right after its k-th mkdir, rmdir, rename, link or unlink, for
// every k. Settling the copies into that folder from the user's records then leaves the whole
// copy (every name an uninterrupted copy leaves, its disks reading like the source) or nothing
// at all (no staging folder either), and no record of a copy into that folder; and the next
// copy either goes through or, when the whole copy is there, is refused for its taken names,
// leaving exactly what an uninterrupted copy leaves.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/durable/copy_settling.h"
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

PRIVATE_STATE_FOLDERS;

// Long enough for one kill point under the sanitizers on a busy machine.
const unsigned kKillPointSeconds = 300;

VmFolderSpec ThreeSmallDisks()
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
    NodeTestTree tree(ThreeSmallDisks());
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
        EXPECT_EQ(RecordsInto(folder), 0);
        const bool complete = NodeTestTree::FileNames(folder) == whole;
        if (complete) {
            EXPECT_EQ(NodeTestTree::Contents(tree.RootIn(folder)), source);
        } else {
            EXPECT_EQ(FolderState(folder).size(), 1u) << "not even a staging folder is left";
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

}  // namespace
