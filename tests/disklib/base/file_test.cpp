// Positioned file access and whole-file copy with progress.
#include <gtest/gtest.h>

#include <vector>

#include "disklib/base/file.h"
#include "tests/support/temp_dir.h"

namespace {

struct ProgressLog {
    std::vector<std::pair<u64, u64>> calls;
    size_t stopAt = SIZE_MAX;  // answer false on this call
};

bool Record(u64 done, u64 total, void* user)
{
    ProgressLog* log = static_cast<ProgressLog*>(user);
    log->calls.push_back({done, total});
    return log->calls.size() - 1 != log->stopAt;
}

std::vector<unsigned char> Pattern(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (unsigned char)(i * 7 + i / 511);
    return bytes;
}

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
    FILE* full = nullptr;
    ASSERT_TRUE(FileOpen("/dev/full", false, &full));
    char byte = 1;
    // Written through at once: the failure is not left for a close whose result callers
    // such as ImageClose cannot pass on.
    EXPECT_FALSE(FileWriteAt(full, 0, 1, &byte));
    FileClose(full);
}

TEST(FileCopy, ReportsProgressPerBlock)
{
    TempDir dir;
    std::vector<unsigned char> data = Pattern(200000);
    WriteFileBytes(dir.File("src"), data);
    ProgressLog log;
    ASSERT_EQ(FileCopyWithProgress(dir.File("src").c_str(), dir.File("dst").c_str(), Record, &log), 0);
    std::vector<std::pair<u64, u64>> expected = {
        {0, 200000}, {65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), data);
}

TEST(FileCopy, EmptyFileAndCancellation)
{
    TempDir dir;
    WriteFileBytes(dir.File("empty"), {});
    ProgressLog log;
    ASSERT_EQ(FileCopyWithProgress(dir.File("empty").c_str(), dir.File("out").c_str(), Record, &log), 0);
    EXPECT_EQ(log.calls, (std::vector<std::pair<u64, u64>>{{0, 0}}));
    EXPECT_TRUE(PathExists(dir.File("out")));

    WriteFileBytes(dir.File("src"), Pattern(100000));
    ProgressLog stopFirst;
    stopFirst.stopAt = 0;
    EXPECT_EQ(FileCopyWithProgress(dir.File("src").c_str(), dir.File("c1").c_str(), Record, &stopFirst), 1);
    EXPECT_TRUE(ReadFileBytes(dir.File("c1")).empty());
    ProgressLog stopSecond;
    stopSecond.stopAt = 1;
    EXPECT_EQ(FileCopyWithProgress(dir.File("src").c_str(), dir.File("c2").c_str(), Record, &stopSecond), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("c2")).size(), 65536u);
    EXPECT_TRUE(FileCopy(dir.File("src").c_str(), dir.File("c3").c_str()));
}

TEST(FileCopy, Failures)
{
    TempDir dir;
    std::vector<unsigned char> data = Pattern(70000);
    WriteFileBytes(dir.File("src"), data);
    std::string src = dir.File("src");
    EXPECT_EQ(FileCopyWithProgress(dir.File("none").c_str(), dir.File("d").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), dir.File("no/such/dir").c_str(), nullptr, nullptr), -1);
    // A full disk shows only at flush or close: the copy must not report success.
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), "/dev/full", nullptr, nullptr), -1);
    EXPECT_FALSE(FileCopy(src.c_str(), "/dev/full"));
    // The destination is the source itself, by the same path or through a link.
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), src.c_str(), nullptr, nullptr), -1);
    ASSERT_EQ(RunCommand("ln " + ShellQuote(src) + " " + ShellQuote(dir.File("hard"))), 0);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), dir.File("hard").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), (dir.Path() + "/./src").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(ReadFileBytes(src), data) << "the source must survive";
}

} // namespace
