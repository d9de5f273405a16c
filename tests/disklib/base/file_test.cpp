// Positioned file access and whole-file copy with progress.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "disklib/base/file.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"

namespace {

TEST(FileLayer, PositionedReadsAndWrites)
{
    TempDir dir;
    std::string path = dir.File("f");
    FILE* file = nullptr;
    ASSERT_TRUE(FileCreate(path.c_str(), &file));
    const char text[] = "hello";
    ASSERT_TRUE(FileWriteAt(file, 1000, 5, text));
    u64 size = 0;
    ASSERT_TRUE(FileGetSize(file, &size));
    EXPECT_EQ(size, 1005u);
    char back[5];
    ASSERT_TRUE(FileReadAt(file, 1000, 5, back));
    EXPECT_EQ(0, memcmp(back, text, 5));
    EXPECT_FALSE(FileReadAt(file, 1001, 5, back)) << "a short read is a failure";
    EXPECT_FALSE(FileReadAt(file, 1ull << 63, 1, back)) << "offsets at or above 2^63 are refused";
    EXPECT_TRUE(FileClose(file));

    EXPECT_TRUE(FileExists(path.c_str()));
    EXPECT_TRUE(FileExists(dir.Path().c_str())) << "a directory counts as existing";
    FILE* missing = reinterpret_cast<FILE*>(0x1);
    EXPECT_FALSE(FileOpen(dir.File("none").c_str(), true, &missing));
    EXPECT_EQ(missing, reinterpret_cast<FILE*>(0x1)) << "out is untouched on failure";
    ASSERT_TRUE(FileRename(path.c_str(), dir.File("g").c_str()));
    EXPECT_FALSE(FileExists(path.c_str()));
    EXPECT_TRUE(FileRemove(dir.File("g").c_str()));
    EXPECT_FALSE(FileRemove(dir.File("g").c_str()));
}

TEST(FileLayer, WritesThatFailAtFlushAreReportedByTheWrite)
{
    // A device: FileOpen refuses it, so the stream comes from stdio itself.
    FILE* full = fopen("/dev/full", "r+b");
    ASSERT_NE(full, nullptr);
    char byte = 1;
    // Written through at once: the failure is not left for a close whose result callers
    // such as ImageClose cannot pass on.
    EXPECT_FALSE(FileWriteAt(full, 0, 1, &byte));
    FileClose(full);
}

// New files are made only under free names; a leftover is removed as a name, never through
// it; a second name shares the file; access bits pass from one file to another.
TEST(FileLayer, NamesAreTheCallersOwn)
{
    TempDir dir;
    WriteFileText(dir.File("victim"), "keep");
    ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    FILE* file = nullptr;
    for (const char* taken : {"victim", "link", "dangling"})
        EXPECT_FALSE(FileCreate(dir.File(taken).c_str(), &file)) << taken;
    EXPECT_EQ(ReadFileText(dir.File("victim")), "keep");
    EXPECT_FALSE(PathExists(dir.File("nowhere")));

    EXPECT_TRUE(FileRemoveStale(dir.File("link").c_str()));
    EXPECT_TRUE(FileRemoveStale(dir.File("dangling").c_str()));
    EXPECT_TRUE(FileRemoveStale(dir.File("never").c_str()));
    EXPECT_EQ(ReadFileText(dir.File("victim")), "keep");
    ASSERT_TRUE(FileCreateWithMode(dir.File("link").c_str(), 0600, &file));
    EXPECT_TRUE(FileClose(file));

    EXPECT_EQ(FileLink(dir.File("victim").c_str(), dir.File("second").c_str()), 0);
    EXPECT_TRUE(FileIsSameFile(dir.File("victim").c_str(), dir.File("second").c_str()));
    EXPECT_EQ(FileLink(dir.File("victim").c_str(), dir.File("second").c_str()), -1);

    struct stat info;
    ASSERT_EQ(stat(dir.File("link").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(dir.File("victim").c_str(), 0640), 0);
    EXPECT_TRUE(FileCopyAccess(dir.File("victim").c_str(), dir.File("link").c_str()));
    ASSERT_EQ(stat(dir.File("link").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(FileCopyAccess(dir.File("never").c_str(), dir.File("link").c_str()));

    EXPECT_TRUE(FileHasWriteBit(dir.File("victim").c_str()));
    EXPECT_TRUE(FileHasWriteBit(dir.File("never").c_str()));
    ASSERT_EQ(chmod(dir.File("victim").c_str(), 0444), 0);
    EXPECT_FALSE(FileHasWriteBit(dir.File("victim").c_str()));
}

// Every file the program reads must be a regular file: anything else is refused at once,
// read-only or not, before a byte is read; links are still followed to regular files.
TEST(FileLayer, OnlyRegularFilesOpen)
{
    TempDir dir;
    ExpectFinishesWithin(20, [&] {
        for (const std::string& path : MakeNotRegularFiles(dir)) {
            for (bool readOnly : {true, false}) {
                FILE* file = reinterpret_cast<FILE*>(0x1);
                EXPECT_FALSE(FileOpen(path.c_str(), readOnly, &file)) << path << readOnly;
                EXPECT_EQ(file, reinterpret_cast<FILE*>(0x1)) << path;
            }
            errno = 0;
            EXPECT_EQ(FileOpenRegularFd(path.c_str(), O_RDONLY), -1) << path;
            EXPECT_EQ(errno, EINVAL) << path;
            EXPECT_TRUE(FileIsNotRegular(path.c_str())) << path;
        }
    });
    WriteFileText(dir.File("plain"), "data");
    ASSERT_EQ(symlink(dir.File("plain").c_str(), dir.File("plain-link").c_str()), 0);
    FILE* file = nullptr;
    ASSERT_TRUE(FileOpen(dir.File("plain-link").c_str(), false, &file));
    char back[4];
    EXPECT_TRUE(FileReadAt(file, 0, 4, back));
    EXPECT_EQ(std::string(back, 4), "data");
    EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0) << "no longer non-blocking";
    EXPECT_NE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(FileClose(file));
    EXPECT_FALSE(FileIsNotRegular(dir.File("plain-link").c_str()));
    EXPECT_FALSE(FileIsNotRegular(dir.File("none").c_str())) << "missing is not irregular";
}

} // namespace
