// HFS+ allocation map over volumes made by the test builder: fork data, the extents-overflow
// B-tree, and damaged headers and trees that must decline without crashing or looping.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disklib/base/bitmap.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/fs/hfsplus_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/hfsplus_builder.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"

namespace {

// Every open passes this offset, so a reader that ignores it would land in the 0xA5 filler.
const uint32_t kVolumeStart = 40;   // sectors of other data before the volume

// One folder for the whole run: the disks below are written there one after another.
const TempDir& ScratchDir()
{
    // A function-local static, made on first use and kept until the process ends; each HfsPlusDisk
    // writes the same file name in it.
    static TempDir dir;
    return dir;
}

// A disk image holding one built volume at kVolumeStart, with marked sectors around it.
class HfsPlusDisk {
public:
    // The image has 40 sectors of 0xA5 before the volume and 8 after it. sectors_ counts only the
    // volume, so the trailing 8 lie outside the span handed to the reader.
    explicit HfsPlusDisk(const std::vector<unsigned char>& volume)
        : sectors_((uint32_t)(volume.size() / 512))
    {
        std::vector<unsigned char> disk((kVolumeStart + 8) * 512 + volume.size(), 0xA5);
        std::copy(volume.begin(), volume.end(), disk.begin() + kVolumeStart * 512);
        path_ = ScratchDir().File("hfs.img");
        WriteFileBytes(path_, disk);
        EXPECT_EQ(KtrRawDiskOpen(path_, &handle_), DISK_OK);
    }
    // Closes the handle; the image file stays in the scratch folder.
    ~HfsPlusDisk() { ImageClose(&handle_); }
    DISK_HANDLE* Handle() { return &handle_; }
    uint32_t Sectors() const { return sectors_; }

private:
    std::string path_;
    DISK_HANDLE handle_;
    uint32_t sectors_;
};

// The disk is closed when this returns, so callers use only the result and the fields of the
// reader.
int OpenVolume(const HfsPlusVolume& volume, HFSPLUS_READER* reader)
{
    HfsPlusDisk disk(volume.bytes);
    HfsPlusReaderInit(reader);
    return HfsPlusOpen(reader, disk.Handle(), kVolumeStart, disk.Sectors());
}

// Sector-by-sector use expected from the builder, with extra sectors past the volume's end.
std::vector<bool> ExpectedSectors(const HfsPlusVolume& volume, uint32_t extra)
{
    // For example, 4,096-byte blocks give 8 sectors per block, each with its block's flag.
    uint32_t perBlock = volume.blockSize / 512;
    std::vector<bool> used;
    for (uint32_t b = 0; b < volume.usedBlocks.size(); b++)
        used.insert(used.end(), perBlock, volume.usedBlocks[b]);
    // The sectors past the last block are expected as used.
    used.insert(used.end(), extra, true);
    return used;
}

std::vector<bool> QuerySectors(HFSPLUS_READER* reader, uint32_t first, uint32_t count,
                               uint32_t firstBit)
{
    // The buffer is filled with 0x5A first so that bits the reader does not write would show up
    // wrong. For example, firstBit 13 and count 39 take (13 + 39 + 7) / 8 + 1 = 8 bytes.
    std::vector<u8> bits((firstBit + count + 7) / 8 + 1, 0x5A);
    EXPECT_EQ(HfsPlusGetUsedSectors(reader, first, count, bits.data(), firstBit), DISK_OK);
    std::vector<bool> used;
    for (uint32_t k = 0; k < count; k++)
        used.push_back(BitTest(firstBit + k, bits.data()));
    return used;
}

// Spaced runs: Fragments(10, 4, 1, 3) gives {10,1}, {14,1}, {18,1}, {22,1}.
std::vector<HfsPlusRange> Fragments(uint32_t first, uint32_t count, uint32_t each, uint32_t gap)
{
    std::vector<HfsPlusRange> ranges;
    for (uint32_t i = 0; i < count; i++)
        ranges.push_back({first + i * (each + gap), each});
    return ranges;
}

struct GoodCase {
    const char* name;
    std::function<void(HfsPlusLayout&)> shape;
    // The builder must report exactly this depth, so each case really exercises the tree shape its
    // name gives.
    uint32_t treeDepth;   // levels of the extents-overflow tree (0: not needed)
};

// Each case edits the builder's default layout; fields it leaves alone keep the builder's
// defaults.
const GoodCase kGoodCases[] = {
    {"fork data only, 4 KiB blocks",
     [](HfsPlusLayout& l) { l.dataExtents = {{40, 9}, {100, 1}, {700, 200}}; }, 0},
    {"zero descriptor between extents",
     [](HfsPlusLayout& l) {
         l.blockSize = 512;
         l.totalBlocks = 16384;
         l.allocationExtents = Fragments(10, 4, 1, 3);
         l.zeroDescriptorBefore = 2;
         l.dataExtents = {{500, 30}, {9000, 7}};
     },
     0},
    {"overflow records over index and leaf levels",
     [](HfsPlusLayout& l) {
         l.blockSize = 512;
         l.totalBlocks = 40000;
         // 40,000 blocks need 5,000 bytes of bits. The 31 extents here (10 + 1 + 20) are far more
         // than the fork holds, so the rest go to overflow records.
         l.allocationExtents = Fragments(20, 10, 1, 2);     // 10 blocks = 5120 bytes of bits
         l.allocationExtents.push_back({200, 1});
         for (HfsPlusRange r : Fragments(300, 20, 1, 1))
             l.allocationExtents.push_back(r);
         l.recordsPerLeaf = 2;
         l.otherFileRecords = 60;   // 32 leaves: two index levels
         l.dataExtents = {{1000, 3000}, {39990, 5}};
     },
     3},
    {"index root with a single record",
     [](HfsPlusLayout& l) {
         l.blockSize = 1024;
         l.totalBlocks = 9000;
         l.allocationExtents = Fragments(10, 9, 1, 1);
         l.indexAboveSingleLeaf = true;
         l.dataExtents = {{4000, 17}};
     },
     2},
    {"HFSX with 8 KiB nodes",
     [](HfsPlusLayout& l) {
         l.signatureHfsx = true;
         l.nodeSize = 8192;
         l.blockSize = 2048;
         l.totalBlocks = 3000;
         for (uint32_t i = 0; i < 12; i++)   // backwards on the disk; 12 blocks is plenty
             l.allocationExtents.push_back({(uint32_t)(2900 - 2 * i), 1});
         l.recordsPerLeaf = 30;
         l.otherFileRecords = 50;
         l.dataExtents = {{100, 1000}};
     },
     2},
};

TEST(HfsPlusReader, MapMatchesAllocationFile)
{
    for (const GoodCase& c : kGoodCases) {
        SCOPED_TRACE(c.name);
        HfsPlusLayout layout;
        c.shape(layout);
        HfsPlusVolume volume = HfsPlusBuild(layout);
        EXPECT_EQ(volume.treeDepth, c.treeDepth);
        HfsPlusDisk disk(volume.bytes);
        HFSPLUS_READER reader;
        HfsPlusReaderInit(&reader);
        ASSERT_EQ(HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, disk.Sectors()), DISK_OK);
        // The variant is 1 for HFSX and 0 for plain HFS+.
        EXPECT_EQ(reader.variant, layout.signatureHfsx ? 1u : 0u);
        // The whole volume plus 8 sectors past its last block: those count as used.
        uint32_t span = disk.Sectors() + 8;
        // Output starts at bit 3, so the reader must handle bits that are not byte-aligned.
        EXPECT_EQ(QuerySectors(&reader, 0, span, 3), ExpectedSectors(volume, 8));
        HfsPlusReaderDestroy(&reader);
        // Destroy frees the bitmap and sets the pointer back to null.
        EXPECT_EQ(reader.bitmap, nullptr);
    }
}

TEST(HfsPlusReader, PartialQueriesShareOneBitPerBlock)
{
    HfsPlusLayout layout;
    layout.dataExtents = {{40, 1}, {42, 2}};
    HfsPlusVolume volume = HfsPlusBuild(layout);
    HfsPlusDisk disk(volume.bytes);
    HFSPLUS_READER reader;
    HfsPlusReaderInit(&reader);
    ASSERT_EQ(HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, disk.Sectors()), DISK_OK);
    // Sectors 317..355 cover blocks 39 (free, from its 6th sector), 40 (used), 41 (free),
    // 42 and 43 (used) and the start of 44 (free).
    std::vector<bool> expected;
    // With the default 4 KiB blocks, s / 8 is the block number: 317 = 39·8 + 5 is the sixth sector
    // of block 39, and 355 falls in block 44.
    for (uint32_t s = 317; s < 356; s++)
        expected.push_back(s / 8 == 40 || s / 8 == 42 || s / 8 == 43);
    // 39 sectors from 317, written from bit 13 of the buffer.
    EXPECT_EQ(QuerySectors(&reader, 317, 39, 13), expected);
    HfsPlusReaderDestroy(&reader);
}

TEST(HfsPlusReader, FoundByProbing)
{
    HfsPlusLayout layout;
    layout.dataExtents = {{100, 5}};
    HfsPlusVolume volume = HfsPlusBuild(layout);
    HfsPlusDisk disk(volume.bytes);
    VOLUME item;
    VolumeInit(&item);
    ASSERT_EQ(VolumeProbe(&item, disk.Handle(), kVolumeStart, disk.Sectors()), DISK_OK);
    EXPECT_EQ(item.kind, FS_KIND_HFSPLUS);
    // Block 100 starts at sector 800 of the volume, and block 200 at sector 1,600.
    std::vector<u8> bits(disk.Sectors() / 8, 0);
    ASSERT_EQ(VolumeGetUsedSectors(&item, 0, disk.Sectors(), bits.data(), 0), DISK_OK);
    EXPECT_TRUE(BitTest(100 * 8, bits.data()));
    EXPECT_FALSE(BitTest(200 * 8, bits.data()));
    VolumeDestroy(&item);
}

// A read that starts inside one extent takes the rest of it, then goes on at the start of
// the next extent, wherever that lies on the volume.
TEST(HfsPlusReader, ForkReadsCrossExtents)
{
    HfsPlusLayout layout;
    layout.blockSize = 512;
    layout.totalBlocks = 4000;
    layout.dataExtents = {{500, 2}, {1500, 3}};
    HfsPlusVolume volume = HfsPlusBuild(layout);
    HfsPlusDisk disk(volume.bytes);
    HFSPLUS_READER reader;
    HfsPlusReaderInit(&reader);
    ASSERT_EQ(HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, disk.Sectors()), DISK_OK);
    // The third values, 0 and 2, match the count of fork blocks that come before each extent.
    const HFSPLUS_EXTENT extents[] = {{500, 2, 0}, {1500, 3, 2}};
    std::vector<unsigned char> read(600);
    // With 512-byte blocks the first extent holds 1,024 fork bytes: offset 700 takes 324 bytes
    // from block 500, and the remaining 276 come from the start of block 1,500.
    ASSERT_EQ(HfsPlusReadFork(&reader, disk.Handle(), extents, 2, 700, 600, read.data()), DISK_OK);
    std::vector<unsigned char> expected(volume.bytes.begin() + 500 * 512 + 700,
                                        volume.bytes.begin() + 500 * 512 + 1024);
    expected.insert(expected.end(), volume.bytes.begin() + 1500 * 512,
                    volume.bytes.begin() + 1500 * 512 + 276);
    EXPECT_EQ(read, expected);
    // The fork holds five blocks: one byte more is refused, and so is an empty extent list.
    EXPECT_EQ(HfsPlusReadFork(&reader, disk.Handle(), extents, 2, 5 * 512 - 10, 11, read.data()),
              DISK_ERR_ARGUMENT);
    EXPECT_EQ(HfsPlusReadFork(&reader, disk.Handle(), extents, 0, 0, 1, read.data()),
              DISK_ERR_ARGUMENT);
    HfsPlusReaderDestroy(&reader);
}

// A layout whose allocation file needs the overflow tree: two records of eight extents,
// one leaf each, under one index node.
HfsPlusLayout TreeLayout()
{
    // Twenty one-block fragments cannot fit in the fork's own extents, and one record per leaf
    // splits the overflow records over two leaves under an index root.
    HfsPlusLayout layout;
    layout.blockSize = 512;
    layout.totalBlocks = 4000;
    layout.allocationExtents = Fragments(10, 20, 1, 1);
    layout.recordsPerLeaf = 1;
    layout.dataExtents = {{1000, 10}};
    return layout;
}

struct BadCase {
    const char* name;
    std::function<void(HfsPlusVolume&)> damage;
    int expected;
};

// The header record starts 14 bytes into node 0, after the node descriptor.
uint64_t HeaderRecord(const HfsPlusVolume& v) { return v.NodeOffset(0) + 14; }

// Damage to the volume header at byte 1,024 of the volume must give DISK_ERR_STRUCTURE; damage to
// forks and to the tree mostly gives DISK_ERR_FORMAT.
const BadCase kBadCases[] = {
    {"signature", [](HfsPlusVolume& v) { PutBe16(v.bytes, 1024, 0x4244); },
     DISK_ERR_STRUCTURE},
    {"block size 0", [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 40, 0); },
     DISK_ERR_STRUCTURE},
    {"block size 256", [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 40, 256); },
     DISK_ERR_STRUCTURE},
    {"block size not a power of two",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 40, 1536); }, DISK_ERR_STRUCTURE},
    {"still mounted", [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 4, 0); },
     DISK_ERR_STRUCTURE},
    {"marked inconsistent",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 4, (1u << 8) | (1u << 11)); },
     DISK_ERR_STRUCTURE},
    {"more blocks than the partition",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 44, 0xFFFFFFF0); },
     DISK_ERR_STRUCTURE},
    {"fork extents above the fork's block count",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 112 + 12, 3); }, DISK_ERR_FORMAT},
    {"fork extent beyond the volume",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 112 + 16, 0xFFFFFFF0); },
     DISK_ERR_FORMAT},
    {"extents file needing overflow",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, 1024 + 192 + 12, 50); }, DISK_ERR_FORMAT},
    {"extents file empty",
     [](HfsPlusVolume& v) {
         // Both the fork's block count and its first extent's count become zero.
         PutBe32(v.bytes, 1024 + 192 + 12, 0);
         PutBe32(v.bytes, 1024 + 192 + 20, 0);
     },
     DISK_ERR_ARGUMENT},
    {"header node kind", [](HfsPlusVolume& v) { v.bytes[v.NodeOffset(0) + 8] = 0; },
     DISK_ERR_FORMAT},
    {"node size 600", [](HfsPlusVolume& v) { PutBe16(v.bytes, HeaderRecord(v) + 18, 600); },
     DISK_ERR_FORMAT},
    {"total nodes beyond the file",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, HeaderRecord(v) + 22, 0x7FFFFFFF); },
     DISK_ERR_FORMAT},
    {"root node beyond the file",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, HeaderRecord(v) + 2, 1000); },
     DISK_ERR_FORMAT},
    {"index node pointing at itself",
     [](HfsPlusVolume& v) {
         // Both records of the index root point back to the root, so a walk that did not notice
         // would never end.
         uint64_t root = v.NodeOffset(v.rootNode);
         PutBe32(v.bytes, root + 14 + 12, v.rootNode);
         PutBe32(v.bytes, root + 14 + 16 + 12, v.rootNode);
     },
     DISK_ERR_FORMAT},
    {"leaf chain looping back",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, v.NodeOffset(v.leafNodes[0]), v.leafNodes[0]); },
     DISK_ERR_FORMAT},
    {"leaf chain ending early",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, v.NodeOffset(v.leafNodes[0]), 0); },
     DISK_ERR_ARGUMENT},
    {"record offset into the offset table",
     [](HfsPlusVolume& v) {
         // The last two bytes of a node hold the offset of record 0.
         PutBe16(v.bytes, v.NodeOffset(v.leafNodes[0]) + v.nodeSize - 2, 500);
     },
     DISK_ERR_FORMAT},
    {"record count larger than the node",
     [](HfsPlusVolume& v) { PutBe16(v.bytes, v.NodeOffset(v.rootNode) + 10, 0xFFFF); },
     DISK_ERR_FORMAT},
    {"key length 0",
     [](HfsPlusVolume& v) { PutBe16(v.bytes, v.NodeOffset(v.rootNode) + 14, 0); },
     DISK_ERR_FORMAT},
    {"no exact match",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, v.NodeOffset(v.leafNodes[0]) + 14 + 8, 9); },
     DISK_ERR_FORMAT},
    {"wrong file in the leaf walk",
     [](HfsPlusVolume& v) { PutBe32(v.bytes, v.NodeOffset(v.leafNodes[1]) + 14 + 4, 7); },
     DISK_ERR_FORMAT},
    {"overflow extent beyond the volume",
     [](HfsPlusVolume& v) {
         PutBe32(v.bytes, v.NodeOffset(v.leafNodes[1]) + 14 + 12, 0xFFFFFFF0);
     },
     DISK_ERR_FORMAT},
};

TEST(HfsPlusReader, DamagedVolumesDecline)
{
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        HfsPlusVolume volume = HfsPlusBuild(TreeLayout());
        // Several cases change leafNodes[1], so the layout must still give two leaves.
        ASSERT_EQ(volume.leafNodes.size(), 2u);
        c.damage(volume);
        HFSPLUS_READER reader;
        EXPECT_EQ(OpenVolume(volume, &reader), c.expected);
        // A failed open must leave no bitmap and no block count behind.
        EXPECT_EQ(reader.bitmap, nullptr);
        EXPECT_EQ(reader.totalBlocks, 0u);
    }
}

TEST(HfsPlusReader, AllocationFileShorterThanTheVolumeNeeds)
{
    HfsPlusLayout layout;
    layout.blockSize = 512;
    layout.totalBlocks = 8000;   // 1000 bytes of bits, two blocks
    layout.allocationExtents = {{4, 2}};
    HfsPlusVolume volume = HfsPlusBuild(layout);
    // The fork's block count and its one extent both shrink to one block, 512 bytes, short of the
    // 1,000 bytes of bits needed.
    PutBe32(volume.bytes, 1024 + 112 + 12, 1);   // fork and its extent: one block
    PutBe32(volume.bytes, 1024 + 112 + 20, 1);
    HFSPLUS_READER reader;
    EXPECT_EQ(OpenVolume(volume, &reader), DISK_ERR_FORMAT);
}

TEST(HfsPlusReader, VolumeLargerThanItsPartitionDeclines)
{
    HfsPlusVolume volume = HfsPlusBuild(HfsPlusLayout());
    HfsPlusDisk disk(volume.bytes);
    HFSPLUS_READER reader;
    HfsPlusReaderInit(&reader);
    // Eight sectors fewer than the volume: its block count then reaches past the partition.
    EXPECT_EQ(HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, disk.Sectors() - 8),
              DISK_ERR_STRUCTURE);
    // A partition too small for the volume header: the read would leave it.
    EXPECT_EQ(HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, 2), DISK_ERR_STRUCTURE);
}

// Random bytes of the header, the allocation file and the tree changed, case after case:
// every open ends (with a map or an error) and a map that opens answers every sector.
TEST(HfsPlusReader, RandomDamageEndsCleanly)
{
    const HfsPlusVolume clean = HfsPlusBuild(TreeLayout());
    ASSERT_EQ(clean.leafNodes.size(), 2u);
    // Random changes to the tree fall in nodes 0 through 3.
    uint64_t treeStart = clean.NodeOffset(0);
    uint64_t treeEnd = clean.NodeOffset(4);
    // A fixed seed gives the same 100 rounds on every run.
    std::mt19937 random(20261214);
    int opened = 0;
    for (int round = 0; round < 100; round++) {
        HfsPlusVolume volume = clean;
        int changes = 1 + (int)(random() % 4);
        for (int i = 0; i < changes; i++) {
            uint64_t at;
            switch (random() % 3) {
            case 0: at = 1024 + random() % 512; break;
            case 1: at = 10 * 512 + random() % 512; break;   // first allocation file block
            default: at = treeStart + random() % (treeEnd - treeStart); break;
            }
            volume.bytes[at] = (unsigned char)random();
        }
        HfsPlusDisk disk(volume.bytes);
        HFSPLUS_READER reader;
        HfsPlusReaderInit(&reader);
        if (HfsPlusOpen(&reader, disk.Handle(), kVolumeStart, disk.Sectors()) == DISK_OK) {
            opened++;
            // The bits are thrown away; QuerySectors itself checks that the query succeeds.
            QuerySectors(&reader, 0, disk.Sectors() + 8, 0);
        }
        // Called after a failed open as well, so it must handle a reader that never opened.
        HfsPlusReaderDestroy(&reader);
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
