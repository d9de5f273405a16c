// Copy node of a private machine (0700 folder, 0600 files) into a folder inside a group's
// folder (root:team 2775) that the user and another account of the group share: the moment
// the staging folder appears, the other account renames the chosen folder aside and puts a
// link to a folder of its own under its name. Nothing of the private machine ever reaches the
// other account: no file of the copy lands in its folder, it can open no file of the copy
// (each is made with the source's private mode), and the source is left as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/content_digest.h"
#include "tests/support/private_state.h"
#include "tests/support/team_accounts.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

PRIVATE_STATE_FOLDERS;

const uid_t USER_ID = TEAM_USER_ID;
const uid_t OTHER_ID = TEAM_OTHER_ID;
const gid_t TEAM_ID = TEAM_GROUP_ID;

// The regular files below folder (and its subfolders, links not followed) that this account
// can list.
void RegularFilesBelow(const std::string& folder, std::vector<std::string>& files)
{
    for (const auto& file : FolderDigests(folder))
        files.push_back(folder + file.first.substr(1));
}

// The other account's side: waits for the staging folder, swaps the chosen folder for a link
// to its own, then keeps trying to read every file of the user it can reach until killed.
// Tells on report: 'S' once swapped, 'L' for each file of the user it could read.
pid_t StartOther(const std::string& chosen, const std::string& aside, const std::string& own,
                 int report)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    if (!BecomeTeamAccount(OTHER_ID))
        _exit(1);
    const std::string stage = chosen + "/vm.vmx_VEK_TEMP";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat info;
    while (lstat(stage.c_str(), &info) != 0)
        if (std::chrono::steady_clock::now() > until)
            _exit(2);
    if (rename(chosen.c_str(), aside.c_str()) != 0 || symlink(own.c_str(), chosen.c_str()) != 0)
        _exit(3);
    char swapped = 'S';
    if (write(report, &swapped, 1) != 1)
        _exit(4);
    std::vector<std::string> told;
    for (;;) {
        std::vector<std::string> files;
        RegularFilesBelow(own, files);
        RegularFilesBelow(aside, files);
        for (const std::string& file : files) {
            const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0)
                continue;
            char byte;
            if (fstat(fd, &info) == 0 && info.st_uid == USER_ID && read(fd, &byte, 1) >= 0 &&
                std::find(told.begin(), told.end(), file) == told.end()) {
                told.push_back(file);
                char leaked = 'L';
                if (write(report, &leaked, 1) != 1)
                    _exit(4);
            }
            close(fd);
        }
    }
}

// The user's side: the copy of the tree's root into chosen, as the user with no capability.
// The operation's result, or -2 when the child could not become the user.
int CopyAsUser(NodeTestTree& tree, const std::string& chosen, const std::string& state)
{
    return RunAsTeamAccount(USER_ID, state, [&] {
        tree.ui.folder = NodeTestTree::Wide(chosen);
        tree.ui.answers = {MESSAGE_RESULT_NO};
        return CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
    });
}

struct SharedCase {
    const char* name;
    bool suspended;   // the state and memory files are copied too
};

TEST(NodeCopySharedFolder, OtherAccountNeverReadsThePrivateMachine)
{
    if (!CanActAsTeamAccounts() || !HaveTool("chown")) {
        GTEST_SKIP() << "acting as two accounts needs root";
    }
    const SharedCase cases[] = {{"powered off", false}, {"suspended", true}};
    int swaps = 0;
    for (const SharedCase& c : cases) {
        VmFolderSpec spec = ThreeDiskSpec();
        spec.diskMiB = 4;
        spec.suspended = c.suspended;
        NodeTestTree tree(spec);
        const std::string root = tree.Folder("root");
        const std::string shared = tree.Folder("shared");
        const std::string state = tree.Folder("user-state");
        const std::string ids = std::to_string(USER_ID) + ":" + std::to_string(USER_ID);
        ASSERT_EQ(RunCommand("chmod 755 " + ShellQuote(tree.dir.Path()) + " && chown -R " +
                             ids + " " + ShellQuote(root) + " && chmod 700 " +
                             ShellQuote(root) + " && chmod 600 " + ShellQuote(root) +
                             "/* && mkdir -m 700 " + ShellQuote(state) + " && chown " + ids +
                             " " + ShellQuote(state) + " && mkdir " + ShellQuote(shared) +
                             " && chown 0:" + std::to_string(TEAM_ID) + " " +
                             ShellQuote(shared) + " && chmod 2775 " + ShellQuote(shared)),
                  0);
        const auto source = FilesWithAccess(root);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(run));
            const std::string chosen = shared + "/copies-" + std::to_string(run);
            const std::string aside = chosen + "-aside";
            const std::string own = tree.Folder("other-" + std::to_string(run));
            // The other account's folder takes anything, a folder of the staging name too.
            ASSERT_EQ(RunCommand("mkdir -m 2775 " + ShellQuote(chosen) + " && chown " +
                                 std::to_string(USER_ID) + " " + ShellQuote(chosen) +
                                 " && mkdir -m 777 " + ShellQuote(own) + " " +
                                 ShellQuote(own + "/vm.vmx_VEK_TEMP") + " && chown -R " +
                                 std::to_string(OTHER_ID) + " " + ShellQuote(own)),
                      0);
            int report[2];
            ASSERT_EQ(pipe(report), 0);
            const pid_t other = StartOther(chosen, aside, own, report[1]);
            ASSERT_GT(other, 0);
            close(report[1]);
            const int result = CopyAsUser(tree, chosen, state);
            // The other account reads on for a moment after the copy is over.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::string told = StopRacingAccount(other, report[0]);
            EXPECT_TRUE(result == 0 || result == -1) << result;
            EXPECT_EQ(told.find('L'), std::string::npos) << "the other account read " << told;
            if (told.find('S') != std::string::npos)
                ++swaps;
            std::vector<std::string> landed;
            RegularFilesBelow(own, landed);
            EXPECT_TRUE(landed.empty()) << landed.front();
            std::vector<std::string> written;
            RegularFilesBelow(chosen, written);
            RegularFilesBelow(aside, written);
            for (const std::string& file : written) {
                struct stat info;
                ASSERT_EQ(lstat(file.c_str(), &info), 0);
                EXPECT_EQ(info.st_mode & 077, 0u) << file;
            }
            EXPECT_EQ(FilesWithAccess(root), source);
            if (result == 0 && told.find('S') != std::string::npos) {
                EXPECT_TRUE(NodeTestTree::ReadsLike(*tree.ui.root, tree.RootIn(aside)));
            }
        }
    }
    // Without a swap the test proves nothing.
    EXPECT_GT(swaps, 0);
}

}  // namespace
