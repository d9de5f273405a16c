// The journal of a copy under way: every stage of it (recorded, staging folder made, moves
// listed) reads back as itself, and anything but the exact layout is refused.
#include <gtest/gtest.h>

#include "vmtree/durable/move_journal.h"

namespace {

// A journal at its last stage, with the staging folder made and two moves listed. The second move
// is a copy of the first, so only its name and a zero inode differ. The time is the largest 64-bit
// value, so the round trip has to carry a full unsigned 64-bit number.
MOVE_JOURNAL MadeJournal()
{
    MOVE_JOURNAL journal;
    journal.stage = "/home/user/vm/vm.vmx_VEK_TEMP";
    journal.sinceNs = 1700000000123456789ull;
    journal.made = true;
    journal.folderDevice = 2049;
    journal.folderInode = 11;
    STAGED_MOVE disk;
    disk.name = "disk1.vmdk";
    disk.device = 2049;
    disk.inode = 40;
    disk.size = 1114112;
    disk.modifiedNs = 18446744073709551615ull;
    STAGED_MOVE vmx = disk;
    vmx.name = "vm.vmx";
    vmx.inode = 0;
    journal.moves = {disk, vmx};
    return journal;
}

TEST(MoveJournal, EveryStageRoundTrips)
{
    // The earlier stages are cut from the same journal. When only recorded, there is no folder:
    // made is false, the device and inode are zero, and no move is listed.
    MOVE_JOURNAL recorded = MadeJournal();
    recorded.made = false;
    recorded.folderDevice = 0;
    recorded.folderInode = 0;
    recorded.moves.clear();
    MOVE_JOURNAL made = MadeJournal();
    made.moves.clear();
    for (const MOVE_JOURNAL& journal : {recorded, made, MadeJournal()}) {
        ASSERT_TRUE(IsValidMoveJournal(journal));
        const std::string text = SerializeMoveJournal(journal);
        MOVE_JOURNAL read;
        ASSERT_TRUE(ParseMoveJournal(text, &read)) << text;
        // Serializing what was read must give back the same text, so each journal has exactly one
        // layout.
        EXPECT_EQ(SerializeMoveJournal(read), text);
        EXPECT_EQ(read.stage, journal.stage);
        EXPECT_EQ(read.sinceNs, journal.sinceNs);
        EXPECT_EQ(read.made, journal.made);
        EXPECT_EQ(read.folderInode, journal.folderInode);
        ASSERT_EQ(read.moves.size(), journal.moves.size());
        for (size_t i = 0; i < read.moves.size(); ++i) {
            EXPECT_EQ(read.moves[i].name, journal.moves[i].name);
            EXPECT_EQ(read.moves[i].inode, journal.moves[i].inode);
            EXPECT_EQ(read.moves[i].modifiedNs, journal.moves[i].modifiedNs);
        }
    }
}

struct LayoutCase {
    const char* name;
    std::string text;
    bool parsed;
};

TEST(MoveJournal, OnlyTheExactLayoutIsRead)
{
    // A number after a keyword gives the length of the line that follows it. 29 is the length of
    // the staging path, and the 6 in a move line is the length of "vm.vmx", as the 9 is of
    // "../secret". The number after end is the count of moves listed.
    const std::string head = "VEK copy 1\nstage 29\n/home/user/vm/vm.vmx_VEK_TEMP\nsince 17\n";
    const std::string move = "move 6 1 40 367 5\nvm.vmx\n";
    // 18446744073709551616 is one past the largest 64-bit value. A count after end that differs
    // from the moves listed is refused.
    const LayoutCase cases[] = {
        {"recorded", head + "end 0\n", true},
        {"made", head + "folder 1 2\nend 0\n", true},
        {"moves", head + "folder 1 2\n" + move + "end 1\n", true},
        {"moves before the folder is made", head + move + "end 1\n", false},
        {"an earlier layout", "VEK copy moves 2\nmove 6 1 40 367 5\nvm.vmx\nend 1\n", false},
        {"a relative staging path",
         "VEK copy 1\nstage 28\nhome/user/vm/vm.vmx_VEK_TEMP\nsince 17\nend 0\n", false},
        {"a staging path not of a staging folder",
         "VEK copy 1\nstage 13\n/home/user/vm\nsince 17\nend 0\n", false},
        {"a staging path of the wrong length", head.substr(0, 19) + "8" + head.substr(20) +
                                                   "end 0\n", false},
        {"a name leading out", head + "folder 1 2\nmove 9 1 40 367 5\n../secret\nend 1\n", false},
        {"a name twice", head + "folder 1 2\n" + move + move + "end 2\n", false},
        {"a count that does not match", head + "folder 1 2\n" + move + "end 2\n", false},
        {"a leading zero", head + "folder 01 2\nend 0\n", false},
        {"a number too large", head + "folder 18446744073709551616 2\nend 0\n", false},
        {"more after the end", head + "end 0\nend 0\n", false},
        {"cut short", head + "folder 1 2\n" + move, false},
        {"empty", "", false},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        MOVE_JOURNAL journal;
        // Only whether the parse succeeds is checked, not what it left in journal.
        EXPECT_EQ(ParseMoveJournal(c.text, &journal), c.parsed);
    }
}

}  // namespace
