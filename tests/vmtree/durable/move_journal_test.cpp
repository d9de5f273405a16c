// The journal of a copy's moves: layout 2 carries each file's modification time, and a journal
// of layout 1 (no times) written before is still read, marked as untimed.
#include <gtest/gtest.h>

#include "vmtree/durable/move_journal.h"

namespace {

TEST(MoveJournal, TimesRoundTrip)
{
    STAGED_MOVE disk;
    disk.name = "disk1.vmdk";
    disk.device = 2049;
    disk.inode = 40;
    disk.size = 1114112;
    disk.modifiedNs = 1700000000123456789ull;
    STAGED_MOVE vmx = disk;
    vmx.name = "vm.vmx";
    vmx.modifiedNs = 18446744073709551615ull;
    std::vector<STAGED_MOVE> read;
    ASSERT_TRUE(ParseMoveJournal(SerializeMoveJournal({disk, vmx}), &read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].modifiedNs, disk.modifiedNs);
    EXPECT_EQ(read[1].modifiedNs, vmx.modifiedNs);
    EXPECT_EQ(read[1].inode, 40u);
    EXPECT_TRUE(read[0].timed && read[1].timed);
}

struct LayoutCase {
    const char* text;
    bool parsed;
    bool timed;
};

TEST(MoveJournal, BothLayoutsReadStrictly)
{
    const LayoutCase cases[] = {
        {"VEK copy moves 1\nmove 6 1 40 367\nvm.vmx\nend 1\n", true, false},
        {"VEK copy moves 2\nmove 6 1 40 367 1700000000000000000\nvm.vmx\nend 1\n", true, true},
        // Each layout with the other's move lines.
        {"VEK copy moves 2\nmove 6 1 40 367\nvm.vmx\nend 1\n", false, false},
        {"VEK copy moves 1\nmove 6 1 40 367 1700000000000000000\nvm.vmx\nend 1\n", false, false},
        {"VEK copy moves 3\nmove 6 1 40 367 1700000000000000000\nvm.vmx\nend 1\n", false, false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<STAGED_MOVE> moves;
        ASSERT_EQ(ParseMoveJournal(c.text, &moves), c.parsed);
        if (c.parsed) {
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0].timed, c.timed);
            EXPECT_EQ(moves[0].size, 367u);
            EXPECT_EQ(moves[0].modifiedNs, c.timed ? 1700000000000000000ull : 0u);
        }
    }
}

}  // namespace
