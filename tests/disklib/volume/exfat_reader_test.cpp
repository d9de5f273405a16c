// exFAT allocation maps against dump.exfat, on volumes made by mkfs.exfat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/volume/fs/exfat_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

// Reads a little-endian 32-bit value at byte offset at, and at + 3 must lie within b. The top byte
// is cast before shifting so that bit 31 does not land in a signed int. For example, bytes 00 02
// 00 00 give 512.
uint32_t Le32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Where the boot sector puts things, in bytes from the volume's start.
struct ExfatLayout {
    uint64_t heap;
    uint32_t clusterSize;
    uint64_t fat;
    uint64_t rootDirectory;
    uint64_t bitmapEntry;  // the root directory entry of type 0x81
    uint32_t bitmapCluster;
    uint32_t bitmapLength;
};

ExfatLayout ReadLayout(const std::string& image)
{
    std::vector<unsigned char> b = ReadFileRange(image, 0, 512);
    ExfatLayout layout;
    // Boot sector byte 108 holds log2 of bytes per sector and byte 109 holds log2 of sectors per
    // cluster. For example, 9 and 3 give 512-byte sectors and 4096-byte clusters.
    uint32_t bps = 1u << b[108];
    layout.clusterSize = bps << b[109];
    // Bytes 80 and 88 give the FAT and cluster heap offsets in sectors, and these lines convert
    // them to bytes.
    layout.fat = (uint64_t)Le32(b, 80) * bps;
    layout.heap = (uint64_t)Le32(b, 88) * bps;
    // Cluster numbering starts at 2 for the first heap cluster. So root cluster 5 with 4096-byte
    // clusters lies 12288 bytes into the heap.
    layout.rootDirectory = layout.heap + (uint64_t)(Le32(b, 96) - 2) * layout.clusterSize;
    std::vector<unsigned char> root = ReadFileRange(image, layout.rootDirectory, 512);
    size_t at = 0;
    // Steps through the 32-byte entries in the first 512 bytes of the root directory. If no entry
    // has type 0x81, at stops at 480 and the fields below come from that last entry.
    while (at + 32 < root.size() && root[at] != 0x81)
        at += 32;
    layout.bitmapEntry = layout.rootDirectory + at;
    // Bytes 20 and 24 of the entry hold the bitmap's first cluster and the low 32 bits of its
    // length in bytes.
    layout.bitmapCluster = Le32(root, at + 20);
    layout.bitmapLength = Le32(root, at + 24);
    return layout;
}

struct ExfatCase {
    const char* name;
    uint64_t sizeKiB;
    const char* options;
};

class ExfatMap : public ::testing::TestWithParam<ExfatCase> {};

TEST_P(ExfatMap, MatchesDumpExfat)
{
    const ExfatCase& c = GetParam();
    TempDir dir;
    std::string image = dir.File("exfat.img");
    ASSERT_TRUE(MakeExfatImage(image, c.sizeKiB, c.options));
    // mkfs.exfat writes no files: mark clusters 40 to 139 allocated, as a file would.
    ExfatLayout layout = ReadLayout(image);
    // Finds the bitmap's byte offset the same way as the root directory's, from its first cluster.
    uint64_t bitmap = layout.heap + (uint64_t)(layout.bitmapCluster - 2) * layout.clusterSize;
    // 32 bytes hold 256 bits, so bits 40 to 139 fall in bytes 5 to 17. Index 40 sets bit 0 of byte
    // 5.
    std::vector<unsigned char> bits = ReadFileRange(image, bitmap, 32);
    for (uint32_t index = 40; index < 140; index++)
        bits[index / 8] |= (unsigned char)(1 << (index % 8));
    PatchFileBytes(image, bitmap, bits);
    uint32_t toolClusters = 0, toolFree = 0;
    // The tool's counts are read after the patch, so its free count already excludes the 100
    // clusters just marked.
    ASSERT_TRUE(ExfatToolCounts(image, &toolClusters, &toolFree));
    // Appends 16 sectors after the volume, and those sectors must later show as used.
    ASSERT_TRUE(RunOk("truncate -s +8192 " + ShellQuote(image)));

    RawImage disk(image);
    ASSERT_EQ(disk.OpenResult(), DISK_OK);
    VOLUME volume;
    ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_EXFAT, &volume), DISK_OK);
    const EXFAT_READER* reader = static_cast<const EXFAT_READER*>(volume.reader);
    EXPECT_EQ(reader->clusterCount, toolClusters);
    // Holds one flag per 512-byte sector of the whole image.
    std::vector<bool> used = VolumeMap(&volume, 0, disk.Sectors());
    uint32_t perCluster = layout.clusterSize / 512;
    uint64_t heapSector = layout.heap / 512;
    for (uint64_t s = 0; s < heapSector; s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " before the cluster heap";
    uint32_t mapFree = 0;
    for (uint32_t index = 0; index < reader->clusterCount; index++) {
        // Cluster index i covers perCluster sectors starting at heapSector + i * perCluster. Each
        // of those sectors must match the first one.
        bool clusterUsed = used[heapSector + (uint64_t)index * perCluster];
        for (uint32_t s = 1; s < perCluster; s++)
            ASSERT_EQ(used[heapSector + (uint64_t)index * perCluster + s], clusterUsed);
        mapFree += !clusterUsed;
        if (index >= 40 && index < 140) {
            ASSERT_TRUE(clusterUsed) << "cluster index " << index;
        }
    }
    EXPECT_EQ(mapFree, toolFree);
    // Covers every sector after the last cluster, including the 8192 appended bytes.
    for (uint64_t s = heapSector + (uint64_t)reader->clusterCount * perCluster; s < used.size(); s++)
        ASSERT_TRUE(used[s]) << "sector " << s << " after the last cluster";
    VolumeDestroy(&volume);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ExfatMap,
    ::testing::Values(ExfatCase{"default", 16 * 1024, ""},
                      ExfatCase{"small_clusters_bitmap_of_many_clusters", 64 * 1024, "-c 512"},
                      ExfatCase{"large_clusters", 64 * 1024, "-c 64K"}),
    [](const ::testing::TestParamInfo<ExfatCase>& info) { return std::string(info.param.name); });

TEST(ExfatMap, DamagedBootSectorsAndBitmapsAreDeclined)
{
    TempDir dir;
    std::string clean = dir.File("clean.img");
    // 512-byte clusters: the bitmap spans several clusters chained in the FAT.
    ASSERT_TRUE(MakeExfatImage(clean, 24 * 1024, "-c 512"));
    ExfatLayout layout = ReadLayout(clean);
    // Makes sure the bitmap spans more than two clusters, so its first cluster has a FAT link to a
    // next one.
    ASSERT_GT(layout.bitmapLength, 2 * layout.clusterSize);
    {
        // The clean image must open before any damage is tried, so each later failure comes from
        // its own damage.
        RawImage disk(clean);
        VOLUME volume;
        ASSERT_EQ(OpenWholeImageVolume(&disk, FS_KIND_EXFAT, &volume), DISK_OK);
        VolumeDestroy(&volume);
    }
    // Each FAT entry is 4 bytes wide, so this is the byte offset of the entry that links the
    // bitmap's first cluster to the next.
    uint64_t chainLink = layout.fat + 4 * (uint64_t)layout.bitmapCluster;
    // Each entry gives a label, a byte offset in the image, the bytes written there and the result
    // code expected.
    const std::vector<VolumeDamage> damages = {
        {"name", 3, {'E', 'X', 'F', 'A', 'X'}, DISK_ERR_STRUCTURE},
        {"must-be-zero byte", 40, {0x01}, DISK_ERR_STRUCTURE},
        {"sector shift 8", 108, {8}, DISK_ERR_STRUCTURE},
        {"sector shift 13", 108, {13}, DISK_ERR_STRUCTURE},
        {"cluster shift past 32 MiB", 109, {17}, DISK_ERR_STRUCTURE},
        {"signature", 510, {0x00}, DISK_ERR_STRUCTURE},
        {"two FATs", 110, {2}, DISK_ERR_STRUCTURE},
        {"dirty", 106, {0x02}, DISK_ERR_STRUCTURE},
        {"volume longer than the partition", 72, {0, 0, 0, 0, 1}, DISK_ERR_STRUCTURE},
        {"heap beyond the volume", 92, {0xFF, 0xFF, 0xFF, 0x0F}, DISK_ERR_STRUCTURE},
        {"root directory cluster 1", 96, {1, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"root directory beyond the heap", 96, {0xFF, 0xFF, 0xFF, 0x7F}, DISK_ERR_STRUCTURE},
        {"no bitmap entry", layout.bitmapEntry, {0x00}, DISK_ERR_STRUCTURE},
        {"bitmap shorter than the clusters", layout.bitmapEntry + 24, {1, 0, 0, 0, 0, 0, 0, 0}, DISK_ERR_STRUCTURE},
        {"bitmap beyond the heap", layout.bitmapEntry + 20, {0xFF, 0xFF, 0xFF, 0x0F}, DISK_ERR_STRUCTURE},
        {"bitmap not contiguous", chainLink, {0x30, 0x30, 0, 0}, DISK_ERR_STRUCTURE},
        {"volume serial (ignored)", 100, {0x12, 0x34}, DISK_OK},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_EXFAT, damages);
}

}  // namespace
