// Writing descriptor texts into a sparse extent's descriptor area and into descriptor files:
// texts that do not parse or do not fit are refused before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/sparse_header.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// Borrows the string's bytes, so the string must outlive the view.
TEXT_VIEW View(const std::string& s)
{
    return TEXT_VIEW{s.data(), (u32)s.size()};
}

std::string SparseText(const std::string& name, u32 sectors)
{
    // A monolithicSparse descriptor with one SPARSE extent of the given size and name, with LF
    // line ends.
    return "# Disk DescriptorFile\nversion=1\nCID=1\nparentCID=ffffffff\n"
           "createType=\"monolithicSparse\"\nRW " + std::to_string(sectors) + " SPARSE \"" +
           name + "\"\nddb.virtualHWVersion = \"4\"\nddb.adapterType = \"ide\"\n";
}

int WriteEmbedded(const std::string& path, const std::string& text)
{
    FILE* file = NULL;
    // The open and close are checked here; only the write's result is returned, so callers compare
    // it with a DISK_ code.
    EXPECT_TRUE(FileOpen(path.c_str(), false, &file));
    TEXT_VIEW v = View(text);
    int result = VmdkWriteEmbeddedDescriptor(file, &v);
    EXPECT_TRUE(FileClose(file));
    return result;
}

}  // namespace

TEST(VmdkDescriptorStore, EmbeddedAreaTakesTextAndZeros)
{
    TempDir dir;
    const u32 sectors = 4096;
    WritePatternRaw(dir.File("raw"), sectors, 5);
    std::string disk = dir.File("disk.vmdk");
    QemuConvertRawToVmdk(dir.File("raw"), disk, "monolithicSparse");
    std::vector<unsigned char> before = ReadFileBytes(disk);
    VMDK_SPARSE_HEADER header;
    VmdkSparseHeaderDecode(before.data(), &header);
    // descriptorSize counts 512-byte sectors; the area begins at byte 512, right after the header
    // sector.
    const size_t area = header.descriptorSize * 512;
    ASSERT_GT(area, 0u);

    std::string text = SparseText("disk.vmdk", sectors) + "# changed here\n";
    ASSERT_EQ(DISK_OK, WriteEmbedded(disk, text));
    std::vector<unsigned char> after = ReadFileBytes(disk);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(std::string(text), std::string(after.begin() + 512, after.begin() + 512 + text.size()));
    // The bytes of the area past the new text must all be zero, so no tail of a longer earlier
    // text stays behind.
    for (size_t i = 512 + text.size(); i < 512 + area; ++i) {
        ASSERT_EQ(0, after[i]) << i;
    }
    // Nothing outside the area moved, and qemu still reads the same disk.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 512, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + 512 + area, before.end(), after.begin() + 512 + area));
    std::string out;
    EXPECT_TRUE(QemuCompareWithRaw(disk, dir.File("raw"), &out)) << out;

    // Refused texts leave the file as it was.
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"longer than the area", SparseText("disk.vmdk", sectors) + std::string(area, '#')},
        {"does not parse", "version=1\n"},
        {"split disk", "version=1\nCID=1\nparentCID=2\ncreateType=\"twoGbMaxExtentSparse\"\n"
                       "RW 8 SPARSE \"a\"\nddb.virtualHWVersion=\"4\"\nddb.adapterType=\"ide\"\n"},
        {"NUL inside", SparseText("disk.vmdk", sectors) + std::string("\0x", 2)},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(DISK_ERR_FORMAT, WriteEmbedded(disk, r.text)) << r.what;
        // Each refused text is checked before writing, so the file stays byte-for-byte as the last
        // accepted write left it.
        EXPECT_EQ(after, ReadFileBytes(disk)) << r.what;
    }

    // A text descriptor file has no area to write into.
    WriteFileText(dir.File("text.vmdk"), SparseText("x", 8));
    // The text file has no sparse header and so no descriptor area; the write is refused and the
    // text stays as it was.
    EXPECT_EQ(DISK_ERR_FORMAT, WriteEmbedded(dir.File("text.vmdk"), SparseText("x", 8)));
    EXPECT_EQ(SparseText("x", 8), ReadFileText(dir.File("text.vmdk")));
}

TEST(VmdkDescriptorStore, DescriptorFile)
{
    TempDir dir;
    std::string path = dir.File("d.vmdk");
    std::string text = SparseText("x", 8);
    TEXT_VIEW v = View(text);
    ASSERT_EQ(DISK_OK, VmdkWriteDescriptorFile(path.c_str(), &v));
    EXPECT_EQ(text, ReadFileText(path));
    std::string bad = "nothing";
    v = View(bad);
    // A text that does not parse is refused before the file is created, so no file is left behind.
    EXPECT_EQ(DISK_ERR_FORMAT, VmdkWriteDescriptorFile(dir.File("bad.vmdk").c_str(), &v));
    EXPECT_FALSE(PathExists(dir.File("bad.vmdk")));
    v = View(text);
    // A missing directory fails at creation with DISK_ERR_CREATE, not with a format error.
    EXPECT_EQ(DISK_ERR_CREATE, VmdkWriteDescriptorFile(dir.File("no/such/d.vmdk").c_str(), &v));
}
