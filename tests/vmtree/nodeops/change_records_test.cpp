// Where the records of a change under way live: in the user's own state folder, written before
// the first file of the change is made. An operation whose record cannot be written does no
// work at all; one whose disks carry another change's files leaves them alone.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/change_record_files.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/model/file_replacing_write.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_guard.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

int g_renameFailAt = 0;
int g_renameCount = 0;

namespace {

typedef RootAndChild Family;

struct Operation {
    const char* name;
    std::function<void(Family&)> run;
};

const Operation kOperations[] = {
    {"create child", [](Family& f) { CreateChildNodeOperation(f.tree.ui, f.a, false); }},
    {"merge", [](Family& f) { MergeIntoParentOperation(f.tree.ui, f.a); }},
    {"delete leaf", [](Family& f) { DeleteLeafNodeOperation(f.tree.ui, f.a); }},
    {"delete root", [](Family& f) { DeleteRootNodeOperation(f.tree.ui); }},
};

struct BrokenState {
    const char* name;
    // Spoils the state folder root/vek (root exists).
    const char* spoil;
    // The folder the box names (below root), and what it says is wrong with it.
    const char* atFault;
    const char* what;
};

const BrokenState kBrokenStates[] = {
    {"a file in the place of its folder", "printf x > \"$S/vek\"", "/vek",
     "a file stands in its place, not a folder"},
    {"a file in the place of the records' folder",
     "mkdir -m 700 \"$S/vek\" && printf x > \"$S/vek/changes\"", "/vek/changes",
     "a file stands in its place, not a folder"},
    {"a folder its owner may not write", "mkdir -m 500 \"$S/vek\"", "/vek",
     "its owner may not read, write or enter it"},
    {"a folder others can write", "mkdir -m 777 \"$S/vek\" && chmod 777 \"$S/vek\"", "/vek",
     "others can write in it"},
    {"a link to a folder", "mkdir -m 700 \"$S/elsewhere\" && ln -s elsewhere \"$S/vek\"",
     "/vek", "a link stands in its place"},
    {"the state folder open to others", "chmod 777 \"$S\"", "", "others can write in it"},
};

// The files of the test's folder but the state folder's.
std::map<std::string, std::string> TreeFilesOnly(std::map<std::string, std::string> files)
{
    for (auto it = files.begin(); it != files.end();)
        it = it->first.compare(0, 8, "./state/") == 0 ? files.erase(it) : std::next(it);
    return files;
}

}  // namespace

TEST(ChangeRecords, AnUnusableStateFolderRefusesBeforeAnyWork)
{
    // Every refusal leaves the tree as it was, so one tree serves every case, each with a
    // state folder of its own.
    Family family;
    ASSERT_EQ(mkdir(family.tree.Folder("state").c_str(), 0700), 0);
    const auto files = TreeFilesOnly(family.tree.AllFiles());
    const std::string titles = TitlesInMemory(*family.tree.ui.root);
    int n = 0;
    for (const Operation& operation : kOperations) {
        for (const BrokenState& broken : kBrokenStates) {
            SCOPED_TRACE(std::string(operation.name) + ", " + broken.name);
            const std::string state = family.tree.Folder("state/" + std::to_string(n++));
            ScopedStateHome home(state);
            ASSERT_EQ(RunCommand("S=" + ShellQuote(state) + "; " + broken.spoil), 0);
            family.tree.ui.shown.clear();
            operation.run(family);
            ASSERT_EQ(family.tree.ui.Texts().empty() ? 0 : family.tree.ui.Texts().back(),
                      TEXT_STATE_FOLDER_UNUSABLE);
            EXPECT_EQ(NodeTestTree::Narrow(family.tree.ui.shown.back().argument),
                      state + broken.atFault);
            EXPECT_EQ(NodeTestTree::Narrow(family.tree.ui.shown.back().argument1), broken.what);
            // Nothing was made through a link or in a folder at fault.
            EXPECT_FALSE(PathExists(state + "/elsewhere/changes"));
            EXPECT_EQ(TitlesInMemory(*family.tree.ui.root), titles);
            // Nothing in the tree's folders was made, changed or removed.
            EXPECT_EQ(TreeFilesOnly(family.tree.AllFiles()), files);
        }
    }
}

TEST(ChangeRecords, NothingIsLeftBesideTheTreeAndTheRecordGoesWithTheOperation)
{
    Family family;
    const std::string state = family.tree.Folder("state");
    ScopedStateHome home(state);
    MergeIntoParentOperation(family.tree.ui, family.a);
    EXPECT_TRUE(family.tree.ui.root->children.empty());
    EXPECT_TRUE(TreeRecords(family.tree.ui.dataFile).empty());
    for (const auto& file : family.tree.AllFiles())
        EXPECT_EQ(file.first.find("_VEK_"), std::string::npos) << file.first;
    struct stat info;
    ASSERT_EQ(stat((state + "/vek/changes").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Looks while a merge has made its temporaries and not yet committed them: by another tree
// file naming the same machines (a backup copy) and by a second tab on the same tree file.
// Neither takes what the running merge made, and the merge ends as it would alone.
TEST(ChangeRecords, LooksDuringAnOperationLeaveItsFilesAlone)
{
    Family family;
    ScopedStateHome home(family.tree.Folder("state"));
    const std::string dataFile = NodeTestTree::Narrow(family.tree.ui.dataFile);
    ASSERT_TRUE(family.tree.ui.SaveData());
    ASSERT_EQ(RunCommand("cp " + ShellQuote(dataFile) + " " +
                         ShellQuote(family.tree.Folder("backup.vek"))),
              0);
    const std::vector<std::string> merged = NodeTestTree::Contents(*family.a);
    int looks = 0;
    family.tree.ui.afterWorker = [&] {
        if (looks++ > 0)
            return;
        const auto files = family.tree.AllFiles();
        bool temporaries = false;
        for (const auto& file : files)
            temporaries = temporaries || file.first.find("_VEK_TEMP") != std::string::npos;
        EXPECT_TRUE(temporaries) << "the merge has made its new files";
        for (const std::string& other : {family.tree.Folder("backup.vek"), dataFile}) {
            LoadedTree tab(other);
            EXPECT_TRUE(LookAtTreeRecords(tab.ui));
            EXPECT_TRUE(tab.ui.shown.empty());
        }
        EXPECT_EQ(family.tree.AllFiles(), files);
    };
    MergeIntoParentOperation(family.tree.ui, family.a);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(family.tree.ui.Texts(), std::vector<int>{TEXT_ASK_MERGE});
    EXPECT_TRUE(family.tree.ui.root->children.empty());
    EXPECT_EQ(NodeTestTree::Contents(*family.tree.ui.root), merged);
    EXPECT_TRUE(TreeRecords(family.tree.ui.dataFile).empty());
}

// A create child whose save is refused (the tree file changed meanwhile): the page reads the
// tree again as the file holds it, without the child, and the look that follows removes every
// file the create made, as after a run cut short.
TEST(ChangeRecords, ACreateWhoseSaveIsRefusedLeavesNothingBehind)
{
    Family family;
    ScopedStateHome home(family.tree.Folder("state"));
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const auto files = TreeFilesOnly(family.tree.AllFiles());
    ui.failSave = true;
    ui.clock = 1700000999;
    CreateChildNodeOperation(ui, family.a, false);
    ASSERT_EQ(family.a->children.size(), 1u) << "made, but not saved";
    EXPECT_EQ(TreeRecords(ui.dataFile).size(), 1u) << "kept for the look";

    ui.failSave = false;
    ui.shown.clear();
    ASSERT_TRUE(ReadTreeDataFile(ui.dataFile, ui.root));
    EXPECT_TRUE(LookAtTreeRecords(ui));
    EXPECT_EQ(ui.Texts(), std::vector<int>{TEXT_CREATE_UNDONE});
    EXPECT_EQ(TreeFilesOnly(family.tree.AllFiles()), files);
    EXPECT_TRUE(TreeRecords(ui.dataFile).empty());
}

// Temporaries of the tree data file left by saves cut short before a change began are anyone's
// as far as the program can tell: they stay. The one a save of the change left (past them all)
// is named by the change's record, and the look removes it; saves go on past the rest.
TEST(ChangeRecords, TreeSaveLeftoversGoOnlyWhenARecordNamesThem)
{
    Family family;
    ScopedStateHome home(family.tree.Folder("state"));
    ScriptedNodeUi& ui = family.tree.ui;
    ASSERT_TRUE(ui.SaveData());
    const std::string dataFile = NodeTestTree::Narrow(ui.dataFile);
    const int foreign = 20;
    for (int n = 0; n < foreign; ++n)
        WriteFileText(TemporaryNameFor(dataFile, n), "foreign");
    CHANGE_RECORD_TEXT marker =
        BegunChangeRecord(ui, *family.a, COMMIT_OPERATION_MERGE, {family.a, ui.root.get()});
    // A save of the change, cut short: its temporary takes the first free name, and the
    // record holds what the run made under it.
    const std::string cutShort = TemporaryNameFor(dataFile, foreign);
    WriteFileText(cutShort, "<partial");
    marker.madeWere.assign(marker.made.size(), FILE_IDENTITY());
    for (size_t i = 0; i < marker.made.size(); ++i)
        if (marker.made[i] == cutShort)
            marker.madeWere[i] = IdentityOf(cutShort);
    const std::string record = WriteTreeRecord(ui.dataFile, marker);

    EXPECT_TRUE(LookAtTreeRecords(ui));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_FALSE(PathExists(cutShort));
    EXPECT_FALSE(PathExists(record));
    for (int n = 0; n < foreign; ++n)
        EXPECT_EQ(ReadFileText(TemporaryNameFor(dataFile, n)), "foreign") << n;
    EXPECT_TRUE(ui.SaveData());
    EXPECT_FALSE(PathExists(cutShort));
}
