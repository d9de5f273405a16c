// Merge and delete killed at every step that changes a folder. A child process runs the
// operation on a copy of a tree of qemu-made disks and is killed (SIGKILL) right before or
// right after its k-th rename, link or unlink, for every k. Then, as a user's next start would
// find them: the tree data file reads as the tree before or after, every disk it names is
// there, leaves read as they did and single-file disks read as before or after (qemu-img);
// the next look at the tree finishes what was cut short, the whole operation: after it the
// folder is exactly as before (every file byte for byte) or holds exactly the files an
// uninterrupted run leaves, the tree and every disk as after it; a retry of one left as
// before completes. The next look after a run killed right after its record of the change
// was first written as committing (every step of the commit still to do) is itself killed at
// each of its own changes; the look after that finishes the whole operation. The writes of the
// record in the state folder are kill points too: its first write (a new file) counts as one
// change, done once the record's data is synced, and each later write is a rename.
// Kill points run side by side, each in a worker process of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "disklib/base/file.h"
#include "tests/support/forked_jobs.h"
#include "tests/support/raw_digest_cache.h"
#include "tests/vmtree/nodeops/loaded_tree.h"
#include "tests/vmtree/nodeops/node_tree_builder.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_look.h"
#include "vmtree/nodeops/node_files.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/vmx/vek_suffix.h"
#include "vmtree/vmx/vmx_disk_query.h"

namespace {

// In the child only: the k-th change of a folder kills the process, before or after it.
bool g_armed = false;
int g_killAt = 0;
bool g_killAfter = false;
int g_changes = 0;
int g_markerAt = 0;   // the change that first wrote the record as committing

bool EndsWith(const char* text, const char* end)
{
    const size_t length = strlen(text);
    const size_t endLength = strlen(end);
    return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

template <typename FUNCTION>
FUNCTION* Real(const char* name)
{
    return reinterpret_cast<FUNCTION*>(dlsym(RTLD_NEXT, name));
}

// The record text in the open file fd says the change is committing.
bool RecordCommitting(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    for (off_t at = 0; (got = pread(fd, buffer, sizeof(buffer), at)) > 0; at += got)
        text.append(buffer, (size_t)got);
    CHANGE_RECORD_TEXT marker;
    return ParseChangeRecord(text, &marker) && marker.committing;
}

// The record file name in folderFd is committing.
bool RecordFileCommitting(int folderFd, const char* name)
{
    static auto realOpen = Real<int(int, const char*, int, ...)>("openat64");
    const int fd = realOpen(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool committing = RecordCommitting(fd);
    close(fd);
    return committing;
}

// The change-th change wrote the record; the first that wrote it as committing is kept.
void NoteRecordWrite(int change, bool committing)
{
    if (g_armed && g_markerAt == 0 && committing)
        g_markerAt = change;
}

void BeforeChange()
{
    if (g_armed && ++g_changes == g_killAt && !g_killAfter)
        raise(SIGKILL);
}

void AfterChange()
{
    if (g_armed && g_changes == g_killAt && g_killAfter)
        raise(SIGKILL);
}

}  // namespace

// Every way the program changes a folder, counted in the child.
extern "C" int rename(const char* from, const char* to) noexcept
{
    static auto real = Real<int(const char*, const char*)>("rename");
    BeforeChange();
    int result = real(from, to);
    AfterChange();
    return result;
}

// The record's later writes: a temporary renamed over it in the state folder.
extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    static auto real = Real<int(int, const char*, int, const char*)>("renameat");
    BeforeChange();
    if (g_armed && EndsWith(to, ".change"))
        NoteRecordWrite(g_changes, RecordFileCommitting(fromFd, from));
    int result = real(fromFd, from, toFd, to);
    AfterChange();
    return result;
}

// The record's first write: its complete temporary linked under the record's name.
extern "C" int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept
{
    static auto real = Real<int(int, const char*, int, const char*, int)>("linkat");
    BeforeChange();
    if (g_armed && EndsWith(to, ".change"))
        NoteRecordWrite(g_changes, RecordFileCommitting(fromFd, from));
    int result = real(fromFd, from, toFd, to, flags);
    AfterChange();
    return result;
}

extern "C" int unlinkat(int folderFd, const char* path, int flags) noexcept
{
    static auto real = Real<int(int, const char*, int)>("unlinkat");
    BeforeChange();
    int result = real(folderFd, path, flags);
    AfterChange();
    return result;
}

extern "C" int link(const char* from, const char* to) noexcept
{
    static auto real = Real<int(const char*, const char*)>("link");
    BeforeChange();
    int result = real(from, to);
    AfterChange();
    return result;
}

extern "C" int unlink(const char* path) noexcept
{
    static auto real = Real<int(const char*)>("unlink");
    BeforeChange();
    int result = real(path);
    AfterChange();
    return result;
}

extern "C" int remove(const char* path) noexcept
{
    static auto real = Real<int(const char*)>("remove");
    BeforeChange();
    int result = real(path);
    AfterChange();
    return result;
}

namespace {

typedef std::map<std::wstring, std::vector<std::string>> CONTENTS;
typedef std::function<void(INodeOperationUi&, CVEKNode* node)> OPERATION;

// Long enough for one kill point under the sanitizers on a busy machine.
const unsigned kKillPointSeconds = 600;

// What a child armed to die at its k-th change (0: never) did: its changes and the change
// that first wrote its record as committing; count -1 when it was killed.
struct CHILD_CHANGES {
    int count = -1;
    int markerAt = 0;
};

CHILD_CHANGES RunArmedChild(int k, bool after, const std::function<void()>& body)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_armed = true;
        g_killAt = k;
        g_killAfter = after;
        body();
        int counts[2] = {g_changes, g_markerAt};
        _exit(write(fds[1], counts, sizeof(counts)) == sizeof(counts) ? 0 : 1);
    }
    close(fds[1]);
    CHILD_CHANGES changes;
    int counts[2] = {};
    if (read(fds[0], counts, sizeof(counts)) == (ssize_t)sizeof(counts))
        changes = {counts[0], counts[1]};
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(changes.count < 0, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return changes;
}

// Kill points 1 .. changes, each before and after, every one in a worker of its own.
void ForEachKillPoint(int changes, const std::function<void(int k, bool after)>& run)
{
    std::printf("%d changes of folders, each killed before and after\n", changes);
    RunForkedJobs(2 * changes, kKillPointSeconds,
                  [&](int index) { run(index / 2 + 1, index % 2 == 1); });
}

// A scenario's pristine tree, its contents before and after an uninterrupted run, and what
// that run leaves in the folder.
class KillMatrix {
public:
    KillMatrix(const OPERATION& operation, int finishedText, bool grandchildren, bool renameVmx)
        : operation_(operation), finishedText_(finishedText)
    {
        option_.renameVmxExtension = renameVmx;
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(work_.File("digests"))), 0);
        RememberRawDigestsIn(work_.File("digests"));
        VmFolderSpec spec = ThreeDiskSpec();
        spec.disks.pop_back();  // a monolithic and a split sparse disk
        NodeTestTree tree(spec);
        tree.ui.option = option_;
        CVEKNode* a = AddChildNode(tree, tree.ui.root.get(), 0x41);
        if (grandchildren) {
            AddChildNode(tree, a, 0x42);
            AddChildNode(tree, a, 0x43);
        }
        target_ = a->title;
        EXPECT_TRUE(tree.ui.SaveData());
        CopyFolder(tree.dir.Path() + "/.", pristine_.Path());
        pristineFiles_ = FolderDigests(pristine_.Path());
        before_ = TreeContents(*tree.ui.root);
        CollectLeaves(*tree.ui.root);
        beforeTitles_ = TitlesInMemory(*tree.ui.root);

        const std::string clean = Copy("clean");
        LoadedTree done(clean + "/tree.vek", option_);
        operation_(done.ui, done.Find(target_));
        after_ = TreeContents(*done.ui.root);
        afterTitles_ = TitlesInMemory(*done.ui.root);
        afterFiles_ = FileNames(clean);
        EXPECT_NE(afterTitles_, beforeTitles_);
    }

    // Changes the uninterrupted operation makes to the folder.
    int CountChanges()
    {
        LoadedTree tree(Copy("count") + "/tree.vek", option_);
        const CHILD_CHANGES changes =
            RunArmedChild(0, false, [&] { operation_(tree.ui, tree.Find(target_)); });
        markerAt_ = changes.markerAt;
        return changes.count;
    }

    // Changes the next look makes after a run killed right after its record was first written
    // as committing: then it has every step of the commit left to finish.
    int CountLookChanges()
    {
        if (markerAt_ == 0)
            return 0;
        const std::string folder = Copy("look-count");
        KillOperationAt(folder, markerAt_, true);
        const int changes = LookKilledAt(folder, 0, false);
        RemoveFolderTree(folder);
        return changes;
    }

    // The run killed right after its record was first written as committing, then the next
    // look killed at its own k-th change: the look after that finishes the whole operation.
    void RunLookKilledAt(int k, bool after)
    {
        SCOPED_TRACE(std::string("next look killed ") + (after ? "after" : "before") +
                     " change " + std::to_string(k));
        const std::string folder = Copy((after ? "look-after-" : "look-before-") + std::to_string(k));
        KillOperationAt(folder, markerAt_, true);
        EXPECT_EQ(LookKilledAt(folder, k, after), -1) << "the kill came";
        ExpectTreeWhole(folder + "/tree.vek", false);
        const bool committing = CommittingRecordOf(folder + "/tree.vek");
        LoadedTree next(folder + "/tree.vek", option_);
        EXPECT_TRUE(LookAtTreeRecords(next.ui));
        ExpectFinishedBox(next.ui, committing);
        EXPECT_EQ(TreeRecords(next.ui.dataFile), std::vector<std::string>());
        EXPECT_EQ(TitlesInMemory(*next.ui.root), afterTitles_);
        EXPECT_EQ(ExpectTreeWhole(folder + "/tree.vek", true), after_);
        EXPECT_EQ(FileNames(folder), afterFiles_);
        RemoveFolderTree(folder);
    }

    // One run killed at the k-th change: every check of the file's header comment.
    void RunKilledAt(int k, bool after)
    {
        SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                     std::to_string(k));
        const std::string folder = Copy((after ? "after-" : "before-") + std::to_string(k));
        const std::string dataFile = folder + "/tree.vek";
        KillOperationAt(folder, k, after);
        ExpectTreeWhole(dataFile, false);
        const bool committing = CommittingRecordOf(dataFile);

        LoadedTree next(dataFile, option_);
        EXPECT_TRUE(LookAtTreeRecords(next.ui));
        ExpectFinishedBox(next.ui, committing);
        EXPECT_EQ(TreeRecords(next.ui.dataFile), std::vector<std::string>());
        CONTENTS settled = ExpectTreeWhole(dataFile, true);
        ExpectBeforeOrAfter(folder, *next.ui.root);

        if (TitlesInMemory(*next.ui.root) == beforeTitles_) {
            settled.clear();  // the retry changes the disks
            next.ui.shown.clear();
            operation_(next.ui, next.Find(target_));
            for (int text : next.ui.Texts())
                EXPECT_TRUE(text == TEXT_ASK_MERGE || text == TEXT_ASK_DELETE_INNER ||
                            text == TEXT_ASK_DELETE_ROOT || text == TEXT_ASK_DELETE_LEAF)
                    << "only the question: " << text;
        }
        LoadedTree final(dataFile, option_);
        EXPECT_EQ(TitlesInMemory(*final.ui.root), afterTitles_);
        EXPECT_EQ(settled.empty() ? TreeContents(*final.ui.root) : settled, after_);
        EXPECT_EQ(FileNames(folder), afterFiles_);
        RemoveFolderTree(folder);
    }

private:
    // The tree at dataFile has a record of a change that had begun its commit (the test's own
    // state folder).
    static bool CommittingRecordOf(const std::string& dataFile)
    {
        for (const std::string& path : TreeRecords(NodeTestTree::Wide(dataFile))) {
            CHANGE_RECORD_TEXT marker;
            if (ReadChangeRecord(NodeTestTree::Wide(path), &marker) && marker.committing)
                return true;
        }
        return false;
    }

    // The operation on folder's tree in a child killed at its k-th change.
    void KillOperationAt(const std::string& folder, int k, bool after)
    {
        LoadedTree tree(folder + "/tree.vek", option_);
        EXPECT_EQ(RunArmedChild(k, after, [&] { operation_(tree.ui, tree.Find(target_)); }).count,
                  -1)
            << "the kill came";
    }

    // The next look at folder's tree in a child, killed at its k-th change (0: never): the
    // number of changes it made, -1 when killed.
    int LookKilledAt(const std::string& folder, int k, bool after)
    {
        LoadedTree look(folder + "/tree.vek", option_);
        return RunArmedChild(k, after, [&] { LookAtTreeRecords(look.ui); }).count;
    }

    // A committing record left means the operation is finished at the look, which says which
    // and on which node; a record of a change that had not begun its commit is undone without
    // a word, and without a record nothing is said.
    void ExpectFinishedBox(const ScriptedNodeUi& ui, bool marked)
    {
        if (!marked) {
            EXPECT_TRUE(ui.shown.empty());
            return;
        }
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].text, finishedText_);
        EXPECT_EQ(ui.shown[0].argument, RemovedTitle()) << "the node taken out";
    }

    std::wstring RemovedTitle() const
    {
        for (const auto& node : before_)
            if (after_.count(node.first) == 0)
                return node.first;
        return std::wstring();
    }

    // Settled, the folder is exactly the tree before (every file as it was, nothing added) or
    // exactly what an uninterrupted run leaves.
    void ExpectBeforeOrAfter(const std::string& folder, const CVEKNode& root)
    {
        if (TitlesInMemory(root) == beforeTitles_)
            EXPECT_EQ(FolderDigests(folder), pristineFiles_) << "the tree as before, exactly";
        else
            EXPECT_EQ(FileNames(folder), afterFiles_) << "the files an uninterrupted run leaves";
    }

    std::string Copy(const std::string& name)
    {
        return CopyFolder(pristine_.Path(), work_.File(name));
    }

    static std::vector<std::string> FileNames(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& file : FolderDigests(folder))
            names.push_back(file.first);
        return names;
    }

    // The tree data file holds the tree before or after; each node's .vmx and disks are
    // there; leaves read as before; every disk (only single-file ones when settled is false,
    // as a split disk's extents are replaced one by one) reads as before or after. When
    // settled, the digests of every node's disks as they read now.
    CONTENTS ExpectTreeWhole(const std::string& dataFile, bool settled)
    {
        CONTENTS now;
        LoadedTree tree(dataFile, option_);
        EXPECT_TRUE(tree.ui.root);
        if (!tree.ui.root)
            return now;
        const std::string titles = TitlesInMemory(*tree.ui.root);
        EXPECT_TRUE(titles == beforeTitles_ || titles == afterTitles_) << titles;
        std::vector<CVEKNode*> pending = {tree.ui.root.get()};
        while (!pending.empty()) {
            CVEKNode* node = pending.back();
            pending.pop_back();
            for (const auto& child : node->children)
                pending.push_back(child.get());
            EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*node))));
            const auto& was = before_.at(node->title);
            auto will = after_.find(node->title);
            now[node->title];
            for (size_t i = 0; i < node->hardDisks.size(); ++i) {
                const std::string disk = NodeTestTree::DiskPath(*node, i);
                SCOPED_TRACE(disk);
                EXPECT_TRUE(PathExists(disk));
                if (!PathExists(disk))
                    return CONTENTS();
                if (!settled && !node->children.empty() && !IsSingleFile(disk))
                    continue;
                const std::string digest = RawDigest(disk);
                now[node->title].push_back(digest);
                if (beforeLeaves_.count(node->title) && will != after_.end()) {
                    EXPECT_EQ(digest, was[i]) << "a leaf reads as it did";
                } else {
                    EXPECT_TRUE(digest == was[i] ||
                                (will != after_.end() && digest == will->second[i]));
                }
            }
        }
        return now;
    }

    void CollectLeaves(const CVEKNode& node)
    {
        if (node.children.empty())
            beforeLeaves_.insert(node.title);
        for (const auto& child : node.children)
            CollectLeaves(*child);
    }

    OPERATION operation_;
    int finishedText_;   // the box of a look that finished it
    VMWARE_OPTION option_;
    std::set<std::wstring> beforeLeaves_;   // a leaf's disks are never changed
    TempDir pristine_;
    TempDir work_;
    std::wstring target_;
    CONTENTS before_;
    CONTENTS after_;
    std::string beforeTitles_;
    std::string afterTitles_;
    std::vector<std::string> afterFiles_;
    std::map<std::string, std::string> pristineFiles_;
    int markerAt_ = 0;
};

void RunMatrix(const OPERATION& operation, int finishedText, bool grandchildren,
               bool renameVmx = false)
{
    KillMatrix matrix(operation, finishedText, grandchildren, renameVmx);
    // Every digest of the matrix is remembered in its own folder, gone with it.
    struct Forget {
        ~Forget() { RememberRawDigestsIn(""); }
    } forget;
    const int changes = matrix.CountChanges();
    ASSERT_GT(changes, 5);
    const int lookChanges = matrix.CountLookChanges();
    EXPECT_GT(lookChanges, 0) << "a committing record was written and the look had work left";
    std::printf("%d changes of folders by the next look after the committing record\n",
                lookChanges);
    ForEachKillPoint(changes + lookChanges, [&](int k, bool after) {
        if (k <= changes)
            matrix.RunKilledAt(k, after);
        else
            matrix.RunLookKilledAt(k - changes, after);
    });
}

// Root -> A -> (B, C): A merged into the root (a monolithic and a split parent disk), B and C
// relinked.
TEST(NodeKillMatrix, MergeIntoParent)
{
    RunMatrix(MergeIntoParentOperation, TEXT_MERGE_FINISHED, true);
}

// Root -> A -> (B, C): A deleted, B and C absorb its grains.
TEST(NodeKillMatrix, DeleteInnerNode)
{
    RunMatrix(DeleteInnerNodeOperation, TEXT_DELETE_FINISHED, true);
}

// Root -> A: the root deleted, A made independent.
TEST(NodeKillMatrix, DeleteRoot)
{
    RunMatrix([](INodeOperationUi& ui, CVEKNode*) { DeleteRootNodeOperation(ui); },
              TEXT_DELETE_FINISHED, false);
}

// Root -> A, with parents' .vmx files renamed while they have children: A merged into the
// root, whose .vmx gets its name back.
TEST(NodeKillMatrix, MergeLeafIntoParent)
{
    RunMatrix(MergeIntoParentOperation, TEXT_MERGE_FINISHED, false, true);
}

// The same with the leaf A deleted.
TEST(NodeKillMatrix, DeleteLeaf)
{
    RunMatrix(DeleteLeafNodeOperation, TEXT_DELETE_FINISHED, false, true);
}

// Create child of the root with parents' .vmx files renamed, killed at every change: the
// tree data file names the root's .vmx under a name that exists, with or without the child;
// after the next look the .vmx has that name only; a child the tree lists reads as its
// parent.
TEST(NodeKillMatrix, CreateChildRenamingTheParentsVmx)
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.disks.pop_back();
    NodeTestTree tree(spec);
    tree.ui.option.renameVmxExtension = true;
    ASSERT_TRUE(tree.ui.SaveData());
    const std::vector<std::string> rootContents = NodeTestTree::Contents(*tree.ui.root);
    TempDir work;
    const auto copy = [&](const std::string& name) {
        return CopyFolder(tree.dir.Path(), work.File(name));
    };
    const auto run = [&](const std::string& folder, int killAt, bool after) {
        LoadedTree loaded(folder + "/tree.vek", tree.ui.option);
        loaded.ui.folder = NodeTestTree::Wide(folder + "/root");
        loaded.ui.clock = 1700000000;
        return RunArmedChild(killAt, after, [&] {
                   CreateChildNodeOperation(loaded.ui, loaded.ui.root.get(), false);
               }).count;
    };
    const int changes = run(copy("count"), 0, false);
    ASSERT_GT(changes, 2);
    ForEachKillPoint(changes, [&](int k, bool after) {
        SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                     std::to_string(k));
        const std::string folder = copy((after ? "after-" : "before-") + std::to_string(k));
        EXPECT_EQ(run(folder, k, after), -1) << "the kill came";
        {
            LoadedTree killed(folder + "/tree.vek", tree.ui.option);
            ASSERT_TRUE(killed.ui.root);
            EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*killed.ui.root))));
        }
        LoadedTree next(folder + "/tree.vek", tree.ui.option);
        EXPECT_TRUE(LookAtTreeRecords(next.ui));
        EXPECT_EQ(TreeRecords(next.ui.dataFile), std::vector<std::string>());
        CVEKNode& root = *next.ui.root;
        const std::string vmx = NodeTestTree::Narrow(NodeVmxPath(root));
        EXPECT_TRUE(PathExists(vmx));
        const bool renamed = EndsWithVekSuffix(root.vmxFile);
        EXPECT_EQ(renamed, !root.children.empty());
        EXPECT_FALSE(PathExists(renamed ? vmx.substr(0, vmx.size() - 4) : vmx + "_VEK"))
            << "one name only";
        EXPECT_EQ(NodeTestTree::Contents(root), rootContents);
        for (const auto& child : root.children) {
            EXPECT_TRUE(PathExists(NodeTestTree::Narrow(NodeVmxPath(*child))));
            EXPECT_EQ(NodeTestTree::Contents(*child), rootContents);
        }
        RemoveFolderTree(folder);
    });
}

}  // namespace
