// Whole-file copies: block sharing, the kernel's copy and the read/write loop, each judged by
// the bytes (cmp) and the blocks the copy takes; progress and cancel per chunk; the new file
// made only under a free name.
#include <dlfcn.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include <gtest/gtest.h>

#include <vector>

#include "disklib/base/file.h"
#include "tests/support/full_volume.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/watchdog.h"

namespace {

// What the two kernel calls answer in this program: the real thing, or a failure with this
// error (as a file system without the feature, or two file systems, would).
int g_cloneError = 0;
int g_kernelCopyError = 0;
int g_clones = 0;
int g_kernelCopies = 0;

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    typedef int (*IOCTL)(int, unsigned long, ...);
    static IOCTL real = reinterpret_cast<IOCTL>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (request == FICLONE) {
        if (g_cloneError != 0) {
            errno = g_cloneError;
            return -1;
        }
        int result = real(fd, request, argument);
        g_clones += result == 0;
        return result;
    }
    return real(fd, request, argument);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                   size_t length, unsigned int flags)
{
    typedef ssize_t (*COPY)(int, off64_t*, int, off64_t*, size_t, unsigned int);
    static COPY real = reinterpret_cast<COPY>(dlsym(RTLD_NEXT, "copy_file_range"));
    if (g_kernelCopyError != 0) {
        errno = g_kernelCopyError;
        return -1;
    }
    ++g_kernelCopies;
    return real(in, inOffset, out, outOffset, length, flags);
}

namespace {

const u64 MiB = 1u << 20;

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

std::vector<unsigned char> Pattern(size_t size, unsigned seed = 7)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (unsigned char)(i * seed + i / 511);
    return bytes;
}

// A file of size bytes whose data lies only in the given MiB ranges; the rest are holes.
void WriteSparse(const std::string& path, u64 size, const std::vector<std::pair<u64, u64>>& data)
{
    WriteFileBytes(path, {});
    ASSERT_EQ(truncate(path.c_str(), (off_t)size), 0);
    for (const auto& range : data) {
        std::vector<unsigned char> bytes = Pattern((range.second - range.first) * MiB,
                                                   (unsigned)(3 + range.first));
        FILE* file = nullptr;
        ASSERT_TRUE(FileOpen(path.c_str(), false, &file));
        ASSERT_TRUE(FileWriteAt(file, range.first * MiB, (u32)bytes.size(), bytes.data()));
        ASSERT_TRUE(FileClose(file));
    }
}

bool SameBytes(const std::string& a, const std::string& b)
{
    return RunCommand("cmp -s " + ShellQuote(a) + " " + ShellQuote(b)) == 0;
}

u64 AllocatedBytes(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (u64)info.st_blocks * 512 : ~0ull;
}

// The ways a copy can go on this machine's file system.
struct CopyPath {
    const char* name;
    int cloneError;
    int kernelCopyError;
    bool kernelCopies;   // copy_file_range does the work
};
const CopyPath kPaths[] = {
    {"kernel copy", EOPNOTSUPP, 0, true},
    {"read-write after EXDEV", EOPNOTSUPP, EXDEV, false},
    {"read-write after EOPNOTSUPP", EOPNOTSUPP, EOPNOTSUPP, false},
    {"read-write after ENOSYS", EXDEV, ENOSYS, false},
};

struct PathScope {
    explicit PathScope(const CopyPath& path)
    {
        g_cloneError = path.cloneError;
        g_kernelCopyError = path.kernelCopyError;
        g_clones = g_kernelCopies = 0;
    }
    ~PathScope() { g_cloneError = g_kernelCopyError = 0; }
};

// Every path: the same bytes, a report after every 8 MiB chunk and one at the end, and
// holes left as holes.
TEST(FileCopy, EveryPathCopiesDataRegionsInChunks)
{
    TempDir dir;
    const std::string source = dir.File("src");
    WriteSparse(source, 64 * MiB, {{0, 20}, {40, 41}});
    for (const CopyPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        PathScope scope(path);
        const std::string copy = dir.File(std::string("copy ") + path.name);
        ProgressLog log;
        ASSERT_EQ(FileCopyWithProgress(source.c_str(), copy.c_str(), Record, &log), 0);
        EXPECT_TRUE(SameBytes(source, copy));
        const u64 total = 64 * MiB;
        std::vector<std::pair<u64, u64>> expected = {{0, total},        {8 * MiB, total},
                                                     {16 * MiB, total}, {20 * MiB, total},
                                                     {41 * MiB, total}, {total, total}};
        EXPECT_EQ(log.calls, expected);
        EXPECT_EQ(g_kernelCopies > 0, path.kernelCopies);
        // 21 MiB of data; the 43 MiB of holes take no blocks.
        EXPECT_LE(AllocatedBytes(copy), 22 * MiB);
    }
}

TEST(FileCopy, CancelAtAReportKeepsWhatWasCopied)
{
    TempDir dir;
    const std::string source = dir.File("src");
    WriteFileBytes(source, Pattern(20 * MiB));
    for (const CopyPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        PathScope scope(path);
        ProgressLog first;
        first.stopAt = 0;
        const std::string c1 = dir.File(std::string("c1 ") + path.name);
        EXPECT_EQ(FileCopyWithProgress(source.c_str(), c1.c_str(), Record, &first), 1);
        EXPECT_TRUE(ReadFileBytes(c1).empty());
        ProgressLog third;
        third.stopAt = 2;
        const std::string c3 = dir.File(std::string("c3 ") + path.name);
        EXPECT_EQ(FileCopyWithProgress(source.c_str(), c3.c_str(), Record, &third), 1);
        EXPECT_EQ(third.calls.size(), 3u);
        // Two chunks went over, byte for byte.
        ASSERT_EQ(ReadFileBytes(c3).size(), 16 * MiB);
        EXPECT_EQ(RunCommand("cmp -s -n " + std::to_string(16 * MiB) + " " + ShellQuote(source) +
                             " " + ShellQuote(c3)),
                  0);
    }
}

TEST(FileCopy, EmptyFileReportsOnce)
{
    TempDir dir;
    WriteFileBytes(dir.File("empty"), {});
    ProgressLog log;
    ASSERT_EQ(FileCopyWithProgress(dir.File("empty").c_str(), dir.File("out").c_str(), Record, &log), 0);
    EXPECT_EQ(log.calls, (std::vector<std::pair<u64, u64>>{{0, 0}}));
    EXPECT_TRUE(PathExists(dir.File("out")));
}

// The copy's file is its own: an existing file or a link under the name is neither followed
// nor truncated, and the copy keeps the source's permission bits.
TEST(FileCopy, NewFileOnlyUnderAFreeName)
{
    TempDir dir;
    const std::string source = dir.File("src");
    WriteFileBytes(source, Pattern(70000));
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    WriteFileBytes(dir.File("victim"), Pattern(100, 3));
    ASSERT_EQ(symlink(dir.File("victim").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    EXPECT_EQ(FileCopyWithProgress(source.c_str(), dir.File("link").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(source.c_str(), dir.File("dangling").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(source.c_str(), dir.File("victim").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(ReadFileBytes(dir.File("victim")), Pattern(100, 3));
    EXPECT_FALSE(PathExists(dir.File("nowhere")));
    ASSERT_TRUE(FileCopy(source.c_str(), dir.File("copy").c_str()));
    struct stat info;
    ASSERT_EQ(stat(dir.File("copy").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(FileCopy, Failures)
{
    TempDir dir;
    std::vector<unsigned char> data = Pattern(70000);
    WriteFileBytes(dir.File("src"), data);
    std::string src = dir.File("src");
    EXPECT_EQ(FileCopyWithProgress(dir.File("none").c_str(), dir.File("d").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), dir.File("no/such/dir").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(dir.Path().c_str(), dir.File("d").c_str(), nullptr, nullptr), -1)
        << "a folder is no file to copy";
    // The destination is the source itself, by the same path or through a link.
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), src.c_str(), nullptr, nullptr), -1);
    ASSERT_EQ(RunCommand("ln " + ShellQuote(src) + " " + ShellQuote(dir.File("hard"))), 0);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), dir.File("hard").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(FileCopyWithProgress(src.c_str(), (dir.Path() + "/./src").c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(ReadFileBytes(src), data) << "the source must survive";
}

// A FIFO, a device or a folder is no source: refused at once, before the destination is
// made; a link to a regular file copies that file.
TEST(FileCopy, OnlyRegularFilesAreCopied)
{
    TempDir dir;
    ExpectFinishesWithin(20, [&] {
        for (const std::string& path : MakeNotRegularFiles(dir)) {
            EXPECT_EQ(FileCopyWithProgress(path.c_str(), dir.File("copy").c_str(), nullptr,
                                           nullptr),
                      -1)
                << path;
            EXPECT_FALSE(FileCopy(path.c_str(), dir.File("copy").c_str())) << path;
            EXPECT_FALSE(PathExists(dir.File("copy"))) << path;
        }
    });
    WriteFileText(dir.File("plain"), "data");
    ASSERT_EQ(symlink(dir.File("plain").c_str(), dir.File("plain-link").c_str()), 0);
    ASSERT_TRUE(FileCopy(dir.File("plain-link").c_str(), dir.File("copy").c_str()));
    EXPECT_EQ(ReadFileText(dir.File("copy")), "data");
}

// A full volume shows in the copy's result on every path.
TEST(FileCopy, FullVolumeIsAFailure)
{
    SmallVolume volume(1024);
    if (!volume.Mounted())
        GTEST_SKIP() << "no tmpfs could be mounted (needs root)";
    TempDir dir;
    WriteFileBytes(dir.File("src"), Pattern(4 * MiB));
    for (const CopyPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        PathScope scope(path);
        const std::string copy = volume.File("copy");
        EXPECT_EQ(FileCopyWithProgress(dir.File("src").c_str(), copy.c_str(), nullptr, nullptr), -1);
        unlink(copy.c_str());
    }
}

// On a file system that shares blocks (XFS with reflink on a loop device) the copy is one
// clone: no kernel copy, no chunks, and the same bytes.
TEST(FileCopy, SharedBlocksOnReflinkXfs)
{
    TempDir dir;
    const std::string image = dir.File("xfs.img");
    const std::string mount = dir.File("mnt");
    if (getuid() != 0 ||
        RunCommand("truncate -s 320M " + ShellQuote(image) + " && mkfs.xfs -q -m reflink=1 " +
                   ShellQuote(image) + " && mkdir " + ShellQuote(mount) + " && mount -o loop " +
                   ShellQuote(image) + " " + ShellQuote(mount)) != 0)
        GTEST_SKIP() << "no XFS with reflink could be mounted on a loop device (needs root)";
    const std::string source = mount + "/src";
    WriteSparse(source, 64 * MiB, {{0, 20}, {40, 41}});
    g_clones = g_kernelCopies = 0;
    ProgressLog log;
    EXPECT_EQ(FileCopyWithProgress(source.c_str(), (mount + "/copy").c_str(), Record, &log), 0);
    EXPECT_EQ(g_clones, 1);
    EXPECT_EQ(g_kernelCopies, 0);
    EXPECT_EQ(log.calls, (std::vector<std::pair<u64, u64>>{{0, 64 * MiB}, {64 * MiB, 64 * MiB}}));
    EXPECT_TRUE(SameBytes(source, mount + "/copy"));
    // A clone cancelled at its first report leaves an empty file.
    ProgressLog stop;
    stop.stopAt = 0;
    EXPECT_EQ(FileCopyWithProgress(source.c_str(), (mount + "/stopped").c_str(), Record, &stop), 1);
    EXPECT_TRUE(ReadFileBytes(mount + "/stopped").empty());
    EXPECT_EQ(RunCommand("umount " + ShellQuote(mount)), 0);
}

}  // namespace
