// Delete and merge remove a node's files without following a link. A link in the node's
// folder leads to the user's files elsewhere: they keep their bytes, mode and owner. A node
// folder swapped for a link to another machine's folder keeps every file of that machine: the
// node leaves the tree all the same, and a box names the folder. The next look that finishes
// a delete or a merge cut short does the same.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/forked_jobs.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

// What the user keeps elsewhere: files a node's .vmx can name through a link.
const char* const kVictims[] = {"thesis.odt", "photos.vmss", "photos.vmem"};

// Private files of another user, so that a file made again, or given to this process's user,
// shows in FolderState.
void MakePrivate(const std::string& folder)
{
    ASSERT_EQ(RunCommand("chmod -R go-rwx " + ShellQuote(folder)), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(RunCommand("chown -R 65534:65534 " + ShellQuote(folder)), 0);
    }
}

// Replaces the lines of key in the .vmx with one naming value.
void SetVmxValue(const std::string& vmx, const std::string& key, const std::string& value)
{
    std::string kept;
    std::string text = ReadFileText(vmx);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, key.size() + 1, key + " ") != 0 &&
            line.compare(0, key.size() + 1, key + "=") != 0)
            kept += line;
        start = end;
    }
    WriteFileText(vmx, kept + key + " = \"" + value + "\"\n");
}

// root -> A, and with a grandchild A -> B; each child in a folder of its own, below the
// tree's folder or below the folder above in it.
struct FamilyInFolders {
    NodeTestTree tree;
    TempDir outside;
    std::string above;
    CVEKNode* a = nullptr;
    CVEKNode* b = nullptr;

    explicit FamilyInFolders(bool grandchild, const std::string& aboveFolder = std::string())
        : tree(MonolithicAndSplitDisks()), above(aboveFolder)
    {
        if (!above.empty()) {
            EXPECT_EQ(mkdir(tree.Folder(above).c_str(), 0755), 0);
        }
        a = AddChildIn("A", tree.ui.root.get(), 0x41);
        if (grandchild && a != nullptr)
            b = AddChildIn("B", a, 0x42);
        tree.ui.shown.clear();
    }
    CVEKNode* AddChildIn(const std::string& name, CVEKNode* parent, int pattern)
    {
        EXPECT_EQ(mkdir(ChildFolder(name).c_str(), 0755), 0);
        tree.ui.folder = NodeTestTree::Wide(ChildFolder(name));
        return AddChildNode(tree, parent, pattern);
    }
    std::string ChildFolder(const std::string& name) const
    {
        return tree.Folder(above.empty() ? name : above + "/" + name);
    }
    std::string AFolder() const { return ChildFolder("A"); }
    std::string AVmx() const { return NodeTestTree::Narrow(NodeVmxPath(*a)); }
    // The tree's records of changes under way (the test's own state folder).
    std::vector<std::string> Records() const { return TreeRecords(tree.ui.dataFile); }

    // A's .vmx names files in A/sub; suspended adds a state file (a merge refuses one).
    void NameFilesInSub(bool suspended)
    {
        SetVmxValue(AVmx(), "nvram", "sub/thesis.odt");
        if (suspended)
            SetVmxValue(AVmx(), "checkpoint.vmState", "sub/photos.vmss");
    }
    // A/sub, a link to the user's files elsewhere.
    void LinkSubToVictims()
    {
        for (const char* name : kVictims)
            WriteFileText(outside.File(name), std::string("the user's ") + name);
        MakePrivate(outside.Path());
        ASSERT_EQ(symlink(outside.Path().c_str(), (AFolder() + "/sub").c_str()), 0);
    }
    // A moved away, and in its place a link to another machine's folder with the same file
    // names (a copy of A).
    void SwapAForLinkToOtherMachine()
    {
        const std::string other = outside.File("other");
        ASSERT_EQ(RunCommand("cp -a " + ShellQuote(AFolder()) + " " + ShellQuote(other)), 0);
        MakePrivate(other);
        ASSERT_EQ(rename(AFolder().c_str(), tree.Folder("A.away").c_str()), 0);
        ASSERT_EQ(symlink(other.c_str(), AFolder().c_str()), 0);
    }
};

enum OPERATION { DELETE_LEAF, DELETE_INNER, MERGE, DELETE_ROOT };

int Question(OPERATION operation)
{
    return operation == DELETE_LEAF    ? TEXT_ASK_DELETE_LEAF
           : operation == DELETE_INNER ? TEXT_ASK_DELETE_INNER
           : operation == MERGE        ? TEXT_ASK_MERGE
                                       : TEXT_ASK_DELETE_ROOT;
}

void RunOperation(OPERATION operation, FamilyInFolders& family)
{
    ScriptedNodeUi& ui = family.tree.ui;
    if (operation == DELETE_LEAF)
        DeleteLeafNodeOperation(ui, family.a);
    else if (operation == DELETE_INNER)
        DeleteInnerNodeOperation(ui, family.a);
    else if (operation == MERGE)
        MergeIntoParentOperation(ui, family.a);
    else
        DeleteRootNodeOperation(ui);
}

// The root's children once A is out of the tree.
std::vector<CVEKNode*> ChildrenWithoutA(const FamilyInFolders& family)
{
    return family.b != nullptr ? std::vector<CVEKNode*>{family.b} : std::vector<CVEKNode*>{};
}

std::vector<CVEKNode*> RootChildren(const ScriptedNodeUi& ui)
{
    std::vector<CVEKNode*> children;
    for (const auto& child : ui.root->children)
        children.push_back(child.get());
    return children;
}

struct OperationCase {
    const char* name;
    OPERATION operation;
    bool swapFolder;   // A itself swapped for a link; else A/sub is a link
};

const OperationCase kOperationCases[] = {
    {"delete leaf, linked subfolder", DELETE_LEAF, false},
    {"delete inner node, linked subfolder", DELETE_INNER, false},
    {"merge, linked subfolder", MERGE, false},
    {"delete leaf, node folder swapped for a link", DELETE_LEAF, true},
    {"delete inner node, node folder swapped for a link", DELETE_INNER, true},
    {"merge, node folder swapped for a link", MERGE, true},
};

TEST(NodeRemovalLinks, OperationsNeverRemoveThroughALink)
{
    const int count = int(sizeof(kOperationCases) / sizeof(kOperationCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const OperationCase& c = kOperationCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(c.operation == DELETE_INNER);
        ASSERT_NE(family.a, nullptr);
        const std::string aVmx = family.AVmx();
        if (c.swapFolder) {
            family.SwapAForLinkToOtherMachine();
        } else {
            family.NameFilesInSub(c.operation != MERGE);
            family.LinkSubToVictims();
        }
        const auto elsewhere = FolderState(family.outside.Path());
        RunOperation(c.operation, family);

        ScriptedNodeUi& ui = family.tree.ui;
        EXPECT_EQ(FolderState(family.outside.Path()), elsewhere);
        EXPECT_EQ(RootChildren(ui), ChildrenWithoutA(family));
        if (c.swapFolder) {
            ASSERT_EQ(ui.Texts(), (std::vector<int>{Question(c.operation), TEXT_NODE_FOLDER_LINKED}));
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), family.AFolder());
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<int>{Question(c.operation)});
            EXPECT_FALSE(PathExists(aVmx)) << "the node's own files still go";
        }
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

struct RecoveryCase {
    const char* name;
    const char* operation;   // COMMIT_OPERATION_*
    bool swapFolder;         // A itself swapped for a link; else A/sub
};

const RecoveryCase kRecoveryCases[] = {
    {"delete, subfolder swapped for a link", COMMIT_OPERATION_DELETE, false},
    {"merge, subfolder swapped for a link", COMMIT_OPERATION_MERGE, false},
    {"delete, node folder swapped for a link", COMMIT_OPERATION_DELETE, true},
    {"merge, node folder swapped for a link", COMMIT_OPERATION_MERGE, true},
};

// The record of a delete or merge of A cut short before its removals.
void WriteTakingOutRecord(FamilyInFolders& family, const char* operation)
{
    ScriptedNodeUi& ui = family.tree.ui;
    CHANGE_RECORD_TEXT marker;
    marker.title = family.a->title;
    marker.operation = operation;
    marker.nodeVmx = family.AVmx();
    for (const std::wstring& file : NodeFilesToRemove(*family.a, ui.root.get()))
        marker.removals.push_back(NodeTestTree::Narrow(file));
    WriteTreeRecord(ui.dataFile, marker);
}

// A's files in A/sub, moved elsewhere after the record was written and reached through a
// link in their place: the same files, so the record still matches them.
void SwapSubForLink(FamilyInFolders& family)
{
    const std::string sub = family.AFolder() + "/sub";
    const std::string moved = family.outside.File("sub");
    ASSERT_EQ(rename(sub.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), sub.c_str()), 0);
    MakePrivate(moved);
}

// A moved elsewhere after the record was written, a link in its place.
void SwapFolderForLink(FamilyInFolders& family)
{
    const std::string moved = family.outside.File("other");
    ASSERT_EQ(rename(family.AFolder().c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(moved.c_str(), family.AFolder().c_str()), 0);
    MakePrivate(moved);
}

TEST(NodeRemovalLinks, NextLookNeverRemovesThroughALink)
{
    const int count = int(sizeof(kRecoveryCases) / sizeof(kRecoveryCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const RecoveryCase& c = kRecoveryCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(false);
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string aVmx = family.AVmx();   // A is gone from memory with the tree
        ASSERT_EQ(mkdir((family.AFolder() + "/sub").c_str(), 0755), 0);
        for (const char* name : kVictims)
            WriteFileText(family.AFolder() + "/sub/" + name, std::string("A's ") + name);
        family.NameFilesInSub(true);
        WriteTakingOutRecord(family, c.operation);
        if (c.swapFolder)
            SwapFolderForLink(family);
        else
            SwapSubForLink(family);
        const auto elsewhere = FolderState(family.outside.Path());

        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(FolderState(family.outside.Path()), elsewhere);
        const int finished = std::string(c.operation) == COMMIT_OPERATION_MERGE
                                 ? TEXT_MERGE_FINISHED
                                 : TEXT_DELETE_FINISHED;
        if (c.swapFolder) {
            ASSERT_EQ(ui.Texts(), (std::vector<int>{finished, TEXT_NODE_FOLDER_LINKED}));
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), family.AFolder());
        } else {
            EXPECT_EQ(ui.Texts(), std::vector<int>{finished});
            EXPECT_FALSE(PathExists(aVmx)) << "the node's own files still go";
        }
        EXPECT_TRUE(ui.root->children.empty());
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

// Who could have put a link on the way: another account that owns the folder holding it,
// or anyone at all, the user included, where the folder is open to everyone's writes.
enum PLANTER { ANOTHER_ACCOUNT, ANYONE };

// The folder that holds the link made writable by others as planter says, and the link
// (already in place) given to the other account when it planted it.
void OpenToPlanter(const std::string& holder, const std::string& link, PLANTER planter)
{
    if (planter == ANYONE) {
        ASSERT_EQ(chmod(holder.c_str(), 0777), 0);
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "another account's folder needs root";
    ASSERT_EQ(chown(holder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
}

// folder moved to folder + ".away" and, in its place, a link to a copy of it at copy: the
// user's own copy (a backup) that an operation through the link would change.
void SwapForLinkToCopy(const std::string& folder, const std::string& copy)
{
    ASSERT_EQ(RunCommand("cp -a " + ShellQuote(folder) + " " + ShellQuote(copy)), 0);
    ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
    ASSERT_EQ(symlink(copy.c_str(), folder.c_str()), 0);
}

void PutBack(const std::string& folder, const std::string& holder)
{
    ASSERT_EQ(unlink(folder.c_str()), 0);
    ASSERT_EQ(rename((folder + ".away").c_str(), folder.c_str()), 0);
    ASSERT_EQ(chmod(holder.c_str(), 0700), 0);
    ASSERT_EQ(chown(holder.c_str(), geteuid(), getegid()), 0);
}

struct PlantedWayCase {
    const char* name;
    OPERATION operation;
    PLANTER planter;
};

const PlantedWayCase kPlantedWayCases[] = {
    {"delete leaf, another account's link", DELETE_LEAF, ANOTHER_ACCOUNT},
    {"delete inner node, another account's link", DELETE_INNER, ANOTHER_ACCOUNT},
    {"merge, another account's link", MERGE, ANOTHER_ACCOUNT},
    {"delete root, another account's link", DELETE_ROOT, ANOTHER_ACCOUNT},
    {"delete leaf, the user's link in an open folder", DELETE_LEAF, ANYONE},
    {"delete inner node, the user's link in an open folder", DELETE_INNER, ANYONE},
    {"merge, the user's link in an open folder", MERGE, ANYONE},
    {"delete root, the user's link in an open folder", DELETE_ROOT, ANYONE},
};

// The operation refused before any work, the box naming link; the user's copy and the tree's
// folder exactly as they were, no record left; put back, the same operation goes through.
void ExpectRefusedThenDoneOncePutBack(FamilyInFolders& family, const PlantedWayCase& c,
                                      const std::string& link, const std::string& holder,
                                      const std::string& copy)
{
    ScriptedNodeUi& ui = family.tree.ui;
    const auto copyBefore = FolderState(copy);
    const auto treeBefore = FolderState(family.tree.dir.Path());
    ui.shown.clear();
    RunOperation(c.operation, family);
    ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_PLANTED_LINK});
    EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), link);
    EXPECT_EQ(FolderState(copy), copyBefore);
    EXPECT_EQ(FolderState(family.tree.dir.Path()), treeBefore);
    EXPECT_EQ(RootChildren(ui).size(), 1u);
    EXPECT_EQ(family.Records(), std::vector<std::string>());

    PutBack(link, holder);
    ui.shown.clear();
    RunOperation(c.operation, family);
    EXPECT_EQ(ui.Texts(), std::vector<int>{Question(c.operation)});
    EXPECT_EQ(FolderState(copy), copyBefore) << "the copy is no file of the tree's";
}

// tree/P/A (and tree/P/B) with P swapped for a link to the user's own copy of P elsewhere,
// planted where the user cannot tell who made it: every operation stops before any work.
TEST(NodeRemovalLinks, FolderAboveTheNodeSwappedForAPlantedLinkIsNeverFollowed)
{
    const int count = int(sizeof(kPlantedWayCases) / sizeof(kPlantedWayCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const PlantedWayCase& c = kPlantedWayCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(c.operation == DELETE_INNER, "P");
        ASSERT_NE(family.a, nullptr);
        ASSERT_TRUE(family.tree.ui.SaveData());
        const std::string holder = family.tree.dir.Path();
        const std::string folder = family.tree.Folder("P");
        const std::string copy = family.outside.File("P");
        SwapForLinkToCopy(folder, copy);
        OpenToPlanter(holder, folder, c.planter);
        ExpectRefusedThenDoneOncePutBack(family, c, folder, holder, copy);
    });
}

// The whole tree folder swapped for a link to the user's copy of it, in a shared folder.
TEST(NodeRemovalLinks, TreeFolderSwappedForAPlantedLinkIsNeverFollowed)
{
    const int count = int(sizeof(kPlantedWayCases) / sizeof(kPlantedWayCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const PlantedWayCase& c = kPlantedWayCases[index];
        SCOPED_TRACE(c.name);
        TempDir place;
        const std::string shared = place.File("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(setenv("TMPDIR", shared.c_str(), 1), 0);
        FamilyInFolders family(c.operation == DELETE_INNER);
        ASSERT_NE(family.a, nullptr);
        ASSERT_TRUE(family.tree.ui.SaveData());
        const std::string folder = family.tree.dir.Path();
        const std::string copy = place.File("backup");
        SwapForLinkToCopy(folder, copy);
        OpenToPlanter(shared, folder, c.planter);
        ExpectRefusedThenDoneOncePutBack(family, c, folder, shared, copy);
    });
}

// A link the user keeps in a folder only the user can write (a folder of machines on
// another disk) is followed by every operation: the files go, or are made, where it leads.
TEST(NodeRemovalLinks, TheUsersOwnLinkOnTheWayIsFollowed)
{
    RunForkedJobs(6, 300, [&](int index) {
        FamilyInFolders family(index == DELETE_INNER, "VMs");
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string folder = family.tree.Folder("VMs");
        const std::string data = family.outside.File("VMs");
        ASSERT_EQ(rename(folder.c_str(), data.c_str()), 0);
        ASSERT_EQ(symlink(data.c_str(), folder.c_str()), 0);
        ui.shown.clear();
        if (index == 4) {
            ASSERT_EQ(mkdir(family.ChildFolder("C").c_str(), 0755), 0);
            ui.folder = NodeTestTree::Wide(family.ChildFolder("C"));
            CreateChildNodeOperation(ui, family.a, false);
            ASSERT_EQ(family.a->children.size(), 1u) << "a child made through the link";
            EXPECT_TRUE(PathExists(data + "/C/" +
                                   NodeTestTree::Narrow(family.a->children[0]->vmxFile)));
        } else if (index == 5) {
            ASSERT_EQ(mkdir(family.ChildFolder("copy").c_str(), 0755), 0);
            ui.folder = NodeTestTree::Wide(family.ChildFolder("copy"));
            ui.answers = {MESSAGE_RESULT_NO};
            EXPECT_EQ(CopyNodeOperation(ui, family.a, false), 0) << "a copy made through the link";
            EXPECT_TRUE(PathExists(data + "/copy/" + NodeTestTree::Narrow(family.a->vmxFile)));
        } else {
            const OPERATION operation = OPERATION(index);
            const std::string gone = operation == DELETE_ROOT
                                         ? NodeTestTree::Narrow(NodeVmxPath(*ui.root))
                                         : family.AVmx();
            RunOperation(operation, family);
            EXPECT_EQ(ui.Texts(), std::vector<int>{Question(operation)});
            EXPECT_FALSE(PathExists(gone)) << "the node's files went, where the link leads";
        }
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

// A gid no account names, neither as a group nor as a primary group: held by this process
// alone, it is a group no one else is in.
gid_t GidNoAccountNames()
{
    for (gid_t gid = 54321; gid < 54421; ++gid) {
        if (getgrgid(gid) != nullptr)
            continue;
        bool named = false;
        setpwent();
        for (struct passwd* entry = getpwent(); entry != nullptr; entry = getpwent())
            named = named || entry->pw_gid == gid;
        endpwent();
        if (!named)
            return gid;
    }
    return 0;
}

// The user's link to the folder of machines, kept in a folder that the user's own group may
// write too (a user private group with umask 002): every node operation follows it as in a
// folder only the user writes. The same folder of a group another account is in (nobody's
// primary group) is refused as before.
TEST(NodeRemovalLinks, TheUsersLinkInAFolderOfTheUsersOwnGroupIsFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a group of the user's alone and another's are made with root's rights";
    const gid_t own = GidNoAccountNames();
    ASSERT_NE(own, 0u) << "no free gid";
    const gid_t shared = 65534;
    ASSERT_NE(getpwuid(65534), nullptr);
    ASSERT_EQ(getpwuid(65534)->pw_gid, shared);
    RunForkedJobs(4, 300, [&](int index) {
        const bool ownGroup = index < 2;
        const OPERATION operation = index % 2 == 0 ? DELETE_LEAF : MERGE;
        const gid_t group = ownGroup ? own : shared;
        SCOPED_TRACE(std::string(ownGroup ? "own group, " : "shared group, ") +
                     (operation == DELETE_LEAF ? "delete leaf" : "merge"));
        ASSERT_EQ(setgroups(1, &group), 0);
        ASSERT_EQ(setgid(group), 0);
        FamilyInFolders family(false, "VMs");
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        ASSERT_TRUE(ui.SaveData());
        const std::string holder = family.tree.dir.Path();
        const std::string folder = family.tree.Folder("VMs");
        const std::string data = family.outside.File("VMs");
        ASSERT_EQ(rename(folder.c_str(), data.c_str()), 0);
        ASSERT_EQ(symlink(data.c_str(), folder.c_str()), 0);
        ASSERT_EQ(chown(holder.c_str(), geteuid(), group), 0);
        ASSERT_EQ(chmod(holder.c_str(), 0775), 0);
        const std::string aVmx = family.AVmx();
        ui.shown.clear();
        RunOperation(operation, family);
        if (ownGroup) {
            EXPECT_EQ(ui.Texts(), std::vector<int>{Question(operation)});
            EXPECT_FALSE(PathExists(aVmx)) << "A's files went, where the link leads";
            EXPECT_TRUE(RootChildren(ui).empty());
        } else {
            ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_PLANTED_LINK});
            EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), folder);
            EXPECT_TRUE(PathExists(aVmx));
            EXPECT_EQ(RootChildren(ui).size(), 1u);
        }
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

// A delete or merge cut short, then the folder above the node swapped for a planted link to
// the user's copy of it: the look acts on nothing and keeps the record, a box names the
// link; put back, the next look finishes the change.
TEST(NodeRemovalLinks, NextLookStopsAtAPlantedLinkAboveTheNode)
{
    const char* const operations[] = {COMMIT_OPERATION_DELETE, COMMIT_OPERATION_MERGE};
    RunForkedJobs(2, 300, [&](int index) {
        const char* operation = operations[index];
        SCOPED_TRACE(operation);
        FamilyInFolders family(false, "P");
        ASSERT_NE(family.a, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        const std::string aVmx = family.AVmx();
        WriteTakingOutRecord(family, operation);
        const std::string holder = family.tree.dir.Path();
        const std::string folder = family.tree.Folder("P");
        const std::string copy = family.outside.File("P");
        SwapForLinkToCopy(folder, copy);
        OpenToPlanter(holder, folder, ANOTHER_ACCOUNT);
        const auto copyBefore = FolderState(copy);
        const auto treeBefore = FolderState(holder);

        EXPECT_TRUE(LookAtTreeRecords(ui));
        ASSERT_EQ(ui.Texts(), std::vector<int>{TEXT_PLANTED_LINK});
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[0].argument), folder);
        EXPECT_EQ(FolderState(copy), copyBefore);
        EXPECT_EQ(FolderState(holder), treeBefore);
        EXPECT_EQ(family.Records().size(), 1u);
        EXPECT_EQ(RootChildren(ui).size(), 1u);

        PutBack(folder, holder);
        ui.shown.clear();
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_EQ(ui.Texts().size(), 1u);
        EXPECT_TRUE(ui.root->children.empty());
        EXPECT_FALSE(PathExists(aVmx));
        EXPECT_EQ(FolderState(copy), copyBefore);
        EXPECT_EQ(family.Records(), std::vector<std::string>());
    });
}

struct SwapMomentCase {
    const char* name;
    OPERATION operation;
    bool duringDiskWork;   // else while the operation's question is open
};

const SwapMomentCase kSwapMomentCases[] = {
    {"merge, swapped during the question", MERGE, false},
    {"delete inner node, swapped during the question", DELETE_INNER, false},
    {"merge, swapped during the disk work", MERGE, true},
    {"delete inner node, swapped during the disk work", DELETE_INNER, true},
};

// The folder above the node swapped for a planted link once the operation's first look has
// passed: the operation stops before its first file or before its first rename, the user's
// copy gets nothing, and what the operation made waits with its record for the look that
// finds the way safe again.
TEST(NodeRemovalLinks, LinkPlantedWhileTheOperationRunsStopsIt)
{
    const int count = int(sizeof(kSwapMomentCases) / sizeof(kSwapMomentCases[0]));
    RunForkedJobs(count, 300, [](int index) {
        const SwapMomentCase& c = kSwapMomentCases[index];
        SCOPED_TRACE(c.name);
        FamilyInFolders family(true, "P");
        ASSERT_NE(family.b, nullptr);
        ScriptedNodeUi& ui = family.tree.ui;
        ASSERT_TRUE(ui.SaveData());
        const std::string holder = family.tree.dir.Path();
        const std::string folder = family.tree.Folder("P");
        const std::string copy = family.outside.File("P");
        ASSERT_EQ(RunCommand("cp -a " + ShellQuote(folder) + " " + ShellQuote(copy)), 0);
        const auto copyBefore = FolderState(copy);
        const auto contents = TreeContents(*ui.root);
        bool swapped = false;
        const auto swap = [&]() {
            if (swapped)
                return;
            swapped = true;
            ASSERT_EQ(rename(folder.c_str(), (folder + ".away").c_str()), 0);
            ASSERT_EQ(symlink(copy.c_str(), folder.c_str()), 0);
            OpenToPlanter(holder, folder, ANOTHER_ACCOUNT);
        };
        if (c.duringDiskWork)
            ui.afterWorker = swap;
        else
            ui.onMessage = [&](int text) {
                if (text == Question(c.operation))
                    swap();
            };
        RunOperation(c.operation, family);
        ui.afterWorker = nullptr;
        ui.onMessage = nullptr;
        ASSERT_TRUE(swapped);
        ASSERT_EQ(ui.Texts(), (std::vector<int>{Question(c.operation), TEXT_PLANTED_LINK}));
        EXPECT_EQ(NodeTestTree::Narrow(ui.shown[1].argument), folder);
        // A disk step that began after the swap made its temporaries where the link leads:
        // new files only, every file of the user's copy as it was.
        auto copyAfter = FolderState(copy);
        for (const std::string& made : LeftoverTemporaries(copy))
            copyAfter.erase(made);
        EXPECT_EQ(copyAfter, copyBefore);
        EXPECT_TRUE(c.duringDiskWork || LeftoverTemporaries(copy).empty());
        EXPECT_EQ(RootChildren(ui).size(), 1u);

        PutBack(folder, holder);
        ui.shown.clear();
        EXPECT_TRUE(LookAtTreeRecords(ui));
        EXPECT_TRUE(ui.Texts().empty());
        EXPECT_EQ(family.Records(), std::vector<std::string>());
        EXPECT_TRUE(LeftoverTemporaries(holder).empty());
        EXPECT_EQ(TreeContents(*ui.root), contents) << "every disk reads as before";
        RunOperation(c.operation, family);
        EXPECT_EQ(ui.Texts(), std::vector<int>{Question(c.operation)});
        copyAfter = FolderState(copy);
        for (const std::string& made : LeftoverTemporaries(copy))
            copyAfter.erase(made);
        EXPECT_EQ(copyAfter, copyBefore);
    });
}

}  // namespace
