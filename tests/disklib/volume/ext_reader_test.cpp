// ext2/3/4 allocation maps against dumpe2fs's free block ranges, on volumes made by mkfs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

struct ExtCase {
    const char* name;
    const char* type;
    uint32_t blockSize;
    uint64_t sizeKiB;
    const char* options;
    bool exact;  // every group's bitmap initialised: the map equals the tool's account
    uint64_t blocks;  // 0: as many as fit the file
};

// Checks a map against dumpe2fs: a block the tool does not list as free must be used in
// every one of its sectors; with exact, free blocks must be unused too.
void ExpectMatchesTool(const std::string& image, const std::vector<bool>& used, bool exact)
{
    std::vector<bool> free;
    uint32_t blockSize = 0;
    ASSERT_TRUE(ExtToolFreeBlocks(image, &free, &blockSize));
    uint32_t perBlock = blockSize / 512;
    ASSERT_GE(used.size(), free.size() * perBlock);
    uint64_t toolFree = 0, mapFree = 0;
    for (size_t b = 0; b < free.size(); b++) {
        toolFree += free[b];
        for (uint32_t s = 0; s < perBlock; s++) {
            bool sectorUsed = used[b * perBlock + s];
            mapFree += !sectorUsed && s == 0;
            if (!free[b]) {
                ASSERT_TRUE(sectorUsed) << "block " << b << " in use but reported free";
            } else if (exact) {
                ASSERT_FALSE(sectorUsed) << "free block " << b << " reported used";
            }
        }
    }
    for (size_t s = free.size() * perBlock; s < used.size(); s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " after the file system";
    EXPECT_GT(mapFree, toolFree / 2) << "the map should find most free blocks";
}

class ExtMap : public ::testing::TestWithParam<ExtCase> {};

TEST_P(ExtMap, MatchesDumpe2fs)
{
    const ExtCase& c = GetParam();
    TempDir dir;
    std::string content = MakeSampleTree(dir.Path(), "content");
    std::string image = dir.File("ext.img");
    ASSERT_TRUE(MakeExtImage(image, c.type, c.sizeKiB, c.blockSize, c.options, content,
                             c.blocks));
    // Sectors beyond the file system, as in a partition larger than its volume.
    ASSERT_TRUE(RunOk("truncate -s +3584 " + ShellQuote(image)));
    RawImage disk(image);
    ASSERT_EQ(disk.OpenResult(), DISK_OK);
    VOLUME volume;
    ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_EXT, &volume), DISK_OK);
    std::vector<bool> used = VolumeMap(&volume, 0, disk.Sectors());
    ExpectMatchesTool(image, used, c.exact);
    if (c.blockSize == 1024) {
        EXPECT_TRUE(used[0] && used[1]);  // block 0, before the first data block
    }
    VolumeDestroy(&volume);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ExtMap,
    ::testing::Values(ExtCase{"ext2_1k_two_groups", "ext2", 1024, 12 * 1024, "", true, 0},
                      // Blocks 1 to 6,144 in three full groups, no fourth one.
                      ExtCase{"ext2_1k_full_last_group", "ext2", 1024, 8192, "-g 2048", true,
                              6145},
                      ExtCase{"ext2_2k", "ext2", 2048, 20 * 1024, "", true, 0},
                      ExtCase{"ext3_4k", "ext3", 4096, 48 * 1024, "", true, 0},
                      ExtCase{"ext4_classic_descriptors", "ext4", 4096, 160 * 1024,
                              "-O ^64bit", false, 0},
                      ExtCase{"ext4_uninit_groups_1k", "ext4", 1024, 40 * 1024,
                              "-O ^64bit,^metadata_csum,uninit_bg", false, 0}),
    [](const ::testing::TestParamInfo<ExtCase>& info) { return std::string(info.param.name); });

TEST(ExtMap, DeclinesVolumesItDoesNotRead)
{
    TempDir dir;
    std::string image = dir.File("ext.img");
    // ext4's default 64-bit group descriptors are not the classic layout.
    ASSERT_TRUE(MakeExtImage(image, "ext4", 32 * 1024, 4096, "-O 64bit", ""));
    RawImage disk(image);
    VOLUME volume;
    EXPECT_EQ(OpenWholeImageVolume(&disk, FS_KIND_EXT, &volume), DISK_ERR_STRUCTURE);
    EXPECT_EQ(volume.reader, nullptr);
}

TEST(ExtMap, DamagedSuperblocksAndDescriptorsAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    ASSERT_TRUE(MakeExtImage(clean, "ext2", 4 * 1024, 1024, "", ""));
    // 1,024-byte blocks: superblock at byte 1,024, descriptors at byte 2,048.
    std::vector<unsigned char> freeCount = ReadFileRange(clean, 2048 + 12, 2);
    freeCount[0]++;
    const std::vector<VolumeDamage> damages = {
        {"magic", 1024 + 56, {0x54, 0xEF}, DISK_ERR_STRUCTURE},
        {"log block size 3", 1024 + 24, {3, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"blocks per group 0", 1024 + 32, {0, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"blocks per group above 8 x block size", 1024 + 32, {0x01, 0x20, 0, 0}, DISK_ERR_STRUCTURE},
        {"blocks per group not a multiple of 8", 1024 + 32, {0xFF, 0x1F, 0, 0}, DISK_ERR_STRUCTURE},
        {"blocks count beyond the volume", 1024 + 4, {0xFF, 0xFF, 0xFF, 0x00}, DISK_ERR_STRUCTURE},
        {"blocks count 0", 1024 + 4, {0, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"first data block 0 with 1 KiB blocks", 1024 + 20, {0, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"journal replay pending", 1024 + 96, {0x06, 0x00, 0, 0}, DISK_ERR_STRUCTURE},
        {"not cleanly unmounted", 1024 + 58, {0x00, 0x00}, DISK_ERR_STRUCTURE},
        {"errors found", 1024 + 58, {0x03, 0x00}, DISK_ERR_STRUCTURE},
        {"meta_bg", 1024 + 96, {0x12, 0x00, 0, 0}, DISK_ERR_STRUCTURE},
        {"unknown incompatible feature", 1024 + 96, {0x02, 0x00, 0x00, 0x80}, DISK_ERR_STRUCTURE},
        {"bigalloc", 1024 + 100, {0x00, 0x02, 0, 0}, DISK_ERR_STRUCTURE},
        {"free count one off", 2048 + 12, freeCount, DISK_ERR_STRUCTURE},
        {"bitmap block beyond the volume", 2048 + 0, {0xFF, 0xFF, 0xFF, 0x7F}, DISK_ERR_STRUCTURE},
        {"volume label (ignored)", 1024 + 120, {'x', 'y'}, DISK_OK},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_EXT, damages);
}

}  // namespace
