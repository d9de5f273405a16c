// FAT12/16/32 allocation maps against fsck.fat and mshowfat, on volumes made by mkfs.fat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/volume/fs/fat_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

// One volume to build and check: the FAT width and cluster size passed to mkfs.fat, the image size
// in KiB, and the type the reader must report once the volume is open.
struct FatCase {
    const char* name;
    int bits;
    uint64_t sizeKiB;
    uint32_t sectorsPerCluster;
    uint32_t expectedType;
    // mtools decides the FAT width by the cluster count and cannot write a FAT32 volume
    // with few clusters; such a volume gets a file written here and judged by fsck.fat.
    bool handFilled;
};

uint32_t Le32(const std::vector<unsigned char>& b, size_t at)
{
    // The top byte is cast to uint32_t before its shift by 24, so a byte of 0x80 or more is not
    // shifted into the sign bit of a promoted int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Writes the lowest byte first; the caller must make sure bytes at through at+3 lie inside the
// vector.
void PutLe32(std::vector<unsigned char>* b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (unsigned char)(value >> (8 * i));
}

// Adds DATA.BIN of `clusters` clusters from cluster 3 on to a fresh FAT32 volume whose root
// directory is cluster 2, in every FAT; fsck.fat must then find the volume consistent.
void AddFat32FileByHand(const std::string& image, uint32_t clusters)
{
    std::vector<unsigned char> b = ReadFileRange(image, 0, 512);
    // Boot sector fields read at their FAT32 offsets: bytes per sector at 11, sectors per cluster
    // at 13, reserved sectors at 14 and FAT count at 16.
    uint32_t bps = b[11] | b[12] << 8, spc = b[13], reserved = b[14] | b[15] << 8;
    uint32_t fats = b[16], fatSectors = Le32(b, 36), root = Le32(b, 44);
    uint32_t fsInfo = b[48] | b[49] << 8;
    // The directory entry below is written at the very start of the data area, which is the root
    // directory only when the root is cluster 2.
    ASSERT_EQ(root, 2u);
    // One 4-byte slot per entry from 0 through 2+clusters; with 200 clusters that is 203 slots,
    // entries 3..201 point to the next cluster and entry 202 holds the end-of-chain mark.
    std::vector<unsigned char> chain(4 * (3 + clusters));
    for (uint32_t n = 3; n < 3 + clusters; n++)
        PutLe32(&chain, 4 * n, n + 1 < 3 + clusters ? n + 1 : 0x0FFFFFFF);
    for (uint32_t f = 0; f < fats; f++) {
        uint64_t fat = (uint64_t)(reserved + f * fatSectors) * bps;
        // Writing from byte 12 (entry 3) on leaves entries 0 to 2, which mkfs already set, as they
        // were; every FAT copy gets the same bytes so the copies still agree.
        PatchFileBytes(image, fat + 12, std::vector<unsigned char>(chain.begin() + 12, chain.end()));
    }
    // The data area, and so cluster 2, starts right after the reserved sectors and all FATs.
    uint64_t data = (uint64_t)(reserved + fats * fatSectors) * bps;
    std::vector<unsigned char> entry = {'D', 'A', 'T', 'A', ' ', ' ', ' ', ' ', 'B', 'I', 'N', 0x20};
    entry.resize(32, 0);
    // Cluster 3 fits in the low byte; the high half of the cluster number at offset 20 stays zero
    // from the resize.
    entry[26] = 3;  // first cluster, low half
    // The size fills the chain exactly: 200 clusters of 1 sector of 512 bytes give 102,400 bytes.
    uint32_t size = clusters * spc * bps;
    PutLe32(&entry, 28, size);
    PatchFileBytes(image, data, entry);
    std::vector<unsigned char> content(size);
    for (size_t i = 0; i < size; i++)
        content[i] = (unsigned char)(i * 13 + 1);
    // Cluster 3 is one cluster past the start of the data area.
    PatchFileBytes(image, data + spc * bps, content);
    // The free count mkfs wrote no longer matches once 200 clusters are taken, so it is set to the
    // value meaning unknown.
    PatchFileBytes(image, (uint64_t)fsInfo * bps + 488, {0xFF, 0xFF, 0xFF, 0xFF});  // free: unknown
    ASSERT_TRUE(RunOk("fsck.fat -n " + ShellQuote(image) + " 2>&1"));
}

// The first sector of cluster n (n >= 2) of an open FAT volume.
uint32_t ClusterSector(const FAT_TABLE* table, uint32_t n)
{
    // Sectors count from the image start, because the volume is opened over the whole image at
    // sector 0. For example, dataStart 20,480 bytes, clusters of 1,024 bytes and n = 5 give (20480
    // + 3·1024) / 512 = 46.
    return (uint32_t)((table->dataStart + (uint64_t)(n - 2) * table->clusterSize) / 512);
}

void ExpectClustersUsed(const std::string& image, const std::string& name, const FAT_TABLE* table,
                        const std::vector<bool>& used, bool expected)
{
    std::vector<uint32_t> clusters;
    ASSERT_TRUE(FatToolFileClusters(image, name, &clusters));
    for (uint32_t n : clusters) {
        // Every sector of each cluster is checked, not only the first.
        for (uint32_t s = 0; s < table->clusterSize / 512; s++)
            ASSERT_EQ(used[ClusterSector(table, n) + s], expected) << name << " cluster " << n;
    }
}

class FatMap : public ::testing::TestWithParam<FatCase> {};

TEST_P(FatMap, MatchesFsckAndFileChains)
{
    const FatCase& c = GetParam();
    TempDir dir;
    std::string image = dir.File("fat.img");
    // Stays empty when the volume is filled by hand, so the check for deleted clusters at the end
    // then does nothing.
    std::vector<uint32_t> goneClusters;
    if (c.handFilled) {
        ASSERT_TRUE(MakeFatImage(image, c.bits, c.sizeKiB, c.sectorsPerCluster, ""));
        AddFat32FileByHand(image, 200);
    } else {
        std::string content = MakeSampleTree(dir.Path(), "content");
        ASSERT_TRUE(MakeFatImage(image, c.bits, c.sizeKiB, c.sectorsPerCluster, content));
        // Deleted data: a file written and removed leaves free clusters with old contents.
        WriteSampleFile(dir.File("gone.bin"), 50000, 9);
        ASSERT_TRUE(RunOk("mcopy -i " + ShellQuote(image) + " " +
                          ShellQuote(dir.File("gone.bin")) + " ::/gone.bin"));
        // The cluster list has to be taken before mdel: the delete frees the clusters in the FAT
        // but leaves their contents on disk.
        ASSERT_TRUE(FatToolFileClusters(image, "::/gone.bin", &goneClusters));
        ASSERT_TRUE(RunOk("mdel -i " + ShellQuote(image) + " ::/gone.bin"));
    }
    uint32_t toolUsed = 0, toolTotal = 0;
    // The tool counts are taken before the image grows, so they describe the volume alone.
    ASSERT_TRUE(FatToolClusterCounts(image, &toolUsed, &toolTotal));
    // 2,048 bytes are four sectors beyond the volume's end; the map must report them as used.
    ASSERT_TRUE(RunOk("truncate -s +2048 " + ShellQuote(image)));  // sectors after the volume

    RawImage disk(image);
    ASSERT_EQ(disk.OpenResult(), DISK_OK);
    VOLUME volume;
    ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_FAT, &volume), DISK_OK);
    const FAT_READER* reader = static_cast<const FAT_READER*>(volume.reader);
    EXPECT_EQ(reader->type, c.expectedType);
    const FAT_TABLE* table = &reader->table;
    // One flag per image sector, over every sector of the grown image.
    std::vector<bool> used = VolumeMap(&volume, 0, disk.Sectors());

    EXPECT_EQ(table->clusterCount, toolTotal);
    uint32_t mapUsed = 0;
    // Cluster numbers run from 2 to clusterCount+1; the first sector of each stands for the whole
    // cluster.
    for (uint32_t n = 2; n < table->clusterCount + 2; n++)
        mapUsed += used[ClusterSector(table, n)];
    EXPECT_EQ(mapUsed, toolUsed);
    // Reserved sectors, the FATs and, on FAT12/16, the fixed root directory all lie before
    // dataStart and must count as used.
    for (uint32_t s = 0; s < table->dataStart / 512; s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " before the clusters";
    // This runs from the first sector after the last cluster through the four appended sectors.
    for (uint32_t s = ClusterSector(table, table->clusterCount + 2); s < used.size(); s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " after the clusters";
    if (!c.handFilled) {
        ExpectClustersUsed(image, "::/big.bin", table, used, true);
        ExpectClustersUsed(image, "::/zeros.bin", table, used, true);
        ExpectClustersUsed(image, "::/sub", table, used, true);
        ExpectClustersUsed(image, "::/sub/mid.bin", table, used, true);
    }
    for (uint32_t n : goneClusters)
        EXPECT_FALSE(used[ClusterSector(table, n)]) << "deleted cluster " << n;
    VolumeDestroy(&volume);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatMap,
    ::testing::Values(FatCase{"fat12", 12, 2048, 1, FAT_TYPE_12, false},
                      FatCase{"fat16", 16, 16384, 2, FAT_TYPE_16, false},
                      FatCase{"fat32", 32, 40960, 1, FAT_TYPE_32, false},
                      // 16-bit FAT size 0 with fewer than 65,525 clusters: still FAT32.
                      FatCase{"fat32_few_clusters", 32, 20000, 1, FAT_TYPE_32, true},
                      FatCase{"fat16_4k_clusters", 16, 40960, 8, FAT_TYPE_16, false}),
    [](const ::testing::TestParamInfo<FatCase>& info) { return std::string(info.param.name); });

// The cluster count comes out equal to dataClusters: one reserved sector, two FATs, 32 sectors for
// 512 root entries of 32 bytes, then one sector per cluster. For example, 4,084 clusters with a
// 300-sector FAT give 1 + 600 + 32 + 4084 = 4,717 sectors.
FAT_BOOT_SECTOR SmallBoot(uint32_t dataClusters, uint32_t sectorsPerFat16)
{
    FAT_BOOT_SECTOR boot = {};
    boot.bytesPerSector = 512;
    boot.sectorsPerCluster = 1;
    boot.reservedSectors = 1;
    boot.fatCount = 2;
    boot.rootEntries = 512;
    boot.media = 0xF8;
    boot.sectorsPerFat16 = sectorsPerFat16;
    // A zero 16-bit FAT size puts the FAT size in the 32-bit field instead.
    boot.sectorsPerFat32 = sectorsPerFat16 == 0 ? 600 : 0;
    uint32_t fat = sectorsPerFat16 != 0 ? sectorsPerFat16 : 600;
    boot.totalSectors32 = 1 + 2 * fat + 32 + dataClusters;
    return boot;
}

TEST(FatLayout, TypeFollowsClusterCountAndFatSizeField)
{
    struct {
        uint32_t clusters;
        uint32_t sectorsPerFat16;
        uint32_t type;
    } cases[] = {
        {4084, 300, FAT_TYPE_12}, {4085, 300, FAT_TYPE_16}, {65524, 300, FAT_TYPE_16},
        {65525, 300, FAT_TYPE_32}, {4084, 0, FAT_TYPE_32}, {65524, 0, FAT_TYPE_32},
    };
    for (const auto& c : cases) {
        FAT_BOOT_SECTOR boot = SmallBoot(c.clusters, c.sectorsPerFat16);
        FAT_LAYOUT layout;
        ASSERT_TRUE(FatLayoutDerive(&boot, &layout));
        EXPECT_EQ(layout.clusterCount, c.clusters);
        EXPECT_EQ(layout.type, c.type) << c.clusters << " clusters, FAT size " << c.sectorsPerFat16;
    }
    // Reserved areas that reach the end of the volume leave no clusters: refused.
    FAT_BOOT_SECTOR boot = SmallBoot(0, 300);
    FAT_LAYOUT layout;
    EXPECT_FALSE(FatLayoutDerive(&boot, &layout));
}

TEST(FatTable, EntriesOfEachWidth)
{
    // Worked entries: FAT12 entry 2 takes the low 12 bits of bytes 3–4 (0x03, 0x40), giving 0x003,
    // and entry 3 takes the high 12 bits of bytes 4–5, giving 0x004. FAT16 entry 1 is bytes 2–3,
    // giving 0x03FF. FAT32 entries 2 and 3 are bytes 8–11 and 12–15.
    std::vector<unsigned char> bytes = {0xF8, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0x00, 0x00,
                                        0x00, 0x00, 0x00, 0xF0, 0x05, 0x00, 0x00, 0x00};
    FAT_TABLE table;
    FatTableInit(&table);
    // The table points into the vector, which must outlive every FatTableEntry call.
    table.table = bytes.data();
    table.tableBytes = (uint32_t)bytes.size();
    table.type = FAT_TYPE_12;
    EXPECT_EQ(FatTableEntry(&table, 2), 0x003u);
    EXPECT_EQ(FatTableEntry(&table, 3), 0x004u);
    table.type = FAT_TYPE_16;
    EXPECT_EQ(FatTableEntry(&table, 1), 0x03FFu);
    table.type = FAT_TYPE_32;
    EXPECT_EQ(FatTableEntry(&table, 2), 0u);  // 0xF0000000: the upper 4 bits are ignored
    EXPECT_EQ(FatTableEntry(&table, 3), 5u);
}

TEST(FatMap, DamagedBootSectorsAndTablesAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    // mkfs.fat counts the size in 1 KiB blocks: 4,096 of them, with 4 reserved sectors and two
    // FATs.
    ASSERT_TRUE(RunOk("mkfs.fat -C -F 16 -s 1 -R 4 -f 2 " + ShellQuote(clean) + " 4096"));
    std::vector<unsigned char> original = ReadFileRange(clean, 0, 512);
    {
        RawImage disk(clean);
        VOLUME volume;
        // The unchanged image must open, so each failure below comes from its own change.
        ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_FAT, &volume), DISK_OK);
        VolumeDestroy(&volume);
    }
    // The first FAT follows the four reserved sectors.
    uint32_t firstFat = 4 * 512;
    // The 16-bit sectors-per-FAT field; the second FAT starts this many bytes after the first.
    uint32_t fatBytes = (original[22] | original[23] << 8) * 512;
    // Each case gives a byte offset, the bytes written there and the open result required. For
    // example, {0x00, 0x01} at 11 is 256 bytes per sector, {0x01, 0x02} at 17 is 513 root entries
    // whose 32-byte entries do not fill whole sectors, and {0xFF, 0xFF} at 19 is 65,535 sectors.
    const std::vector<VolumeDamage> damages = {
        {"bytes per sector 256", 11, {0x00, 0x01}, DISK_ERR_STRUCTURE},
        {"sectors per cluster 3", 13, {3}, DISK_ERR_STRUCTURE},
        {"clusters above 32 KiB", 13, {128}, DISK_ERR_STRUCTURE},
        {"no reserved sectors", 14, {0, 0}, DISK_ERR_STRUCTURE},
        {"no FATs", 16, {0}, DISK_ERR_STRUCTURE},
        {"root entries not filling sectors", 17, {0x01, 0x02}, DISK_ERR_STRUCTURE},
        {"media byte 0xF5", 21, {0xF5}, DISK_ERR_STRUCTURE},
        {"total sectors beyond the volume", 19, {0xFF, 0xFF}, DISK_ERR_STRUCTURE},
        {"FAT size reaching past the end", 22, {0x00, 0x80}, DISK_ERR_STRUCTURE},
        {"FAT too small for the clusters", 22, {0x01, 0x00}, DISK_ERR_STRUCTURE},
        {"not cleanly unmounted", 37, {0x01}, DISK_ERR_STRUCTURE},
        {"second FAT differs", firstFat + fatBytes + 100, {0x77}, DISK_ERR_STRUCTURE},
        {"OEM name (ignored)", 3, {'X'}, DISK_OK},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_FAT, damages);
    // The clean-shutdown bit of entry 1 cleared in both copies, so that only the bit decides.
    std::string bothCleared = dir.File("both.img");
    ASSERT_TRUE(CopyFile(clean, bothCleared));
    // Byte 3 is the high byte of FAT16 entry 1; 0x7F clears its top bit in the first FAT. The case
    // then clears it in the second FAT too, so the copies match and the comparison of copies
    // cannot be what rejects the volume.
    PatchFileBytes(bothCleared, firstFat + 3, {0x7F});
    ExpectDamageResults(bothCleared, dir.Path(), FS_KIND_FAT,
                        {{"clean-shutdown bit cleared", firstFat + fatBytes + 3, {0x7F},
                          DISK_ERR_STRUCTURE}});
}

}  // namespace
