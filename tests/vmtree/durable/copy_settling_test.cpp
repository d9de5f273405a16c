// Settling copies cut short from the user's records: only the very staging folder a record
// names is removed, a record waits while its final folder is missing (a drive not attached)
// and while the copy that holds it runs.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/private_state.h"
#include "tests/support/vm_folder_fixture.h"
#include "tests/vmtree/nodeops/copy_records.h"
#include "vmtree/durable/copy_settling.h"
#include "vmtree/durable/staged_files.h"
#include "vmtree/support/wide_text.h"

namespace {

PRIVATE_STATE_FOLDERS;

bool IsRecorded(const std::string& stage)
{
    const std::vector<std::string> stages = RecordedStages();
    return std::find(stages.begin(), stages.end(), stage) != stages.end();
}

// The record a copy killed at that point leaves: begun, then make run, then, when named is
// given, the identity of the folder named recorded, its inode number shifted by shift and its
// device number by deviceShift.
void LeaveRecord(const std::string& stage, const std::function<void()>& make,
                 const std::string& named = std::string(), u64 shift = 0, u64 deviceShift = 0)
{
    CCopyRecord record;
    std::string problem;
    ASSERT_TRUE(record.Begin(stage, &problem)) << problem;
    make();
    if (!named.empty()) {
        struct stat identity;
        ASSERT_EQ(lstat(named.c_str(), &identity), 0);
        MOVE_JOURNAL journal = record.Journal();
        journal.made = true;
        journal.folderDevice = (u64)identity.st_dev + deviceShift;
        journal.folderInode = (u64)identity.st_ino + shift;
        ASSERT_TRUE(record.Write(journal));
    }
}

void MakeStage(const std::string& stage)
{
    ASSERT_EQ(mkdir(stage.c_str(), 0700), 0);
    WriteFileText(stage + "/disk1.vmdk", "a part of a disk");
}

// The staging folder as a copy leaves it before its record has the folder's identity.
void MakeEmptyStage(const std::string& stage)
{
    ASSERT_EQ(mkdir(stage.c_str(), 0700), 0);
}

TEST(CopySettling, RecordOfAMissingFinalFolderIsKept)
{
    TempDir dir;
    const std::string stage = dir.File("volume/dest/vm.vmx_VEK_TEMP");
    LeaveRecord(stage, [] {}, dir.Path(), 12);
    SettleInterruptedCopies();
    EXPECT_TRUE(IsRecorded(stage)) << "a drive not attached proves nothing";
    // The drive attached again, the staging folder gone from it: nothing is left to settle.
    ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("volume/dest"))), 0);
    SettleInterruptedCopies();
    EXPECT_FALSE(IsRecorded(stage));
}

struct StageCase {
    const char* name;
    // Makes what stands under the staging name and leaves the record.
    std::function<void(const std::string& stage)> leave;
    bool removed;
};

TEST(CopySettling, OnlyTheFolderTheCopyMadeGoes)
{
    const StageCase cases[] = {
        {"made after a record without its identity",
         [](const std::string& stage) { LeaveRecord(stage, [&] { MakeEmptyStage(stage); }); },
         true},
        // Before the identity is recorded the copy has written nothing into its folder: one
        // holding files was put there by someone else (a folder renamed to the name).
        {"holding files, after a record without its identity",
         [](const std::string& stage) { LeaveRecord(stage, [&] { MakeStage(stage); }); }, false},
        {"the folder the record names",
         [](const std::string& stage) { LeaveRecord(stage, [&] { MakeStage(stage); }, stage); },
         true},
        // After a power loss the drive may come back under another device number.
        {"the folder the record names, its drive attached under another device number",
         [](const std::string& stage) {
             LeaveRecord(stage, [&] { MakeStage(stage); }, stage, 0, 1);
         },
         true},
        {"made before a record without its identity",
         [](const std::string& stage) {
             MakeStage(stage);
             usleep(50000);
             LeaveRecord(stage, [] {});
         },
         false},
        {"another folder than the record names",
         [](const std::string& stage) {
             LeaveRecord(stage, [&] { MakeStage(stage); }, stage, 1);
         },
         false},
        {"a link to the folder the record names",
         [](const std::string& stage) {
             LeaveRecord(stage, [&] { MakeStage(stage + "-real"); }, stage + "-real");
             ASSERT_EQ(symlink((stage + "-real").c_str(), stage.c_str()), 0);
         },
         false},
    };
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string stage = dir.File("vm.vmx_VEK_TEMP");
        c.leave(stage);
        const auto before = FolderState(dir.Path());
        SettleInterruptedCopies(Utf8ToWide(dir.Path()));
        if (c.removed)
            EXPECT_EQ(FolderState(dir.Path()).size(), 1u);
        else
            EXPECT_EQ(FolderState(dir.Path()), before);
        EXPECT_FALSE(IsRecorded(stage));
    }
}

// A running copy's record and staging folder stay; once it is killed the next settling
// removes them.
TEST(CopySettling, RunningCopyIsLeftAlone)
{
    TempDir dir;
    const std::string stage = dir.File("vm.vmx_VEK_TEMP");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CStagedFiles running(Utf8ToWide(dir.Path()), L"vm.vmx");
        std::string problem;
        const bool made = running.Create(&problem) == STAGE_MADE;
        WriteFileText(stage + "/disk1.vmdk", "a part of a disk");
        const char byte = made ? 1 : 0;
        if (write(ready[1], &byte, 1) == 1)
            pause();
        _exit(1);
    }
    close(ready[1]);
    char made = 0;
    ASSERT_EQ(read(ready[0], &made, 1), 1);
    close(ready[0]);
    ASSERT_EQ(made, 1);
    const auto before = FolderState(dir.Path());
    SettleInterruptedCopies();
    EXPECT_EQ(FolderState(dir.Path()), before);
    EXPECT_TRUE(IsRecorded(stage));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    SettleInterruptedCopies();
    EXPECT_EQ(FolderState(dir.Path()).size(), 1u);
    EXPECT_FALSE(IsRecorded(stage));
}

struct RecordFileCase {
    const char* name;
    bool needsRoot;
    // Puts the record text (or something else) under the record name recordPath.
    std::function<void(const std::string& recordPath, const std::string& text)> put;
    bool read;
};

// Only a regular file of this user under a record's name is read as a record: a link, a FIFO
// (never waited on), another user's file or a file too large for a record is not.
TEST(CopySettling, OnlyRecordFilesOfThisUserAreRead)
{
    const RecordFileCase cases[] = {
        {"a record of this user", false,
         [](const std::string& path, const std::string& text) { WriteFileText(path, text); },
         true},
        {"a link to a record", false,
         [](const std::string& path, const std::string& text) {
             WriteFileText(path + ".elsewhere", text);
             ASSERT_EQ(symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
         },
         false},
        {"a FIFO", false,
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         false},
        {"another user's record", true,
         [](const std::string& path, const std::string& text) {
             WriteFileText(path, text);
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         },
         false},
        {"a record too large", false,
         [](const std::string& path, const std::string& text) {
             WriteFileText(path, text + std::string(2 << 20, '\n'));
         },
         false},
    };
    std::string problem;
    const int folderFd = OpenStateSubfolder(COPY_RECORDS_FOLDER, &problem);
    ASSERT_GE(folderFd, 0) << problem;
    close(folderFd);
    const std::string recordPath =
        StateSubfolderPath(COPY_RECORDS_FOLDER) + "/0123456789abcdef-0.copy";
    for (const RecordFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        TempDir dir;
        MOVE_JOURNAL journal;
        journal.stage = dir.File("vm.vmx_VEK_TEMP");
        MakeEmptyStage(journal.stage);
        c.put(recordPath, SerializeMoveJournal(journal));
        SettleInterruptedCopies();
        EXPECT_EQ(PathExists(journal.stage), !c.read);
        struct stat info;
        EXPECT_EQ(lstat(recordPath.c_str(), &info) == 0, !c.read);
        unlink(recordPath.c_str());
        unlink((recordPath + ".elsewhere").c_str());
    }
}

}  // namespace
