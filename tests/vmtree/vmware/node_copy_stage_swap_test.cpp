// Copy node whose staging folder is swapped for a link to another folder while it runs (as a
// second user who may write the destination folder could do): the other folder's files are
// never removed, changed or moved into place, the source stays as it was, and a later copy
// into the same folder goes through.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "tests/vmtree/vmware/node_test_tree.h"
#include "vmtree/vmware/node_operations.h"
#include "vmtree/vmware/node_texts.h"

namespace {

// The other folder's files: names the copy makes, with modes of their own, and one more.
const struct {
    const char* name;
    mode_t mode;
} OTHER_FILES[] = {{"disk1.vmdk", 0644}, {"disk2.vmdk", 0600}, {"disk3.vmdk", 0640},
                   {"vm.vmx", 0644},     {"vm.nvram", 0600},   {"notes.txt", 0444}};

// Digest, mode and owner of every file below folder.
std::map<std::string, std::string> FilesWithAccess(const std::string& folder)
{
    auto files = FolderDigests(folder);
    for (auto& file : files) {
        struct stat info;
        if (lstat((folder + "/" + file.first).c_str(), &info) == 0)
            file.second += " " + std::to_string(info.st_mode & 07777) + " " +
                           std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    }
    return files;
}

std::string Listing(const std::string& folder)
{
    std::string listing;
    RunCommand("ls -A " + ShellQuote(folder), &listing);
    return listing;
}

// True when qemu-img reads every disk of copy like the same disk of source.
bool ReadsLikeSource(const CVEKNode& source, const CVEKNode& copy)
{
    for (size_t i = 0; i < source.hardDisks.size(); ++i)
        if (RunCommand("qemu-img compare -q " + ShellQuote(NodeTestTree::DiskPath(source, i)) +
                       " " + ShellQuote(NodeTestTree::DiskPath(copy, i))) != 0)
            return false;
    return true;
}

struct StageSwap {
    NodeTestTree tree{ThreeDiskSpec()};
    std::string stage;

    StageSwap()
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
    // The staging folder moves aside (still the copy's) and its name becomes a link to other.
    void Swap()
    {
        ASSERT_EQ(rename(stage.c_str(), tree.Folder("moved-stage").c_str()), 0);
        ASSERT_EQ(symlink(tree.Folder("other").c_str(), stage.c_str()), 0);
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
        StageSwap swap;
        const int reports = swap.CountReports();
        ASSERT_GT(reports, 4);
        swap.FillOther(c.otherHasVmx);
        NodeTestTree& tree = swap.tree;
        const int swapAt = c.swapAt != 0 ? c.swapAt : reports;
        tree.ui.onReport = [&](int report) {
            if (report == swapAt)
                swap.Swap();
        };
        const auto other = FilesWithAccess(tree.Folder("other"));
        const auto source = FilesWithAccess(tree.Folder("root"));
        tree.ui.folder = tree.Wide(tree.Folder("copy"));
        tree.ui.answers = {MESSAGE_RESULT_NO};
        tree.ui.reports = 0;
        tree.ui.cancelAtReport = c.cancelAt;

        EXPECT_EQ(CopyNodeOperation(tree.ui, tree.ui.root.get(), false), c.result);

        ASSERT_TRUE(PathExists(tree.Folder("moved-stage")));
        auto otherAfter = FilesWithAccess(tree.Folder("other"));
        for (const auto& file : other)
            EXPECT_EQ(otherAfter[file.first], file.second) << file.first;
        EXPECT_EQ(FilesWithAccess(tree.Folder("root")), source);
        // Nothing moved into place; the copy's own files are gone from its staging folder.
        EXPECT_EQ(Listing(tree.Folder("copy")), "vm.vmx_VEK_TEMP\n");
        EXPECT_EQ(Listing(tree.Folder("moved-stage")), "");

        tree.ui.onReport = nullptr;
        tree.ui.cancelAtReport = 0;
        CVEKNode copy;
        EXPECT_EQ(tree.CopyRoot(copy), 0);
        EXPECT_EQ(tree.ui.Texts(), std::vector<int>{TEXT_ASK_SKIP_UNUSED});
        EXPECT_TRUE(ReadsLikeSource(*tree.ui.root, copy));
        EXPECT_TRUE(LeftoverTemporaries(tree.Folder("copy")).empty());
        otherAfter = FilesWithAccess(tree.Folder("other"));
        for (const auto& file : other)
            EXPECT_EQ(otherAfter[file.first], file.second) << file.first;
    }
}

}  // namespace
