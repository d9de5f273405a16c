// Copy node killed after making its staging folder, before any move was recorded: right after
// the folder's mkdir (its identity not yet recorded) and while a disk is written. The
// settling of every recorded copy (as at program start) removes that staging folder and the
// record; a different folder put under the staging name instead is left exactly as it is.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/nodeops/node_operations.h"

namespace {

bool g_killAfterStageMkdir = false;

bool IsStagingName(const char* path)
{
    const size_t length = std::strlen(path);
    return length > 9 && std::strcmp(path + length - 9, "_VEK_TEMP") == 0;
}

}  // namespace

// In the armed child: killed right after the staging folder is made.
extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    static auto real = reinterpret_cast<decltype(&mkdir)>(dlsym(RTLD_NEXT, "mkdir"));
    const int result = real(path, mode);
    if (g_killAfterStageMkdir && result == 0 && IsStagingName(path))
        raise(SIGKILL);
    return result;
}

// The same for the staging folder made in the held final folder.
extern "C" int mkdirat(int folderFd, const char* path, mode_t mode) noexcept
{
    static auto real = reinterpret_cast<decltype(&mkdirat)>(dlsym(RTLD_NEXT, "mkdirat"));
    const int result = real(folderFd, path, mode);
    if (g_killAfterStageMkdir && result == 0 && IsStagingName(path))
        raise(SIGKILL);
    return result;
}

namespace {

PRIVATE_STATE_FOLDERS;

struct KillCase {
    const char* name;
    bool afterMkdir;     // else at the third progress report, a disk begun
    bool replaced;       // the staging folder moved away and another made under its name
};

// The root copied into folder by a child killed as c says.
void CopyKilled(NodeTestTree& tree, const std::string& folder, const KillCase& c)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_killAfterStageMkdir = c.afterMkdir;
        tree.ui.killAtReport = c.afterMkdir ? 0 : 3;
        tree.ui.folder = NodeTestTree::Wide(folder);
        tree.ui.answers = {MESSAGE_RESULT_NO};
        CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came";
}

TEST(NodeCopySettle, StagingFolderOfAKilledCopyGoes)
{
    const KillCase cases[] = {
        {"right after its mkdir", true, false},
        {"writing a disk", false, false},
        {"writing a disk, another folder put in its place", false, true},
    };
    VmFolderSpec spec = ThreeDiskSpec();
    spec.diskMiB = 2;
    NodeTestTree tree(spec);
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tree.Folder(std::string("dest-") + c.name);
        const std::string stage = folder + "/vm.vmx_VEK_TEMP";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        CopyKilled(tree, folder, c);
        ASSERT_TRUE(PathExists(stage));
        ASSERT_EQ(RecordsInto(folder), 1);
        if (!c.afterMkdir) {
            ASSERT_GT(NodeTestTree::FileNames(folder).size(), 0u) << "a part of a disk is there";
        }
        std::map<std::string, std::string> put;
        if (c.replaced) {
            ASSERT_EQ(rename(stage.c_str(), tree.Folder("moved-stage").c_str()), 0);
            ASSERT_EQ(mkdir(stage.c_str(), 0700), 0);
            WriteFileText(stage + "/disk1.vmdk", "another folder's file");
            put = FolderState(folder);
        }
        SettleInterruptedCopies();
        EXPECT_EQ(RecordsInto(folder), 0);
        if (c.replaced) {
            EXPECT_EQ(FolderState(folder), put);
            RemoveFolderTree(tree.Folder("moved-stage"));
        } else {
            EXPECT_EQ(FolderState(folder).size(), 1u) << "the staging folder is left";
        }
    }
}

}  // namespace
