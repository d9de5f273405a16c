// Copy node whose staging folder is swapped for a link to another folder while it runs (as a
// second user who may write the destination folder could do): the other folder's files are
// never removed, changed or moved into place, and the source stays as it was. A later copy
// into the same folder leaves the link alone and is refused, naming it; once the link is moved
// away it goes through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "tests/support/private_state.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "tests/vmtree/nodeops/node_test_tree.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/nodeops/node_texts.h"

namespace {

PRIVATE_STATE_FOLDERS;

// The other folder's files: names the copy makes, with modes of their own, and one more.
const struct {
    const char* name;
    mode_t mode;
} OTHER_FILES[] = {{"disk1.vmdk", 0644}, {"disk2.vmdk", 0600}, {"disk3.vmdk", 0640},
                   {"vm.vmx", 0644},     {"vm.nvram", 0600},   {"notes.txt", 0444}};

std::string Listing(const std::string& folder)
{
    std::string listing;
    RunCommand("ls -A " + ShellQuote(folder), &listing);
    return listing;
}

// A tree whose root is copied into "copy" while "other" is there to be swapped in.
struct StageSwap {
    NodeTestTree tree;
    std::string stage;
    std::map<std::string, std::string> other;    // the other folder's files before the copy
    std::map<std::string, std::string> source;   // the root machine's files before the copy

    explicit StageSwap(const VmFolderSpec& spec) : tree(spec)
    {
        EXPECT_EQ(RunCommand("mkdir " + ShellQuote(tree.Folder("count")) + " " +
                             ShellQuote(tree.Folder("copy")) + " " +
                             ShellQuote(tree.Folder("other"))),
                  0);
        stage = tree.Folder("copy/vm.vmx_VEK_TEMP");
    }
    // The progress reports of a whole copy.
    int CountReports()
    {
        tree.ui.folder = tree.Wide(tree.Folder("count"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.reports = 0;
        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), 0);
        return tree.ui.reports;
    }
    void FillOther(bool withVmxAndNvram)
    {
        for (const auto& file : OTHER_FILES) {
            const std::string name = file.name;
            if (!withVmxAndNvram && (name == "vm.vmx" || name == "vm.nvram"))
                continue;
            const std::string path = tree.Folder("other/" + name);
            WriteFileText(path, "the other folder's " + name);
            ASSERT_EQ(chmod(path.c_str(), file.mode), 0);
        }
    }
    // Copies into "copy" with the staging folder swapped at report swapAt: it moves aside
    // (still the copy's) and its name becomes a link to "other". The operation's result.
    int CopyWithSwap(int swapAt, int cancelAt)
    {
        other = FilesWithAccess(tree.Folder("other"));
        source = FilesWithAccess(tree.Folder("root"));
        tree.ui.onReport = [this, swapAt](int report) {
            if (report != swapAt)
                return;
            EXPECT_EQ(rename(stage.c_str(), tree.Folder("moved-stage").c_str()), 0);
            EXPECT_EQ(symlink(tree.Folder("other").c_str(), stage.c_str()), 0);
        };
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.reports = 0;
        tree.ui.cancelAtReport = cancelAt;
        tree.ui.shown.clear();
        int result = CopyNodeOperation(tree.ui, tree.ui.root.get(), false);
        tree.ui.onReport = nullptr;
        tree.ui.cancelAtReport = 0;
        return result;
    }
    // Every file the other folder held is still there as it was.
    void ExpectOtherKept()
    {
        auto after = FilesWithAccess(tree.Folder("other"));
        for (const auto& file : other)
            EXPECT_EQ(after[file.first], file.second) << file.first;
    }
    // The swapped copy reached nothing outside its staging folder and left nothing.
    void ExpectNothingReached()
    {
        ASSERT_TRUE(PathExists(tree.Folder("moved-stage")));
        ExpectOtherKept();
        EXPECT_EQ(FilesWithAccess(tree.Folder("root")), source);
        // Nothing moved into place; the copy's own files are gone from its staging folder.
        EXPECT_EQ(Listing(tree.Folder("copy")), "vm.vmx_VEK_TEMP\n");
        EXPECT_EQ(Listing(tree.Folder("moved-stage")), "");
    }
    // A later copy into the same folder leaves the link under the staging name alone and is
    // refused; with the link moved away it goes through and reads like its source.
    void ExpectLaterCopyWorks()
    {
        const auto before = FolderState(tree.Folder("copy"));
        CVEKNode copy;
        EXPECT_EQ(tree.CopyRoot(copy), -1);
        ASSERT_EQ(tree.ui.Texts(),
                  (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_FOREIGN_CHANGE_FILE}));
        EXPECT_EQ(NodeTestTree::Narrow(tree.ui.shown[1].argument), stage);
        EXPECT_EQ(FolderState(tree.Folder("copy")), before);
        EXPECT_EQ(RecordsInto(tree.Folder("copy")), 0);
        ASSERT_EQ(unlink(stage.c_str()), 0);
        EXPECT_EQ(tree.CopyRoot(copy), 0);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        EXPECT_TRUE(NodeTestTree::ReadsLike(*tree.ui.root, copy));
        EXPECT_TRUE(LeftoverTemporaries(tree.Folder("copy")).empty());
        ExpectOtherKept();
    }
};

struct SwapCase {
    const char* name;
    int swapAt;          // 0: the last report
    int cancelAt;        // 0: never; the swap comes first at the same report
    bool otherHasVmx;    // the other folder also holds vm.vmx and vm.nvram
    int result;
};

TEST(NodeCopyStageSwap, OtherFolderIsNeverReached)
{
    const SwapCase cases[] = {
        {"swapped during the first disk, fails at the second", 1, 0, true, -1},
        {"swapped during the first disk, then cancelled", 1, 1, true, 1},
        {"swapped at the last report, the nvram is taken", 0, 0, true, -1},
        {"swapped at the last report, only the disks' names taken", 0, 0, false, -1},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.name);
        StageSwap swap(ThreeDiskSpec());
        const int reports = swap.CountReports();
        ASSERT_GT(reports, 4);
        swap.FillOther(c.otherHasVmx);
        EXPECT_EQ(swap.CopyWithSwap(c.swapAt != 0 ? c.swapAt : reports, c.cancelAt), c.result);
        swap.ExpectNothingReached();
        swap.ExpectLaterCopyWorks();
    }
}

// A suspended machine's state file is written again after it is copied (its configuration
// names the new disks): with the name swapped by then, a state file of that name in the other
// folder, one of the same layout, is not the one written. The rewrite reaches the staging
// folder made, through its descriptor; the copy fails where its files would move into place.
TEST(NodeCopyStageSwap, StateFileOfTheOtherFolderIsNotRewritten)
{
    VmFolderSpec spec = ThreeDiskSpec();
    spec.suspended = true;
    StageSwap swap(spec);
    const int reports = swap.CountReports();
    ASSERT_GT(reports, 4);
    // One byte of its configuration differs, so that a write over it would show.
    ASSERT_EQ(RunCommand("cp -p " + ShellQuote(swap.tree.Folder("root/vm-1.vmss")) + " " +
                         ShellQuote(swap.tree.Folder("other/")) +
                         " && perl -pi -e 's/checkpoint/checkpoinT/' " +
                         ShellQuote(swap.tree.Folder("other/vm-1.vmss"))),
              0);
    // The memory file is copied last: its last report comes after the state file is made.
    EXPECT_EQ(swap.CopyWithSwap(reports, 0), -1);
    EXPECT_EQ(swap.tree.ui.Texts(),
              (std::vector<int>{TEXT_ASK_SKIP_UNUSED, TEXT_WRITE_FAILED}));
    swap.ExpectNothingReached();
    swap.ExpectLaterCopyWorks();
    EXPECT_TRUE(PathExists(swap.tree.Folder("copy/vm-1.vmss")));
}

}  // namespace
