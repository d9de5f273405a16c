// The record files under every kind of record: made under a fresh name and held from the
// start, rewritten and removed with the hold kept, listed by key, read with a cap; what kills
// leave goes, what a live writer holds stays; a child killed at each step that changes the
// record folder leaves the old record whole or the new one, never a half.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/support/temp_dir.h"
#include "vmtree/durable/record_file.h"
#include "vmtree/durable/state_folder.h"

namespace {

// In the armed child: the k-th change of a folder kills the process, right before it or
// right after it.
struct FolderChangeKill {
    // This is off in the test process except while the steps are being counted, and on in each
    // forked child that is to be killed.
    bool armed = false;
    bool after = false;
    // This is the change, counted from 1, that kills. Since changes only grows from 1, an at of 0
    // never matches, and an armed run then only counts.
    int at = 0;
    int changes = 0;

    // A change is counted only when armed. On the at-th change this raises SIGKILL before calling
    // change, or, with after set, once change has returned.
    template <typename RESULT>
    RESULT Around(const std::function<RESULT()>& change)
    {
        const bool counted = armed && ++changes == at;
        if (counted && !after)
            raise(SIGKILL);
        const RESULT result = change();
        if (counted)
            raise(SIGKILL);
        return result;
    }
};
FolderChangeKill g_kill;

}  // namespace

// Defined in the test binary, this takes the place of the C library's linkat for the record code's
// calls, so every link goes through g_kill. renameat and unlinkat below work the same way.
extern "C" int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept
{
    // The library's own linkat is the next definition after this one; the function-local static
    // looks it up only once.
    static auto real = reinterpret_cast<decltype(&linkat)>(dlsym(RTLD_NEXT, "linkat"));
    return g_kill.Around<int>([&] { return real(fromFd, from, toFd, to, flags); });
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    static auto real = reinterpret_cast<decltype(&renameat)>(dlsym(RTLD_NEXT, "renameat"));
    return g_kill.Around<int>([&] { return real(fromFd, from, toFd, to); });
}

extern "C" int unlinkat(int folderFd, const char* path, int flags) noexcept
{
    static auto real = reinterpret_cast<decltype(&unlinkat)>(dlsym(RTLD_NEXT, "unlinkat"));
    return g_kill.Around<int>([&] { return real(folderFd, path, flags); });
}

namespace {

PRIVATE_STATE_FOLDERS;

// Folder "notes", ending ".note", a cap of 64 bytes as maxBytes, and made whole. The in-place kind
// below differs only in that last field.
const RECORD_KIND kNotes = {"notes", ".note", 64, false};
// Made empty under its name, then written.
const RECORD_KIND kNotesInPlace = {"notes", ".note", 64, true};

// The names in the notes folder, sorted, one a line.
std::string NoteFiles()
{
    std::set<std::string> names;
    DIR* listing = opendir(StateSubfolderPath(kNotes.folder).c_str());
    // A folder that cannot be opened, such as one that was removed, lists as the empty string.
    while (listing != nullptr) {
        const dirent* item = readdir(listing);
        if (item == nullptr)
            break;
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    if (listing != nullptr)
        closedir(listing);
    std::string list;
    for (const std::string& name : names)
        list += name + "\n";
    return list;
}

std::string NotePath(const std::string& name)
{
    return StateSubfolderPath(kNotes.folder) + "/" + name;
}

std::string NameOf(const std::string& key, int n)
{
    // For example, NameOf("a", 7) is the digest of "a" followed by "-7.note"; tests compare it
    // with the paths the records get.
    return StatePathDigest(key) + "-" + std::to_string(n) + kNotes.ending;
}

// A file put in the notes folder as a kill or another run leaves it.
void Plant(const std::string& name, const std::string& text)
{
    std::string problem;
    const int folderFd = OpenStateSubfolder(kNotes.folder, &problem);
    // An ASSERT in this void helper returns from Plant only; the calling test goes on.
    ASSERT_GE(folderFd, 0) << problem;
    close(folderFd);
    WriteFileText(NotePath(name), text);
}

// name locked as a live writer holds it; the descriptor.
int HoldLocked(const std::string& name)
{
    const int fd = open(NotePath(name).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    // LOCK_NB makes the call fail at once when the file is already locked, instead of waiting. The
    // lock lasts until the caller closes the descriptor.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << name;
    return fd;
}

// A fresh state folder for each test.
class RecordFile : public ::testing::Test {
protected:
    TempDir state;
    // Members are built in the order they are declared, so the temporary folder exists before it
    // becomes the state home, and it is removed only after home is gone.
    ScopedStateHome home{state.Path()};
};

}  // namespace

TEST_F(RecordFile, MadeUnderAFreshNameHeldFromTheStartAndReadBack)
{
    CRecordFile first;
    std::string problem;
    // Created while the record numbered 0 still exists, the second record of the same key gets the
    // number 1, so neither overwrites the other.
    ASSERT_TRUE(first.Create(kNotes, "/a/tree.vek", "one\n", &problem)) << problem;
    EXPECT_EQ(first.Path(), NotePath(NameOf("/a/tree.vek", 0)));
    CRecordFile second;
    ASSERT_TRUE(second.Create(kNotes, "/a/tree.vek", "two\n", &problem)) << problem;
    EXPECT_EQ(second.Path(), NotePath(NameOf("/a/tree.vek", 1)));
    EXPECT_EQ(NoteFiles(), NameOf("/a/tree.vek", 0) + "\n" + NameOf("/a/tree.vek", 1) + "\n");

    std::string text;
    ASSERT_TRUE(first.Read(&text));
    EXPECT_EQ(text, "one\n");
    CRecordFile look;
    // A wait of 0 makes Hold fail at once while first holds the record. After Release the same
    // name can be held, and the file is still there.
    EXPECT_FALSE(look.Hold(kNotes, first.Path(), 0)) << "a run holds its record";
    first.Release();
    EXPECT_TRUE(look.Hold(kNotes, NotePath(NameOf("/a/tree.vek", 0)), 0));
    EXPECT_TRUE(PathExists(NotePath(NameOf("/a/tree.vek", 0)))) << "released, not removed";
}

TEST_F(RecordFile, ARewriteKeepsTheHoldAndARemovalTakesWhatWasLeftBeside)
{
    CRecordFile run;
    ASSERT_TRUE(run.Create(kNotes, "key", "first\n", nullptr));
    const std::string path = run.Path();
    // The new text lands at the same path, and the record stays held by run.
    ASSERT_TRUE(run.Rewrite("second\n"));
    EXPECT_EQ(ReadFileText(path), "second\n");
    EXPECT_EQ(NoteFiles(), NameOf("key", 0) + "\n") << "no temporary left";
    CRecordFile look;
    EXPECT_FALSE(look.Hold(kNotes, path, 0)) << "the new version is held too";

    // An earlier version's lock's file and a rewrite's temporary a kill left.
    Plant(NameOf("key", 0) + ".lock", "");
    Plant(NameOf("key", 0) + "_VEK_TEMP", "third\n");
    // Remove takes the record and both planted names beside it, leaving the folder empty.
    ASSERT_TRUE(run.Remove());
    EXPECT_FALSE(run.Held());
    EXPECT_EQ(NoteFiles(), "");
    EXPECT_TRUE(RemoveRecordFile(path)) << "nothing left counts as removed";
}

TEST_F(RecordFile, ALookWaitsForAHoldThatEndsSoonAndNotForOneThatLasts)
{
    CRecordFile run;
    ASSERT_TRUE(run.Create(kNotes, "key", "text\n", nullptr));
    const std::string path = run.Path();
    CRecordFile look;
    // This wait of 200 ends without the hold. The thread below releases the record after 100000
    // microseconds, within the wait of 2000, so that second Hold succeeds.
    EXPECT_FALSE(look.Hold(kNotes, path, 200));
    std::thread ending([&run] {
        usleep(100000);
        run.Release();
    });
    EXPECT_TRUE(look.Hold(kNotes, path, 2000));
    ending.join();
    EXPECT_TRUE(look.Held());
}

TEST_F(RecordFile, ListedByKeyOldestNameFirst)
{
    // This makes three records: "a" gets the numbers 0 and 1, and "b" gets 0.
    for (const char* key : {"a", "b", "a"}) {
        CRecordFile record;
        ASSERT_TRUE(record.Create(kNotes, key, "x\n", nullptr));
    }
    // Neither planted name is listed: one has x where the number goes, and the other has more
    // after the ending.
    Plant(StatePathDigest("a") + "-x" + kNotes.ending, "not a record name");
    Plant(NameOf("a", 7) + ".old", "");
    const std::vector<std::string> ofA = {NotePath(NameOf("a", 0)), NotePath(NameOf("a", 1))};
    EXPECT_EQ(RecordFilesOf(kNotes, {"a"}), ofA);
    EXPECT_EQ(RecordFilesOf(kNotes, {"b"}), std::vector<std::string>{NotePath(NameOf("b", 0))});
    EXPECT_EQ(RecordFilesOf(kNotes, {"a", "b"}).size(), 3u);
    EXPECT_EQ(RecordFilesOf(kNotes, {}).size(), 3u);
    EXPECT_TRUE(RecordFilesOf(kNotes, {"c"}).empty());
}

TEST_F(RecordFile, EachIdleRecordIsActedOnHeldAndRemovedWhenDone)
{
    Plant(NameOf("done", 0), "done\n");
    Plant(NameOf("kept", 0), "kept\n");
    Plant(NameOf("busy", 0), "busy\n");
    Plant(NameOf("large", 0), std::string(kNotes.maxBytes + 1, 'x'));
    Plant(NameOf("kept", 0) + "_VEK_TEMP", "a rewrite cut short\n");
    const int busy = HoldLocked(NameOf("busy", 0));
    std::set<std::string> seen;
    // The callback gets each record's text while the record is held. Returning true removes the
    // record; returning false keeps it. Busy is locked and large is over the cap, so neither
    // reaches the callback, and the planted temporary is not passed to it either.
    ForEachIdleRecord(kNotes, [&seen](const std::string& text) {
        CRecordFile other;
        const std::string name = NameOf(text == "done\n" ? "done" : "kept", 0);
        EXPECT_FALSE(other.Hold(kNotes, NotePath(name), 0)) << "held while acted on";
        seen.insert(text);
        return text == "done\n";
    });
    close(busy);
    EXPECT_EQ(seen, (std::set<std::string>{"done\n", "kept\n"}));
    std::set<std::string> left = {NameOf("busy", 0), NameOf("kept", 0), NameOf("large", 0)};
    std::string expected;
    for (const std::string& name : left)
        expected += name + "\n";
    EXPECT_EQ(NoteFiles(), expected);
}

TEST_F(RecordFile, LeftoversGoWhileNoWriterHoldsThem)
{
    struct CASE {
        const char* what;
        std::string name;
        bool heldItself;
        bool heldByLegacyLock;   // the record's ".lock" held, as an earlier version's run
        bool stays;
    };
    const std::string record = NameOf("key", 3);
    const CASE cases[] = {
        {"a temporary nobody holds", record + "_VEK_TEMP", false, false, false},
        {"a temporary its writer holds", record + "_VEK_TEMP", true, false, true},
        {"a temporary an earlier version's run holds", record + "_VEK_TEMP", false, true, true},
        {"an earlier version's lock's file", record + ".lock", false, false, false},
        {"an earlier version's lock's file held", record + ".lock", true, false, true},
        {"not a name of ours", "notes.note_VEK_TEMP", false, false, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Plant(c.name, "x");
        if (c.heldByLegacyLock)
            Plant(record + ".lock", "");
        // This is the descriptor of the planted name itself, or of the legacy lock, or -1 when
        // nothing is held.
        const int held = c.heldItself ? HoldLocked(c.name)
                         : c.heldByLegacyLock ? HoldLocked(record + ".lock") : -1;
        ClearRecordLeftovers(kNotes);
        EXPECT_EQ(PathExists(NotePath(c.name)), c.stays);
        if (held >= 0)
            close(held);
        // This leaves each case to start from an empty notes folder.
        RemoveFolderTree(StateSubfolderPath(kNotes.folder));
    }
}

TEST_F(RecordFile, ReadOnlyARegularFileOfTheUserUpToTheCap)
{
    Plant(NameOf("k", 0), std::string(kNotes.maxBytes, 'x'));
    Plant(NameOf("k", 1), std::string(kNotes.maxBytes + 1, 'x'));
    ASSERT_EQ(symlink(NotePath(NameOf("k", 0)).c_str(), NotePath(NameOf("k", 2)).c_str()), 0);
    ASSERT_EQ(mkfifo(NotePath(NameOf("k", 3)).c_str(), 0600), 0);
    ASSERT_EQ(mkdir(NotePath(NameOf("k", 4)).c_str(), 0700), 0);
    // Names 0 to 4 are a file of exactly the cap, one a byte over it, a symbolic link to name 0, a
    // FIFO and a folder; only the first reads.
    const bool reads[] = {true, false, false, false, false};
    for (int n = 0; n < 5; ++n) {
        std::string text;
        EXPECT_EQ(ReadRecordFile(NotePath(NameOf("k", n)), kNotes.maxBytes, &text), reads[n])
            << n;
    }
    // A name no run can hold is taken as it is, for the look to say what it is.
    CRecordFile link;
    // Hold takes the link as it is, but Rewrite through it fails. A missing name and a path
    // outside the notes folder cannot be held.
    EXPECT_TRUE(link.Hold(kNotes, NotePath(NameOf("k", 2)), 0));
    EXPECT_FALSE(link.Rewrite("y"));
    CRecordFile gone;
    EXPECT_FALSE(gone.Hold(kNotes, NotePath(NameOf("k", 9)), 0));
    CRecordFile elsewhere;
    EXPECT_FALSE(elsewhere.Hold(kNotes, state.File(NameOf("k", 0)), 0)) << "not the folder";
}

namespace {

// A record of kind made, rewritten and removed: true when every step went.
bool RecordSteps(const RECORD_KIND& kind)
{
    CRecordFile record;
    return record.Create(kind, "key", "old\n", nullptr) && record.Rewrite("new\n") &&
           record.Remove();
}

// RecordSteps in a forked child killed before or after the k-th change of the folder; the
// kill came.
void RecordStepsKilled(const RECORD_KIND& kind, int k, bool after)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_kill.armed = true;
        g_kill.changes = 0;
        g_kill.at = k;
        g_kill.after = after;
        // _exit leaves without running the atexit handlers or flushing the streams of the copied
        // test process. Reaching it means no kill came.
        _exit(RecordSteps(kind) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // If k is larger than the run's count of changes, the child exits normally and this assertion
    // fails.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill came";
}

}  // namespace

TEST_F(RecordFile, AKillAtEachStepLeavesNoRecordOrAWholeOne)
{
    for (const RECORD_KIND* kind : {&kNotes, &kNotesInPlace}) {
        SCOPED_TRACE(kind->madeInPlace ? "made in place" : "made whole");
        // Armed with at still 0, this run only counts its changes.
        g_kill.armed = true;
        g_kill.changes = 0;
        ASSERT_TRUE(RecordSteps(*kind));
        g_kill.armed = false;
        const int changes = g_kill.changes;
        // In place, only the rewrite's rename and the removal change the folder.
        ASSERT_EQ(changes, kind->madeInPlace ? 2 : 4);
        EXPECT_EQ(NoteFiles(), "");
        // Each change is killed both before and after it. With 4 changes, index runs from 0 to 7,
        // giving change 1 before, change 1 after, and so on up to change 4 after.
        for (int index = 0; index < 2 * changes; ++index) {
            const int k = index / 2 + 1;
            const bool after = index % 2 == 1;
            SCOPED_TRACE(std::string("killed ") + (after ? "after" : "before") + " change " +
                         std::to_string(k));
            RecordStepsKilled(*kind, k, after);
            // Leftovers are cleared before the check, so at most the record itself may remain.
            ClearRecordLeftovers(*kind);
            const std::vector<std::string> records = RecordFilesOf(*kind, {});
            EXPECT_EQ(NoteFiles(), records.empty() ? "" : NameOf("key", 0) + "\n")
                << "only the record is left";
            for (const std::string& path : records) {
                const std::string text = ReadFileText(path);
                EXPECT_TRUE(text == "old\n" || text == "new\n") << text;
                CRecordFile look;
                // A flock lock goes when the killed process's descriptors close, so the look can
                // hold the record. Removing it lets the next kill start from an empty folder,
                // where the name is numbered 0 again.
                EXPECT_TRUE(look.Hold(*kind, path, 0)) << "the killed run holds nothing";
                EXPECT_TRUE(look.Remove());
            }
        }
    }
}
