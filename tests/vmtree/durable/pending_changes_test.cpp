// The user's list of pending changes: entered and left by marker, private to the user, and
// only entries no run can need any more are forgotten.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "vmtree/durable/pending_changes.h"

namespace {

class PendingChangesTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("XDG_STATE_HOME", state_.File("state").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    std::string List() const { return state_.File("state/vek/pending"); }
    size_t Entries() const
    {
        std::string output;
        RunCommand("ls " + ShellQuote(List()) + " | wc -l", &output);
        return (size_t)std::stoul(output);
    }
    // Every entry's time an hour and a minute ago.
    void AgeEntries() const
    {
        ASSERT_EQ(RunCommand("touch -d '-61 minutes' " + ShellQuote(List()) + "/*"), 0);
    }

    TempDir state_;
    TempDir trees_;
};

TEST_F(PendingChangesTest, EnteredPrivatelyAndLeftAgain)
{
    const std::string marker = trees_.File("tree.vek_VEK_COMMIT");
    ASSERT_TRUE(EnterPendingChange(marker));
    ASSERT_TRUE(EnterPendingChange(marker));   // a marker written again: one entry
    EXPECT_EQ(Entries(), 1u);
    struct stat info;
    ASSERT_EQ(stat(List().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    LeavePendingChange(trees_.File("other.vek_VEK_COMMIT"));
    EXPECT_EQ(Entries(), 1u);
    LeavePendingChange(marker);
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(PendingChangesTest, OnlyOldEntriesWithoutTheirMarkerAreForgotten)
{
    const std::string kept = trees_.File("kept.vek_VEK_COMMIT");
    WriteFileText(kept, "a marker");
    ASSERT_TRUE(EnterPendingChange(kept));
    ASSERT_TRUE(EnterPendingChange(trees_.File("gone.vek_VEK_COMMIT")));
    ForgetStalePendingChanges();
    EXPECT_EQ(Entries(), 2u) << "a run may be about to write its marker";
    AgeEntries();
    ForgetStalePendingChanges();
    EXPECT_EQ(Entries(), 1u);
    LeavePendingChange(kept);
    EXPECT_EQ(Entries(), 0u);
}

}  // namespace
