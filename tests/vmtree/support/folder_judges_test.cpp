// The judges the kill matrices rest on: a digest that could not tell two contents apart, or
// a copy that lost a link or a mode, would let a matrix pass on a broken tree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/content_digest.h"
#include "tests/support/folder_copy.h"
#include "tests/support/temp_dir.h"

namespace {

// Sizes such as 3 * kMiB + 5 leave a short tail past whole mebibytes.
const size_t kMiB = 1 << 20;

// A file of size bytes, zeros but for the given bytes, written with holes (sparse) or in full.
void WriteFileWith(const std::string& path, size_t size,
                   const std::vector<std::pair<size_t, unsigned char>>& bytes, bool sparse)
{
    // O_TRUNC makes a reused name start empty, so stale bytes from an earlier file cannot leak
    // into a digest.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (sparse) {
        // ftruncate extends the file with a hole and writes no data blocks.
        ASSERT_EQ(ftruncate(fd, (off_t)size), 0);
    } else {
        const std::vector<unsigned char> zeros(size);
        ASSERT_EQ(pwrite(fd, zeros.data(), size, 0), (ssize_t)size);
    }
    // The given bytes are written after the body, at their offsets, over holes and written zeros
    // alike. An ASSERT here only returns from this helper, so the calling test goes on.
    for (const auto& byte : bytes)
        ASSERT_EQ(pwrite(fd, &byte.second, 1, (off_t)byte.first), 1);
    close(fd);
}

std::string DigestOf(const TempDir& dir, size_t size,
                     const std::vector<std::pair<size_t, unsigned char>>& bytes,
                     bool sparse = true)
{
    // The counter gives each call a fresh file name, so no two digests in one test share a path.
    static int serial = 0;
    const std::string path = dir.File("file" + std::to_string(serial++));
    WriteFileWith(path, size, bytes, sparse);
    return ContentDigest(path);
}

TEST(ContentDigest, HolesAndWrittenZerosDigestAlike)
{
    TempDir dir;
    for (size_t size : {size_t(0), size_t(1), size_t(4097), 3 * kMiB + 5}) {
        SCOPED_TRACE(size);
        // Sizes 0, 1, 4097 and 3 MiB + 5 cover the empty file, a one-byte file, one byte past
        // 4096, and a short tail after whole mebibytes.
        EXPECT_EQ(DigestOf(dir, size, {}, true), DigestOf(dir, size, {}, false));
        if (size > 0) {
            // A nonzero last byte checks that the tail after a hole is read, not only the hole.
            EXPECT_EQ(DigestOf(dir, size, {{size - 1, 7}}, true),
                      DigestOf(dir, size, {{size - 1, 7}}, false));
        }
    }
    // The digest has a fixed length of 64 characters, even for a one-byte file.
    EXPECT_EQ(DigestOf(dir, 1, {}).size(), 64u);
}

// Each case differs from a 3 MiB + 5 file of zeros with one byte 1 at offset 70000 in one way.
TEST(ContentDigest, EveryDifferenceTellsContentsApart)
{
    TempDir dir;
    const size_t size = 3 * kMiB + 5;
    const std::string base = DigestOf(dir, size, {{70000, 1}});
    const struct {
        const char* name;
        size_t size;
        std::vector<std::pair<size_t, unsigned char>> bytes;
    } cases[] = {
        {"no byte", size, {}},
        {"another value", size, {{70000, 2}}},
        {"the next offset", size, {{70001, 1}}},
        {"the same place in the next chunk", size, {{70000 + 65536, 1}}},
        {"the same place eight bytes on", size, {{70008, 1}}},
        {"the same place thirty-two bytes on", size, {{70032, 1}}},
        {"a byte more in the last, short chunk", size, {{70000, 1}, {size - 1, 1}}},
        {"one zero more at the end", size + 1, {{70000, 1}}},
        {"one zero less at the end", size - 1, {{70000, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_NE(DigestOf(dir, c.size, c.bytes), base) << c.name;
    // The base contents, written in full rather than with holes, give the base digest, so only
    // content decides it.
    EXPECT_EQ(DigestOf(dir, size, {{70000, 1}}, false), base);
    // A missing file gives an empty string, which no real digest of 64 characters can equal.
    EXPECT_EQ(ContentDigest(dir.File("missing")), "");
}

TEST(FolderDigests, RegularFilesOnlyByRelativeName)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    WriteFileText(dir.File("a.vmdk"), "a");
    WriteFileText(dir.File("sub/b.vmx"), "b");
    ASSERT_EQ(symlink("a.vmdk", dir.File("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
    // Keys are relative names beginning with "./". The symbolic link and the pipe are left out, so
    // two entries remain.
    const auto files = FolderDigests(dir.Path());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("./a.vmdk"), ContentDigest(dir.File("a.vmdk")));
    EXPECT_EQ(files.at("./sub/b.vmx"), ContentDigest(dir.File("sub/b.vmx")));
    // Different contents must not share one digest.
    EXPECT_NE(files.at("./a.vmdk"), files.at("./sub/b.vmx"));
}

// lstat reports a link or a pipe as itself, not as its target. A failed call is recorded, but a
// zeroed stat is still returned.
struct stat StatOf(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// What a tree copy must keep: contents with their holes, modes, times, hard links (a .vmx
// under two names), symbolic links and named pipes as they are.
TEST(CopyFolderTree, KeepsWhatTheTreeIs)
{
    TempDir from;
    TempDir to;
    ASSERT_EQ(mkdir(from.File("node").c_str(), 0750), 0);
    WriteFileWith(from.File("node/disk.vmdk"), 8 * kMiB, {{5 * kMiB, 9}}, true);
    WriteFileText(from.File("node/vm.vmx"), "config");
    ASSERT_EQ(chmod(from.File("node/vm.vmx").c_str(), 0640), 0);
    ASSERT_EQ(link(from.File("node/vm.vmx").c_str(), from.File("node/vm.vmx_VEK").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere", from.File("node/link").c_str()), 0);
    ASSERT_EQ(mkfifo(from.File("node/pipe").c_str(), 0600), 0);
    // The access time is 1000000000 s and the modification time 1000000000 s plus 500 ns. The
    // nanoseconds show whether times are copied at full precision.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.File("node/vm.vmx").c_str(), old, 0), 0);
    WriteFileText(to.File("stale"), "kept, as cp keeps it");

    ASSERT_TRUE(CopyFolderTree(from.Path(), to.Path()));

    EXPECT_EQ(FolderDigests(to.Path()).size(), FolderDigests(from.Path()).size() + 1);
    for (const auto& file : FolderDigests(from.Path()))
        EXPECT_EQ(ContentDigest(to.File(file.first)), file.second) << file.first;
    // st_blocks counts 512-byte units. An 8 MiB file with one written byte must take under 2 MiB
    // of blocks, which shows its holes were kept.
    EXPECT_LT(StatOf(to.File("node/disk.vmdk")).st_blocks * 512, 2 * (long)kMiB) << "holes kept";
    EXPECT_EQ(StatOf(to.File("node")).st_mode & 07777, 0750u);
    const struct stat vmx = StatOf(to.File("node/vm.vmx"));
    EXPECT_EQ(vmx.st_mode & 07777, 0640u);
    EXPECT_EQ(vmx.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(vmx.st_mtim.tv_nsec, 500);
    // The two names share one inode in the copy, with a link count of 2, and that inode is not the
    // source's.
    EXPECT_EQ(vmx.st_nlink, 2u);
    EXPECT_EQ(StatOf(to.File("node/vm.vmx_VEK")).st_ino, vmx.st_ino);
    EXPECT_NE(vmx.st_ino, StatOf(from.File("node/vm.vmx")).st_ino) << "a copy, not a link";
    char target[64] = {};
    // readlink returns 12, the length of "../elsewhere", and adds no terminator. The zeroed buffer
    // and the size - 1 limit give EXPECT_STREQ a terminated string.
    EXPECT_EQ(readlink(to.File("node/link").c_str(), target, sizeof(target) - 1), 12);
    EXPECT_STREQ(target, "../elsewhere");
    EXPECT_TRUE(S_ISFIFO(StatOf(to.File("node/pipe")).st_mode));
}

TEST(RemoveFolderTree, RemovesLinksNotTheirTargets)
{
    TempDir outside;
    WriteFileText(outside.File("precious"), "kept");
    TempDir dir;
    {
        const std::string tree = dir.File("tree");
        ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
        // The tree must be removed even when one of its folders lacks write permission for its
        // owner.
        ASSERT_EQ(mkdir((tree + "/deep").c_str(), 0500), 0);
        // The link points outside the tree. Removal must unlink it and not descend into its
        // target.
        ASSERT_EQ(symlink(outside.Path().c_str(), (tree + "/to-outside").c_str()), 0);
        RemoveFolderTree(tree);
        EXPECT_FALSE(PathExists(tree));
    }
    EXPECT_EQ(ReadFileText(outside.File("precious")), "kept");
}

}  // namespace
