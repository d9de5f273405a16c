// A tree kept in a group's folder (root:team 2775) that the user and another account share:
// while the user saves the tree over and over, the other account keeps exchanging the tree's
// folder with a link to the user's private folder of trees. Whether the save goes through a
// temporary or in place, the user's private tree is never written, replaced or given another
// mode, no temporary is left beside it, and every save that succeeds lands in the tree's own
// folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/team_accounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/support/wide_text.h"

namespace {

const uid_t USER_ID = TEAM_USER_ID;
const uid_t OTHER_ID = TEAM_OTHER_ID;

// What a save may never change of a file outside the tree: its inode and what FolderState
// tells of it (type, mode, owner, bytes).
std::string StateOf(const std::string& folder, const std::string& file)
{
    struct stat info;
    const std::string inode = lstat(file.c_str(), &info) == 0 ? std::to_string(info.st_ino) : "";
    std::string state = inode;
    for (const auto& entry : FolderState(folder))
        state += "\n" + entry.first + " " + entry.second;
    return state;
}

CVEKNode TreeNamed(const std::string& folder, int save)
{
    CVEKNode root;
    root.title = L"root";
    root.directory = Utf8ToWide(folder);
    root.vmxFile = L"root.vmx";
    root.explanation = L"save " + std::to_wstring(save);
    return root;
}

std::string TextOfSave(const std::string& folder, const std::string& tree, int save)
{
    return FormatTreeDataFile(TreeNamed(folder, save), Utf8ToWide(tree));
}

}  // namespace

struct SharedTreeCase {
    const char* name;
    // The tree's folder: its owner, and its mode (the user may write in it or not).
    uid_t folderOwner;
    mode_t folderMode;
};

TEST(TreeSaveSharedFolder, TheUsersPrivateTreeIsNeverWrittenWhateverIsSwapped)
{
    if (!CanActAsTeamAccounts())
        GTEST_SKIP() << "acting as two accounts needs root";
    const SharedTreeCase cases[] = {
        {"through a temporary", USER_ID, 02775},
        {"written in place", OTHER_ID, 02755},
    };
    int exchanged = 0;
    for (const SharedTreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        const std::string home = dir.File("home");
        const std::string mytrees = home + "/mytrees";
        const std::string victim = mytrees + "/tree.vek";
        const std::string team = dir.File("team");
        const std::string folder = team + "/trees";
        const std::string link = team + "/mine";
        const std::string tree = folder + "/tree.vek";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(mytrees.c_str(), 0700), 0);
        WriteFileText(victim, "the user's private tree\n");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        ASSERT_TRUE(GiveToTeamAccount(home, USER_ID, true));
        ASSERT_TRUE(MakeTeamFolder(team));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_TRUE(WriteTreeDataFile(Utf8ToWide(tree), TreeNamed(folder, -1)));
        ASSERT_EQ(chmod(tree.c_str(), 0666), 0);
        ASSERT_EQ(chown(tree.c_str(), USER_ID, TEAM_GROUP_ID), 0);
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, TEAM_GROUP_ID), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        const std::string before = StateOf(mytrees, victim);
        struct stat victimInfo;
        ASSERT_EQ(lstat(victim.c_str(), &victimInfo), 0);

        const pid_t other = StartExchangingAs(OTHER_ID, folder, link, [&] {
            return symlink(mytrees.c_str(), link.c_str()) == 0;
        });
        if (other < 0)
            GTEST_SKIP() << "the file system cannot exchange two names";
        // The last save that said it succeeded (-1: none), or -3 once the private tree or its
        // folder was found changed after a save.
        const int last = RunAsTeamAccount(USER_ID, "", [&] {
            int lastSaved = -1;
            using Clock = std::chrono::steady_clock;
            const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
            for (int i = 0; i < 300 || (lastSaved < 0 && Clock::now() < until); ++i) {
                if (WriteTreeDataFile(Utf8ToWide(tree), TreeNamed(folder, i)))
                    lastSaved = i;
                struct stat now;
                if (lstat(victim.c_str(), &now) != 0 || now.st_ino != victimInfo.st_ino ||
                    now.st_mode != victimInfo.st_mode || now.st_size != victimInfo.st_size ||
                    now.st_mtim.tv_nsec != victimInfo.st_mtim.tv_nsec)
                    return -3;
            }
            return lastSaved;
        });
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
        ++exchanged;

        EXPECT_NE(last, -3) << "a save changed the private tree";
        // Byte for byte, inode, mode and owner; no temporary left beside it.
        EXPECT_EQ(StateOf(mytrees, victim), before);
        ASSERT_GE(last, 0) << "no save got through";
        // The tree's own folder, under whichever name the exchanges left it.
        struct stat info;
        const std::string real = lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
                                     ? tree
                                     : link + "/tree.vek";
        EXPECT_EQ(ReadFileText(real), TextOfSave(folder, tree, last));
    }
    EXPECT_GT(exchanged, 0);
}
