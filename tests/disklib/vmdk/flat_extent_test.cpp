// Flat extents: writing one from any image, opening it through a descriptor, size checks, and
// the all-zero range query.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/vmdk/flat_extent.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A monolithicFlat descriptor with one FLAT extent of the given sectors, name and start offset in
// sectors.
std::string FlatDescriptor(uint32_t sectors, const std::string& name, uint64_t offset)
{
    return "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
           "createType=\"monolithicFlat\"\n\n# Extent description\nRW " + std::to_string(sectors) + " FLAT \"" + name +
           "\" " + std::to_string(offset) + "\n\nddb.virtualHWVersion = \"7\"\n"
           "ddb.adapterType = \"lsilogic\"\n";
}

// Counts the progress callbacks of one flat-extent write.
struct Steps {
    int calls = 0;
};

// Returns true on each call and only counts the call.
bool CountSteps(u64, u64, void* user)
{
    static_cast<Steps*>(user)->calls++;
    return true;
}

TEST(FlatExtent, WrittenFromAnImageOpensAndQemuAgrees)
{
    TempDir dir;
    // 8,320 sectors give progress at 4,096 and 8,192 and then a partial last step: with (0, total)
    // first, that makes at least four calls.
    const uint32_t sectors = 8192 + 128;
    WritePatternRaw(dir.File("raw.img"), sectors, 2);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("src.vmdk"), "streamOptimized");
    DISK_HANDLE source;
    ImageHandleInit(&source);
    ASSERT_EQ(ImageOpenByPath(&source, dir.File("src.vmdk").c_str(), true), DISK_OK);
    Steps steps;
    FILE_REPLACE_SLOT slot;
    FileReplaceSlotInit(&slot);
    std::string flat = dir.File("d-flat.vmdk");
    ASSERT_EQ(VmdkWriteFlatExtent(flat.c_str(), &source, &slot, 0, sectors, CountSteps, &steps,
                                  sectors),
              DISK_OK);
    EXPECT_EQ(slot.active, 1);
    EXPECT_GE(steps.calls, 4);  // (0, total) first, then per 4,096 sectors, then the end
    ImageClose(&source);
    // The writer leaves the extent under the name with "_temp" appended; the test moves it to its
    // final name before a descriptor refers to it.
    ASSERT_EQ(rename((flat + "_temp").c_str(), flat.c_str()), 0);
    WriteFileText(dir.File("d.vmdk"), FlatDescriptor(sectors, "d-flat.vmdk", 0));
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("d.vmdk"), dir.File("raw.img"), &output)) << output;

    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("d.vmdk").c_str(), false, VMDK_PARENT_REQUIRED),
              DISK_OK);
    EXPECT_FALSE(VmdkIsSelfContained(&disk));
    // Starts at 9 so a call that left the flag untouched would not pass for either 0 or 1.
    u8 unused = 9;
    // With seed 2, chunk 3 of the pattern (sectors 384..511) is zeros, chunk 2 random.
    EXPECT_EQ(VmdkIsRangeUnused(&disk, NULL, 384, 128, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 1);
    // Sectors 300..399 take in part of chunk 2, which is random, so the range is not all zero.
    EXPECT_EQ(VmdkIsRangeUnused(&disk, NULL, 300, 100, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 0);
    Bytes data(512, 0x77);
    ASSERT_EQ(VmdkWrite(&disk, 1000 * 512, 512, data.data()), DISK_OK);
    // The byte offset sectors*512 is the first byte past the disk, so a write there is refused as
    // an argument error.
    EXPECT_EQ(VmdkWrite(&disk, (uint64_t)sectors * 512, 512, data.data()), DISK_ERR_ARGUMENT);
    VmdkClose(&disk);
}

TEST(FlatExtent, FileShorterThanOffsetPlusSizeIsRefused)
{
    TempDir dir;
    WriteFileBytes(dir.File("f-flat.vmdk"), Bytes(100 * 512, 1));
    // An offset of 1 plus 100 sectors needs 101 sectors, but the file holds 100, so the open
    // fails.
    WriteFileText(dir.File("f.vmdk"), FlatDescriptor(100, "f-flat.vmdk", 1));
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("f.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    // An offset of 1 plus 99 sectors ends exactly at the file's 100 sectors, so the open succeeds.
    WriteFileText(dir.File("f.vmdk"), FlatDescriptor(99, "f-flat.vmdk", 1));
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("f.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_OK);
    VmdkClose(&disk);
    VMDK_FLAT_EXTENT extent;
    EXPECT_EQ(VmdkFlatExtentOpen(&extent, dir.File("missing").c_str(), true, 0, 0, 1),
              DISK_ERR_OPEN);
    std::string longPath(5000, 'a');
    // A 5000-byte path is refused as an argument error before any open is tried, unlike the
    // missing file above.
    EXPECT_EQ(VmdkFlatExtentOpen(&extent, longPath.c_str(), true, 0, 0, 1), DISK_ERR_ARGUMENT);
}

} // namespace
