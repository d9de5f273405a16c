// Merge and delete in a tree kept in a group's folder (root:team 2775) that the user shares
// with another account. The other account races every temporary of the change in a loop:
// it exchanges the temporary's name with a link to the user's private disk or text file
// (~/private, 0700) over and over (RENAME_EXCHANGE), or, once the temporary has reached its
// target's size, renames it away and puts a file of its own in its place. The user runs the
// operation with no capability. Whatever the swap, no private file of the user is written
// (content, inode, mode and owner stay), the other account's file stays under the name it put
// it with its content and inode, and the operation either finishes with the surviving node
// reading as it did, or fails with an error box and the tree's disks and data file as they
// were.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/support/team_accounts.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/ui/output_message.h"

int g_renameFailAt = 0;
int g_renameCount = 0;

namespace {

PRIVATE_STATE_FOLDERS;

const char kTempSuffix[] = "_VEK_TEMP";

enum SWAP_WITH { SWAP_PRIVATE_DISK, SWAP_PRIVATE_TEXT, SWAP_OTHERS_FILE };

enum OPERATION { OP_MERGE, OP_MERGE_INTO_ROOT, OP_DELETE_ROOT, OP_DELETE_INNER };

struct RaceCase {
    const char* name;
    const char* subformat;   // of the machines' one disk
    OPERATION operation;
    SWAP_WITH swap;
};

// What the user's run reports: the operation done, or failed with an error box.
enum { RUN_DONE = 0, RUN_FAILED_WITH_BOX = 1, RUN_FAILED_SILENTLY = 3 };

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char kOthersText[] = "the other's";

// The user's temporaries in folder now: regular files of the user's under a temporary's name.
std::vector<std::string> UsersTemporaries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* list = opendir(folder.c_str());
    if (list == nullptr)
        _exit(2);
    while (dirent* entry = readdir(list)) {
        struct stat made;
        if (EndsWith(entry->d_name, kTempSuffix) &&
            lstat((folder + "/" + entry->d_name).c_str(), &made) == 0 && S_ISREG(made.st_mode) &&
            made.st_uid == TEAM_USER_ID)
            names.push_back(entry->d_name);
    }
    closedir(list);
    return names;
}

// Waits 300 microseconds, or less when a file is made in the folder watched by made.
void WaitForMadeFile(int made)
{
    pollfd event = {made, POLLIN, 0};
    const timespec wait = {0, 300 * 1000};
    if (ppoll(&event, 1, &wait, nullptr) > 0) {
        char drained[4096];
        while (read(made, drained, sizeof(drained)) > 0) {
        }
    }
}

// Tells the parent "<S or F><name>\n" on report: the name swapped, or the swap failed.
void Tell(int report, bool put, const std::string& name)
{
    const std::string line = (put ? "S" : "F") + name + "\n";
    if (write(report, line.data(), line.size()) != ssize_t(line.size()))
        _exit(3);
}

// The other account's side of the link cases: every temporary of the user's that appears
// gets a link to target beside it (its name + ".bait"), and the two names are exchanged over
// and over while the operation runs, the link under the temporary's name nearly all the time.
// A file made in the folder ends the wait at once: a temporary is reopened soon after it is
// made, and a wait's delay would let that open reach the temporary itself.
[[noreturn]] void ExchangeWithLinks(const std::string& folder, const std::string& target,
                                    int report)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const int made = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (made < 0 || inotify_add_watch(made, folder.c_str(), IN_CREATE) < 0)
        _exit(4);
    std::set<std::string> baited;
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& name : UsersTemporaries(folder))
            if (baited.insert(name).second) {
                const std::string bait = folder + "/" + name + ".bait";
                Tell(report, symlink(target.c_str(), bait.c_str()) == 0, name);
            }
        // The link stands under the temporary's name most of the time, the temporary only
        // for the moment between two exchanges.
        for (int twice = 0; twice < 2; ++twice) {
            for (const std::string& name : baited) {
                const std::string temporary = folder + "/" + name;
                renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, (temporary + ".bait").c_str(),
                          RENAME_EXCHANGE);
            }
            if (twice == 0)
                WaitForMadeFile(made);
        }
    }
    _exit(0);
}

// The other account's side of the own-file case: every temporary of the user's that has
// reached its target's size is renamed away, and a second name of the other account's file
// own takes its place.
[[noreturn]] void PutOwnFile(const std::string& folder, const std::string& own, int report)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::set<std::string> swapped;
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& name : UsersTemporaries(folder)) {
            const std::string temporary = folder + "/" + name;
            const std::string original = temporary.substr(0, temporary.size() - 9);
            struct stat made;
            struct stat old;
            if (swapped.count(name) != 0 || lstat(temporary.c_str(), &made) != 0 ||
                stat(original.c_str(), &old) != 0 || made.st_size < old.st_size ||
                rename(temporary.c_str(), (temporary + ".away").c_str()) != 0)
                continue;
            swapped.insert(name);
            Tell(report, link(own.c_str(), temporary.c_str()) == 0, name);
        }
    }
    _exit(0);
}

[[noreturn]] void RaceTemporaries(const std::string& folder, const std::string& target,
                                  const std::string& own, bool ownFile, int report)
{
    if (!BecomeTeamAccount(TEAM_OTHER_ID))
        _exit(1);
    if (ownFile)
        PutOwnFile(folder, own, report);
    ExchangeWithLinks(folder, target, report);
}

// The names the racing account told it swapped.
std::vector<std::string> SwappedNames(const std::string& told)
{
    std::vector<std::string> names;
    for (size_t start = 0; start < told.size();) {
        const size_t end = told.find('\n', start);
        if (end == std::string::npos)
            break;
        if (told[start] == 'S')
            names.push_back(told.substr(start + 1, end - start - 1));
        start = end + 1;
    }
    return names;
}

// The node the operation takes out of a tree root -> A -> B.
CVEKNode* Removed(NodeTestTree& tree, OPERATION operation)
{
    CVEKNode* a = tree.ui.root->children.front().get();
    if (operation == OP_MERGE)
        return a->children.front().get();
    return operation == OP_DELETE_ROOT ? tree.ui.root.get() : a;
}

// The node whose disk the temporaries copy and the operation then writes into: the parent a
// node merges into, or the child that takes over the data of a deleted one.
const CVEKNode& Receiving(NodeTestTree& tree, OPERATION operation)
{
    CVEKNode* a = tree.ui.root->children.front().get();
    if (operation == OP_MERGE || operation == OP_DELETE_ROOT)
        return *a;
    return operation == OP_MERGE_INTO_ROOT ? *tree.ui.root : *a->children.front();
}

// The file holding the data of node's disk (its first extent).
std::string ExtentPath(const CVEKNode& node, const std::string& subformat)
{
    const std::string disk = NodeTestTree::DiskPath(node, 0);
    const std::string stem = disk.substr(0, disk.size() - 5);
    if (subformat == "twoGbMaxExtentSparse")
        return stem + "-s001.vmdk";
    return subformat == "monolithicFlat" ? stem + "-flat.vmdk" : disk;
}

// Lines of text up to at least bytes.
std::string NotesOfSize(off_t bytes)
{
    std::string text;
    for (int line = 1; off_t(text.size()) < bytes; ++line)
        text += "note " + std::to_string(line) + ": kept out of every change\n";
    return text;
}

bool HoldsTitle(const CVEKNode& node, const std::wstring& title)
{
    if (node.title == title)
        return true;
    for (const auto& child : node.children)
        if (HoldsTitle(*child, title))
            return true;
    return false;
}

// The user's side, in a forked child with no capability: the operation, and what it left.
int RunAsUser(NodeTestTree& tree, OPERATION operation, const std::string& state)
{
    return RunAsTeamAccount(TEAM_USER_ID, state, [&] {
        CVEKNode* node = Removed(tree, operation);
        const std::wstring title = node->title;
        if (operation == OP_MERGE || operation == OP_MERGE_INTO_ROOT)
            MergeIntoParentOperation(tree.ui, node);
        else if (operation == OP_DELETE_INNER)
            DeleteInnerNodeOperation(tree.ui, node);
        else
            DeleteRootNodeOperation(tree.ui);
        if (!HoldsTitle(*tree.ui.root, title))
            return RUN_DONE;
        for (const auto& box : tree.ui.shown)
            if (box.kind == MESSAGE_ERROR)
                return RUN_FAILED_WITH_BOX;
        return RUN_FAILED_SILENTLY;
    });
}

// Every name in folder but the temporaries' (the change's own, or the other account's doing).
std::map<std::string, std::string> TreeFolderState(const std::string& folder)
{
    auto names = FolderState(folder);
    for (auto it = names.begin(); it != names.end();)
        it = it->first.find(kTempSuffix) != std::string::npos ? names.erase(it) : std::next(it);
    return names;
}

// Each private file's content, inode, mode and owner.
std::map<std::string, std::string> PrivateFiles(const std::string& folder)
{
    std::map<std::string, std::string> files = FilesWithAccess(folder);
    for (auto& file : files) {
        struct stat info;
        EXPECT_EQ(lstat((folder + file.first.substr(1)).c_str(), &info), 0);
        file.second += " inode " + std::to_string(info.st_ino);
    }
    return files;
}

class SharedFolderRace : public ::testing::TestWithParam<RaceCase> {};

TEST_P(SharedFolderRace, NoFileOutsideTheChangeIsWritten)
{
    if (!CanActAsTeamAccounts() || !HaveTool("chown")) {
        GTEST_SKIP() << "acting as two accounts needs root";
    }
    const RaceCase& c = GetParam();
    VmFolderSpec spec;
    spec.disks = {{"data.vmdk", c.subformat, "scsi0:0", 0x11}};
    NodeTestTree tree(spec);
    CVEKNode* a = AddChildNode(tree, tree.ui.root.get(), 0x41);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(AddChildNode(tree, a, 0x42), nullptr);
    tree.ui.shown.clear();

    const std::string folder = tree.Folder("root");
    const std::string home = tree.Folder("home");
    const std::string own = tree.Folder("other");
    const std::string state = home + "/state";
    // The private disk is a copy of the very extent the temporaries copy, and the text file is
    // as large: opened in a temporary's place, either is taken for it and would get the
    // guest's data, in grains its copy lacks or over the text.
    const std::string extent = ExtentPath(Receiving(tree, c.operation), c.subformat);
    struct stat extentInfo;
    ASSERT_EQ(stat(extent.c_str(), &extentInfo), 0) << extent;
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(home + "/private")), 0);
    WriteFileText(home + "/private/notes.txt", NotesOfSize(extentInfo.st_size));
    const std::string user = std::to_string(TEAM_USER_ID);
    const std::string team = std::to_string(TEAM_GROUP_ID);
    ASSERT_EQ(RunCommand("chmod 755 " + ShellQuote(tree.dir.Path()) + " && mkdir -p " +
                         ShellQuote(home + "/private") + " " + ShellQuote(state) + " " +
                         ShellQuote(own) + " && cp " + ShellQuote(extent) + " " +
                         ShellQuote(home + "/private/other-s001.vmdk") + " && chmod 600 " +
                         ShellQuote(home) + "/private/* && chmod 700 " +
                         ShellQuote(home + "/private") + " " + ShellQuote(state) +
                         " && chown -R " + user + ":" + user + " " + ShellQuote(home) + " " +
                         ShellQuote(folder) + " " + ShellQuote(tree.dir.File("tree.vek")) +
                         " " + ShellQuote(tree.dir.Path()) + " && chmod 644 " +
                         ShellQuote(folder) + "/* && chown " +
                         std::to_string(TEAM_OTHER_ID) + " " + ShellQuote(own) +
                         " && chown 0:" + team + " " + ShellQuote(folder) + " && chmod 2775 " +
                         ShellQuote(folder)),
              0);
    const std::string target = home + (c.swap == SWAP_PRIVATE_TEXT ? "/private/notes.txt"
                                                                    : "/private/other-s001.vmdk");
    const std::string theirs = own + "/theirs";
    WriteFileText(theirs, kOthersText);
    ASSERT_EQ(RunCommand("chown " + std::to_string(TEAM_OTHER_ID) + " " + ShellQuote(theirs) +
                         " && chmod 666 " + ShellQuote(theirs)),
              0);
    struct stat theirsBefore;
    ASSERT_EQ(stat(theirs.c_str(), &theirsBefore), 0);
    const auto privateBefore = PrivateFiles(home + "/private");
    const auto treeBefore = TreeFolderState(folder);
    // B, the leaf, survives every one of these operations: its data then reads from B's disk,
    // or after B's merge from A's.
    CVEKNode* b = a->children.front().get();
    const std::vector<std::string> survivorBefore = NodeTestTree::Contents(*b);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
        RaceTemporaries(folder, target, theirs, c.swap == SWAP_OTHERS_FILE, report[1]);
    close(report[1]);
    const int result = RunAsUser(tree, c.operation, state);
    const std::string told = StopRacingAccount(other, report[0]);

    const std::vector<std::string> swapped = SwappedNames(told);
    EXPECT_FALSE(swapped.empty()) << "no temporary was swapped: " << told;
    EXPECT_EQ(PrivateFiles(home + "/private"), privateBefore);
    EXPECT_TRUE(result == RUN_DONE || result == RUN_FAILED_WITH_BOX) << result;
    if (result == RUN_FAILED_WITH_BOX) {
        EXPECT_EQ(TreeFolderState(folder), treeBefore);
        EXPECT_EQ(NodeTestTree::Contents(*b), survivorBefore);
    }
    if (result == RUN_DONE) {
        EXPECT_EQ(NodeTestTree::Contents(c.operation == OP_MERGE ? *a : *b), survivorBefore);
    }
    if (c.swap == SWAP_OTHERS_FILE) {
        // The other account's file stays under each name it put it, with its content: the
        // change neither wrote nor removed it, whether it went on or was undone.
        EXPECT_EQ(ReadFileText(theirs), kOthersText);
        for (const std::string& name : swapped) {
            struct stat info;
            ASSERT_EQ(lstat((folder + "/" + name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_ino, theirsBefore.st_ino) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, SharedFolderRace,
    ::testing::Values(
        RaceCase{"MergeSplitParentPrivateDisk", "twoGbMaxExtentSparse", OP_MERGE, SWAP_PRIVATE_DISK},
        RaceCase{"MergeMonolithicParentPrivateDisk", "monolithicSparse", OP_MERGE,
                 SWAP_PRIVATE_DISK},
        RaceCase{"MergeFlatParentPrivateText", "monolithicFlat", OP_MERGE_INTO_ROOT,
                 SWAP_PRIVATE_TEXT},
        RaceCase{"MergeSplitParentOthersFile", "twoGbMaxExtentSparse", OP_MERGE, SWAP_OTHERS_FILE},
        RaceCase{"DeleteRootPrivateDisk", "twoGbMaxExtentSparse", OP_DELETE_ROOT,
                 SWAP_PRIVATE_DISK},
        RaceCase{"DeleteInnerPrivateDisk", "twoGbMaxExtentSparse", OP_DELETE_INNER,
                 SWAP_PRIVATE_DISK}),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return info.param.name; });

}  // namespace
