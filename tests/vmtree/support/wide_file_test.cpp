/*
 * Tests the file helpers that take wide paths. A CFile holder is opened through CreateFile or
 * OpenFile, then reads and writes at given offsets, reports its size and closes. Free functions
 * rename, copy and remove files by wide path, and a CDiskImage holder opens disk images. Temporary
 * paths are built as UTF-8, some with non-ASCII bytes, and converted to wide. Reopening either
 * holder closes its old handle first.
 */
#include "vmtree/support/wide_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "vmtree/support/disk_image_holder.h"
#include "vmtree/support/wide_text.h"

namespace {

std::wstring Wide(const std::string& path) { return Utf8ToWide(path); }

TEST(WideFile, CreateWriteReadAndSize)
{
    TempDir dir;
    std::wstring path = Wide(dir.File("d\xC3\xA4t.bin"));
    CFile file;
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    // A read on a holder that was never opened fails instead of acting on a stale handle.
    EXPECT_FALSE(file.ReadAt(0, 1, &byte));
    ASSERT_TRUE(CreateFile(file, path));
    // Writing three bytes at offset 3 into an empty file gives a size of 6.
    ASSERT_TRUE(file.WriteAt(3, 3, "abc"));
    u64 size = 0;
    ASSERT_TRUE(file.GetSize(size));
    EXPECT_EQ(size, 6u);
    char buffer[4] = {0};
    EXPECT_TRUE(file.ReadAt(3, 3, buffer));
    EXPECT_STREQ(buffer, "abc");
    // Reading 3 bytes at offset 4 would pass the end at 6, so the read fails rather than returning
    // a short result.
    EXPECT_FALSE(file.ReadAt(4, 3, buffer));
    EXPECT_TRUE(file.Close());
    // Closing an already closed holder is no error.
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(PathExists(path));

    ASSERT_TRUE(OpenFile(file, path, true));
    EXPECT_FALSE(file.WriteAt(0, 1, "x"));
    EXPECT_TRUE(OpenFile(file, path, false));
    EXPECT_TRUE(file.WriteAt(0, 1, "x"));
}

// Reopening an open holder closes the old file first: its buffered writes land before the
// new handle sees the file, and a later close of the old one cannot overwrite anything.
TEST(WideFile, ReopenClosesTheOldHandleFirst)
{
    TempDir dir;
    std::wstring path = Wide(dir.File("a.bin"));
    CFile file;
    ASSERT_TRUE(CreateFile(file, path));
    ASSERT_TRUE(file.WriteAt(0, 5, "first"));
    ASSERT_TRUE(OpenFile(file, path, true));
    char buffer[6] = {0};
    ASSERT_TRUE(file.ReadAt(0, 5, buffer));
    EXPECT_STREQ(buffer, "first");

    ASSERT_TRUE(OpenFile(file, path, false));
    ASSERT_TRUE(file.WriteAt(0, 5, "stale"));
    // A new file is never made over an existing one; the old handle is closed all the same.
    EXPECT_FALSE(CreateFile(file, path));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileText(dir.File("a.bin")), "stale");
    ASSERT_TRUE(CreateFile(file, Wide(dir.File("b.bin"))));
    ASSERT_TRUE(file.WriteAt(0, 2, "ok"));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadFileText(dir.File("b.bin")), "ok");

    // A failed open also leaves the holder closed.
    EXPECT_FALSE(OpenFile(file, Wide(dir.File("missing")), true));
    EXPECT_FALSE(file.IsOpen());
}

TEST(WideFile, RenameCopyRemove)
{
    TempDir dir;
    WriteFileText(dir.File("a"), "content");
    EXPECT_TRUE(RenameFile(Wide(dir.File("a")), Wide(dir.File("b"))));
    EXPECT_FALSE(PathExists(Wide(dir.File("a"))));
    EXPECT_TRUE(CopyFile(Wide(dir.File("b")), Wide(dir.File("c"))));
    EXPECT_EQ(ReadFileText(dir.File("c")), "content");
    EXPECT_TRUE(RemoveFile(Wide(dir.File("c")), true));
    EXPECT_FALSE(PathExists(Wide(dir.File("c"))));
    EXPECT_FALSE(RemoveFile(Wide(dir.File("c"))));
    // A failed copy creates no destination.
    EXPECT_FALSE(CopyFile(Wide(dir.File("missing")), Wide(dir.File("d"))));
    EXPECT_FALSE(PathExists(Wide(dir.File("d"))));
}

// A copy onto its own source under any name would truncate it before reading it.
TEST(WideFile, CopyOntoItsOwnSourceIsRefused)
{
    TempDir dir;
    std::string source = dir.File("vm.nvram");
    WriteFileText(source, "years of settings");
    ASSERT_EQ(link(source.c_str(), dir.File("hard").c_str()), 0);
    ASSERT_EQ(symlink(source.c_str(), dir.File("soft").c_str()), 0);
    // These are the same file under four names: itself, a "./" spelling, a hard link and a
    // symbolic link. Each copy must be refused with the content intact.
    const std::string destinations[] = {source, dir.Path() + "/./vm.nvram", dir.File("hard"),
                                        dir.File("soft")};
    for (const std::string& destination : destinations) {
        EXPECT_FALSE(CopyFile(Wide(source), Wide(destination))) << destination;
        EXPECT_EQ(ReadFileText(source), "years of settings") << destination;
    }
}

TEST(DiskImageHolder, OpensClosesAndReopens)
{
    if (!HaveTool("qemu-img"))
        GTEST_SKIP() << "qemu-img is missing";
    TempDir dir;
    std::string vmdk = dir.File("disk.vmdk");
    ASSERT_EQ(RunCommand("qemu-img create -q -f vmdk " + ShellQuote(vmdk) + " 1M"), 0);
    CDiskImage image;
    EXPECT_FALSE(image.IsOpen());
    ASSERT_EQ(OpenDiskImage(image, Wide(vmdk), true), DISK_OK);
    EXPECT_TRUE(image.IsOpen());
    EXPECT_EQ(image.Handle()->type, DISK_TYPE_VMDK);
    // Opening into an open holder closes the old image instead of being refused.
    ASSERT_EQ(OpenDiskImageEx(image, Wide(vmdk), false, VMDK_PARENT_OPTIONAL), DISK_OK);
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(image.Handle(), &geometry);
    EXPECT_EQ(geometry.totalSectors, 2048u);
    image.Close();
    // A second close of the image is harmless.
    image.Close();
    EXPECT_FALSE(image.IsOpen());
    EXPECT_NE(OpenDiskImage(image, Wide(dir.File("missing.vmdk")), true), DISK_OK);
    EXPECT_FALSE(image.IsOpen());
}

}  // namespace
