// The look and the records of changes cut short: a tree reached another way than the run that
// was cut short reached it (through a link of the user's, by its real path, by a relative
// path) still has its change finished; two looks at once finish a change once, without a box;
// what kills leave in the state folder besides records goes with the next look, and nothing a
// live run holds does.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/cut_after_swap.h"
#include "tests/vmtree/nodeops/killed_merge.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/state_folder.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// The working folder set while the object lives.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder)
    {
        char* old = getcwd(nullptr, 0);
        old_ = old != nullptr ? old : "/";
        free(old);
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~ScopedWorkingFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string old_;
};

// A tree of a root and its child A, saved, in a real folder, and a link to that folder in
// another folder of the user's (as ~/VMs -> /data/VMs).
struct LinkedTree {
    RootAndChild family;
    TempDir home;
    std::string real;
    std::string linked;
    std::vector<std::string> merged;

    LinkedTree()
    {
        EXPECT_TRUE(family.tree.ui.SaveData());
        real = family.tree.dir.Path();
        linked = home.File("VMs");
        EXPECT_EQ(symlink(real.c_str(), linked.c_str()), 0);
        merged = NodeTestTree::Contents(*family.a);
    }
};

// The names in the state folder's subfolder, in byte order, each followed by '\n'.
std::string StateFiles(const std::string& state, const char* subfolder)
{
    std::string names;
    EXPECT_EQ(RunCommand("LC_ALL=C ls -A " + ShellQuote(state + "/vek/" + subfolder), &names),
              0);
    return names;
}

// names in byte order, each followed by '\n'.
std::string NameList(const std::set<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += name + "\n";
    return list;
}

struct Way {
    const char* name;
    // The tree file as this way names it; with a working folder to set, when not empty.
    std::function<std::string(const LinkedTree& tree, std::string* workingFolder)> dataFile;
};

const Way kLinkWay = {"through the link", [](const LinkedTree& tree, std::string*) {
                          return tree.linked + "/tree.vek";
                      }};
const Way kRealWay = {"by the real path", [](const LinkedTree& tree, std::string*) {
                          return tree.real + "/tree.vek";
                      }};
const Way kRelativeWay = {"by a relative path in the link's folder",
                          [](const LinkedTree& tree, std::string* workingFolder) {
                              *workingFolder = tree.linked;
                              return std::string("tree.vek");
                          }};

struct Ways {
    const Way& cut;
    const Way& look;
};

const Ways kWays[] = {
    {kLinkWay, kRealWay},
    {kLinkWay, kRelativeWay},
    {kRealWay, kLinkWay},
};

}  // namespace

TEST(ChangeLookRecords, AChangeCutShortIsFinishedWhicheverWayTheTreeIsOpened)
{
    for (const Ways& ways : kWays) {
        SCOPED_TRACE(std::string("cut ") + ways.cut.name + ", opened " + ways.look.name);
        TempDir state;
        ScopedStateHome stateHome(state.Path());
        LinkedTree tree;
        std::string unused;
        MergeCutAfterFirstSwap(ways.cut.dataFile(tree, &unused), tree.family.a->title);
        ASSERT_FALSE(LeftoverTemporaries(tree.real + "/root").empty()) << "cut in its commit";

        std::string workingFolder;
        const std::string dataFile = ways.look.dataFile(tree, &workingFolder);
        {
            ScopedWorkingFolder working(workingFolder.empty() ? "/" : workingFolder);
            LoadedTree look(dataFile);
            EXPECT_TRUE(LookAtTreeRecords(look.ui));
            EXPECT_EQ(look.ui.Texts(), std::vector<int>{TEXT_MERGE_FINISHED});
            EXPECT_TRUE(look.ui.root->children.empty()) << "A is out of the tree";
        }
        for (const Way* way : {&kLinkWay, &kRealWay})
            EXPECT_TRUE(TreeRecords(NodeTestTree::Wide(way->dataFile(tree, &unused))).empty())
                << way->name;
        LoadedTree after(tree.real + "/tree.vek");
        ASSERT_NE(after.ui.root, nullptr);
        EXPECT_TRUE(after.ui.root->children.empty()) << "the saved tree has no A";
        EXPECT_EQ(NodeTestTree::Contents(*after.ui.root), tree.merged) << "the root holds A's data";
        EXPECT_TRUE(LeftoverTemporaries(tree.real).empty());
        EXPECT_EQ(StateFiles(state.Path(), "changes"), "");
    }
}

namespace {

// The look of the tree saved at dataFile in a forked child, started when start[0] reads the
// end of the pipe; what the child showed, written to report as a 0-terminated list of texts.
pid_t LookInChild(const std::string& dataFile, const int start[2], int report)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    close(start[1]);
    LoadedTree look(dataFile);
    char byte;
    while (read(start[0], &byte, 1) < 0 && errno == EINTR) {
    }
    LookAtTreeRecords(look.ui);
    std::vector<int> texts = look.ui.Texts();
    texts.push_back(0);
    const ssize_t size = (ssize_t)(texts.size() * sizeof(int));
    _exit(write(report, texts.data(), (size_t)size) == size ? 0 : 1);
}

// What a child wrote to the open end of a pipe, until its 0.
std::vector<int> ReadTexts(int fd)
{
    std::vector<int> texts;
    int text = 0;
    while (read(fd, &text, sizeof(text)) == (ssize_t)sizeof(text) && text != 0)
        texts.push_back(text);
    return texts;
}

}  // namespace

TEST(ChangeLookRecords, TwoLooksAtOnceFinishAChangeOnceWithoutABox)
{
    const int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir state;
        ScopedStateHome stateHome(state.Path());
        RootAndChild family;
        ASSERT_TRUE(family.tree.ui.SaveData());
        const std::string dataFile = family.tree.Folder("tree.vek");
        const auto merged = NodeTestTree::Contents(*family.a);
        MergeCutAfterFirstSwap(dataFile, family.a->title);
        ASSERT_FALSE(family.Marker().empty());

        int start[2];
        int reports[2][2];
        ASSERT_EQ(pipe(start), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pipe(reports[i]), 0);
            children[i] = LookInChild(dataFile, start, reports[i][1]);
            ASSERT_GE(children[i], 0);
            close(reports[i][1]);
        }
        close(start[0]);
        // Both go as the end closes.
        close(start[1]);
        int finished = 0;
        for (int i = 0; i < 2; ++i) {
            const std::vector<int> texts = ReadTexts(reports[i][0]);
            close(reports[i][0]);
            int status = 0;
            ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            for (int text : texts)
                EXPECT_EQ(text, TEXT_MERGE_FINISHED) << "look " << i;
            finished += (int)texts.size();
        }
        EXPECT_EQ(finished, 1) << "finished once";
        LoadedTree after(dataFile);
        ASSERT_NE(after.ui.root, nullptr);
        EXPECT_TRUE(after.ui.root->children.empty());
        EXPECT_EQ(NodeTestTree::Contents(*after.ui.root), merged);
        EXPECT_TRUE(family.Marker().empty());
        EXPECT_TRUE(LeftoverTemporaries(family.tree.dir.Path()).empty());
        EXPECT_EQ(StateFiles(state.Path(), "changes"), "");
        if (HasFailure())
            break;
    }
}

namespace {

// A file made in folder (made when missing) as a kill leaves it: its name and content.
void Plant(const std::string& folder, const std::string& name, const std::string& content)
{
    ASSERT_EQ(RunCommand("mkdir -p -m 700 " + ShellQuote(folder)), 0);
    WriteFileText(folder + "/" + name, content);
}

// name in folder opened and locked as a live run holds it; the descriptor.
int HoldLocked(const std::string& folder, const std::string& name)
{
    const int fd = open((folder + "/" + name).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << name;
    return fd;
}

}  // namespace

TEST(ChangeLookRecords, TheNextLookRemovesWhatKillsLeftInTheStateFolder)
{
    TempDir state;
    ScopedStateHome stateHome(state.Path());
    RootAndChild family;
    ASSERT_TRUE(family.tree.ui.SaveData());
    const std::string changes = state.Path() + "/vek/changes";
    const std::string copies = state.Path() + "/vek/copies";
    const std::string other = StatePathDigest("/elsewhere/other.vek");
    const std::string mine = StatePathDigest(RecordTreeFile(family.tree.ui.dataFile));
    // Left by kills: a lock's file whose record was never placed, or whose record went; a
    // first write's temporary never linked to its name; a rewrite's temporary beside the
    // record it was to replace (of another tree, so that this look acts on none); a copy's
    // record made and never written.
    Plant(changes, mine + "-0.change.lock", "");
    Plant(changes, other + "-3.change.lock", "");
    Plant(changes, other + "-4.change_VEK_TEMP", "VEK change record 1\n");
    Plant(changes, other + "-4.change.lock", "");
    Plant(changes, other + "-5.change", "VEK change record 1\n");
    Plant(changes, other + "-5.change_VEK_TEMP", "VEK change record 1\n");
    Plant(copies, other + "-0.copy", "");
    // Held by live runs: a lock's file before its record is placed, with the first write's
    // temporary; a copy's record made and not yet written.
    Plant(changes, mine + "-1.change.lock", "");
    Plant(changes, mine + "-1.change_VEK_TEMP", "VEK change record 1\n");
    Plant(copies, other + "-1.copy", "");
    const int heldChange = HoldLocked(changes, mine + "-1.change.lock");
    const int heldCopy = HoldLocked(copies, other + "-1.copy");
    // Not of the state folder's own naming.
    Plant(changes, "notes.change.lock", "");
    Plant(changes, other + "-6.change.lock.old", "");

    EXPECT_TRUE(LookAtTreeRecords(family.tree.ui));
    EXPECT_TRUE(family.tree.ui.shown.empty());
    EXPECT_EQ(StateFiles(state.Path(), "changes"),
              NameList({other + "-5.change", other + "-6.change.lock.old",
                        mine + "-1.change.lock", mine + "-1.change_VEK_TEMP",
                        "notes.change.lock"}));
    EXPECT_EQ(StateFiles(state.Path(), "copies"), other + "-1.copy\n");
    close(heldChange);
    close(heldCopy);

    // Once the runs are gone, their leftovers go too.
    EXPECT_TRUE(LookAtTreeRecords(family.tree.ui));
    EXPECT_EQ(StateFiles(state.Path(), "changes"),
              NameList({other + "-5.change", other + "-6.change.lock.old", "notes.change.lock"}));
    EXPECT_EQ(StateFiles(state.Path(), "copies"), "");
}
