// XFS allocation map: real volumes made by mkfs.xfs and judged by xfs_db, built volumes with
// deep free-space trees, and damaged superblocks, group headers and trees.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disklib/base/bitmap.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/fs/xfs_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/fixture_files.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"
#include "tests/support/xfs_builder.h"
#include "tests/support/xfs_fixture.h"

namespace {

const uint32_t kVolumeStart = 2048;   // the volume starts 1 MiB into the disk

// Use of every volume block as the reader reports it; every sector of a block must agree.
std::vector<bool> ReaderBlocks(XFS_READER* reader, uint32_t blockSize, uint64_t blocks)
{
    uint32_t perBlock = blockSize / 512;
    uint64_t sectors = blocks * perBlock;
    std::vector<u8> bits((sectors + 7) / 8 + 1, 0x5A);
    EXPECT_EQ(XfsGetUsedSectors(reader, 0, (u32)sectors, bits.data(), 0), DISK_OK);
    std::vector<bool> used(blocks);
    for (uint64_t b = 0; b < blocks; b++) {
        used[b] = BitTest((u32)(b * perBlock), bits.data());
        for (uint32_t s = 1; s < perBlock; s++)
            EXPECT_EQ(BitTest((u32)(b * perBlock + s), bits.data()), used[b]) << "block " << b;
    }
    return used;
}

struct MkfsCase {
    const char* options;
    const char* logCommand;   // xfs_db command run on the volume afterwards, or NULL
    uint32_t sizeMiB = 320;
};

const MkfsCase kMkfsCases[] = {
    {"-m crc=0 -b size=4096", NULL},
    {"-m crc=0 -b size=1024 -d agcount=3", NULL},
    {"-m crc=0 -b size=512 -l size=64m", NULL},
    // A clean log in its fifth pass: the head lies after the unmount record, the rest of
    // the log carries the fourth pass.
    {"-m crc=0", "logformat -c 5"},
    // A log stripe unit pads the unmount record to a whole stripe, its cycle data spread
    // over extended header blocks: one stripe of 64 KiB taken from the data stripe, one
    // given to the log, the largest (256 KiB), and records of 128 KiB in a fifth pass.
    {"-m crc=0 -d su=64k,sw=4", NULL, 700},
    {"-m crc=0 -l sunit=128", NULL},
    {"-m crc=0 -l su=256k", NULL},
    {"-m crc=0 -l sunit=128", "logformat -c 5 -s 131072"},
};

// A disk with the volume 1 MiB (kVolumeStart sectors) in.
std::string MakeDisk(const TempDir& dir, const std::string& volumePath)
{
    std::string disk = dir.File("disk.img");
    EXPECT_TRUE(WriteDiskWithVolume(disk, volumePath, 1));
    return disk;
}

TEST(XfsReader, MapMatchesXfsDbFreeSpace)
{
    for (const MkfsCase& c : kMkfsCases) {
        SCOPED_TRACE(std::string(c.options) + " " + (c.logCommand ? c.logCommand : ""));
        TempDir dir;
        WriteFixtureFiles(dir.File("tree"));
        std::string volumePath = dir.File("xfs.img");
        ASSERT_TRUE(MakeXfsImage(volumePath, c.sizeMiB, dir.File("tree"), c.options));
        if (c.logCommand != NULL) {
            ASSERT_EQ(RunCommand("xfs_db -x -c '" + std::string(c.logCommand) + "' " +
                                 ShellQuote(volumePath) + " >/dev/null 2>&1"),
                      0);
        }
        ASSERT_EQ(RunCommand("xfs_repair -n " + ShellQuote(volumePath) + " >/dev/null 2>&1"), 0);
        XfsFreeSpace peer;
        ASSERT_TRUE(ReadXfsFreeSpace(volumePath, &peer));
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(MakeDisk(dir, volumePath), &disk), DISK_OK);
        XFS_READER reader;
        XfsReaderInit(&reader);
        ASSERT_EQ(XfsOpen(&reader, &disk, kVolumeStart, c.sizeMiB * 2048), DISK_OK);
        std::vector<bool> used = ReaderBlocks(&reader, peer.blockSize, peer.dblocks);
        uint64_t freeCount = 0, mismatches = 0;
        for (uint64_t b = 0; b < peer.dblocks; b++) {
            // xfs_db counts the free list as free; those blocks stay used here.
            bool expectedFree = peer.freeBlocks[b] && !peer.freeListBlocks[b];
            freeCount += expectedFree;
            if (used[b] == expectedFree && mismatches++ < 5)
                ADD_FAILURE() << "block " << b << " used " << used[b];
        }
        EXPECT_GT(freeCount, peer.dblocks / 2);
        // Sectors past the last block count as used.
        std::vector<u8> tail(2, 0);
        uint32_t end = (uint32_t)(peer.dblocks * (peer.blockSize / 512));
        EXPECT_EQ(XfsGetUsedSectors(&reader, end, 9, tail.data(), 3), DISK_OK);
        for (uint32_t k = 0; k < 9; k++)
            EXPECT_TRUE(BitTest(3 + k, tail.data()));
        XfsReaderDestroy(&reader);
        EXPECT_EQ(reader.bitmap, nullptr);

        VOLUME volume;
        VolumeInit(&volume);
        ASSERT_EQ(VolumeProbe(&volume, &disk, kVolumeStart, c.sizeMiB * 2048), DISK_OK);
        EXPECT_EQ(volume.kind, FS_KIND_XFS);
        VolumeDestroy(&volume);
        ImageClose(&disk);
    }
}

struct DeclinedMkfs {
    const char* options;
    const char* why;
};

const DeclinedMkfs kDeclinedMkfs[] = {
    {"", "checksummed format: its tree blocks carry another magic"},
    {"-m crc=0 -s size=4096", "4 KiB sectors: the AGF is not at byte 512"},
};

TEST(XfsReader, OtherLayoutsDecline)
{
    for (const DeclinedMkfs& c : kDeclinedMkfs) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        WriteFixtureFiles(dir.File("tree"), {{"a.bin", 100000}});
        std::string volumePath = dir.File("xfs.img");
        ASSERT_TRUE(MakeXfsImage(volumePath, 320, dir.File("tree"), c.options));
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
        XFS_READER reader;
        XfsReaderInit(&reader);
        EXPECT_EQ(XfsOpen(&reader, &disk, 0, 320 * 2048), DISK_ERR_STRUCTURE);
        EXPECT_EQ(reader.bitmap, nullptr);
        ImageClose(&disk);
    }
}

// Byte offset of a volume's internal log, as xfs_db converts its first block.
uint64_t ToolLogOffset(const std::string& image)
{
    std::string start, address;
    unsigned long long block = 0, sector = 0;
    if (RunCommand("xfs_db -r -c 'sb 0' -c 'p logstart' " + ShellQuote(image), &start) != 0 ||
        sscanf(start.c_str(), "logstart = %llu", &block) != 1 ||
        RunCommand("xfs_db -r -c 'convert fsblock " + std::to_string(block) + " daddr' " +
                       ShellQuote(image),
                   &address) != 0 ||
        sscanf(address.c_str(), "%*s (%llu)", &sector) != 1) {
        ADD_FAILURE() << "xfs_db output not understood: " << start << address;
        return 0;
    }
    return sector * 512;
}

std::vector<unsigned char> Be32(uint32_t value)
{
    return {(unsigned char)(value >> 24), (unsigned char)(value >> 16), (unsigned char)(value >> 8),
            (unsigned char)value};
}

// A log with a 64 KiB stripe: the unmount record is one header block, one extended header
// block and 126 blocks of data (the operation and its padding); the head follows at 128.
// Anything but that clean record at the head declines the volume.
TEST(XfsReader, StripedLogsNotLeftCleanDecline)
{
    TempDir dir;
    WriteFixtureFiles(dir.File("tree"), {{"a.bin", 100000}});
    std::string clean = dir.File("xfs.img");
    ASSERT_TRUE(MakeXfsImage(clean, 320, dir.File("tree"), "-m crc=0 -l sunit=128"));
    uint64_t log = ToolLogOffset(clean);
    ASSERT_NE(log, 0u);
    std::vector<unsigned char> header = ReadFileRange(clean, log, 512);
    ASSERT_EQ(header[12] << 24 | header[13] << 16 | header[14] << 8 | header[15], 64512);
    ASSERT_EQ(ReadFileRange(clean, log + 2 * 512 + 8, 2), (std::vector<unsigned char>{0xAA, 0x20}));
    const std::vector<VolumeDamage> damages = {
        {"unharmed (the version written again)", log + 8, Be32(2), DISK_OK},
        {"operation not an unmount", log + 2 * 512 + 9, {0x00}, DISK_ERR_STRUCTURE},
        {"record longer than what precedes the head", log + 12, Be32(64512 + 512),
         DISK_ERR_STRUCTURE},
        {"record shorter than what precedes the head", log + 12, Be32(64512 - 512),
         DISK_ERR_STRUCTURE},
        {"record longer than its buffer", log + 320, Be32(32768), DISK_ERR_STRUCTURE},
        {"buffer above the largest", log + 320, Be32(524288), DISK_ERR_STRUCTURE},
        {"no buffer size", log + 320, Be32(0), DISK_ERR_STRUCTURE},
        {"record of another version", log + 8, Be32(3), DISK_ERR_STRUCTURE},
        {"current pass written past the head", log + 128 * 512, Be32(1), DISK_ERR_STRUCTURE},
    };
    ExpectDamageResults(clean, dir.Path(), FS_KIND_XFS, damages);
}

int OpenBuilt(const XfsVolume& volume, XFS_READER* reader, uint32_t sectorCount = 0)
{
    static TempDir dir;   // one folder for the run; each volume replaces the one before
    std::string path = dir.File("xfs.img");
    WriteFileBytes(path, volume.bytes);
    DISK_HANDLE disk;
    EXPECT_EQ(KtrRawDiskOpen(path, &disk), DISK_OK);
    XfsReaderInit(reader);
    int result = XfsOpen(reader, &disk, 0,
                         sectorCount ? sectorCount : (uint32_t)(volume.bytes.size() / 512));
    ImageClose(&disk);
    return result;
}

std::vector<XfsRange> ManyExtents(uint32_t first, uint32_t count)
{
    std::vector<XfsRange> extents;
    for (uint32_t i = 0; i < count; i++)
        extents.push_back({first + 3 * i, 1 + i % 2});
    return extents;
}

struct BuiltCase {
    const char* name;
    std::function<void(XfsLayout&)> shape;
    uint32_t levels;   // of group 0's tree
};

const BuiltCase kBuiltCases[] = {
    {"single leaf", [](XfsLayout& l) { l.freeExtents = {{{20, 100}, {500, 3}}, {{9, 1000}}}; }, 1},
    {"three levels, children in pointer order",
     [](XfsLayout& l) {
         l.blockSize = 512;
         l.agblocks = 4096;
         l.recordsPerLeaf = 3;
         l.pointersPerNode = 4;
         l.firstTreeBlock = 8;
         l.freeExtents = {ManyExtents(200, 40), ManyExtents(300, 7)};
     },
     3},
    {"short last group",
     [](XfsLayout& l) {
         l.agcount = 3;
         l.dblocks = 1024 * 2 + 300;
         l.freeExtents = {{}, {{100, 10}}, {{40, 260}}};
     },
     1},
    {"empty free-space tree", [](XfsLayout& l) { l.freeExtents = {{}, {}}; }, 1},
};

TEST(XfsReader, BuiltTreesAreClearedWhole)
{
    for (const BuiltCase& c : kBuiltCases) {
        SCOPED_TRACE(c.name);
        XfsLayout layout;
        c.shape(layout);
        XfsVolume volume = XfsBuild(layout);
        EXPECT_EQ(volume.trees[0].levels, c.levels);
        XFS_READER reader;
        ASSERT_EQ(OpenBuilt(volume, &reader), DISK_OK);
        EXPECT_EQ(ReaderBlocks(&reader, volume.blockSize, volume.usedBlocks.size()), volume.usedBlocks);
        XfsReaderDestroy(&reader);
    }
}

TEST(XfsReader, NoGroupsMeansEverythingUsed)
{
    XfsLayout layout;
    layout.freeExtents = {{{20, 100}}};
    XfsVolume volume = XfsBuild(layout);
    PutBe32(volume.bytes, 88, 0);   // agcount
    XFS_READER reader;
    ASSERT_EQ(OpenBuilt(volume, &reader), DISK_OK);
    std::vector<bool> all(volume.usedBlocks.size(), true);
    EXPECT_EQ(ReaderBlocks(&reader, volume.blockSize, all.size()), all);
    XfsReaderDestroy(&reader);
}

// Two groups of 512-byte blocks; group 0 has a two-level tree (leaves at 8, 9, 10, root 11).
XfsLayout DamageLayout()
{
    XfsLayout layout;
    layout.blockSize = 512;
    layout.agblocks = 256;
    layout.recordsPerLeaf = 2;
    layout.freeExtents = {{{20, 5}, {30, 5}, {40, 5}, {50, 5}, {60, 5}}, {{20, 30}}};
    return layout;
}

struct BadCase {
    const char* name;
    std::function<void(XfsVolume&)> damage;
};

uint64_t Agf(const XfsVolume& v, uint32_t group) { return v.BlockOffset(group, 0) + 512; }
uint64_t Root(const XfsVolume& v) { return v.BlockOffset(0, v.trees[0].root); }
uint64_t Leaf(const XfsVolume& v, int i) { return v.BlockOffset(0, v.trees[0].leaves[i]); }
// Pointer i of group 0's root (512-byte blocks hold 41 keys before the pointers).
uint64_t RootPointer(const XfsVolume& v, int i) { return Root(v) + 16 + 8 * 41 + 4 * i; }

const BadCase kBadCases[] = {
    {"superblock magic", [](XfsVolume& v) { PutBe32(v.bytes, 0, 0x58465343); }},
    {"block size 0", [](XfsVolume& v) { PutBe32(v.bytes, 4, 0); }},
    {"block size 256", [](XfsVolume& v) { PutBe32(v.bytes, 4, 256); }},
    {"block size not a power of two", [](XfsVolume& v) { PutBe32(v.bytes, 4, 1536); }},
    {"block size 128 KiB", [](XfsVolume& v) { PutBe32(v.bytes, 4, 131072); }},
    {"more blocks than the partition", [](XfsVolume& v) { PutBe64(v.bytes, 8, 1ull << 40); }},
    {"groups starting beyond the volume", [](XfsVolume& v) { PutBe32(v.bytes, 88, 0xFFFFFFFF); }},
    {"groups of no blocks", [](XfsVolume& v) { PutBe32(v.bytes, 84, 0); }},
    {"mkfs in progress", [](XfsVolume& v) { v.bytes[126] = 1; }},
    {"group superblock magic", [](XfsVolume& v) { PutBe32(v.bytes, v.BlockOffset(1, 0), 0); }},
    {"AGF magic", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 1), 0x58414747); }},
    {"AGF of another group", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 1) + 8, 0); }},
    {"AGF length", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 12, 255); }},
    {"tree level 0", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 28, 0); }},
    {"tree deeper than any real one", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 28, 40); }},
    {"AGF level disagreeing with the root", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 28, 3); }},
    {"root block 0", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 16, 0); }},
    {"root beyond the group", [](XfsVolume& v) { PutBe32(v.bytes, Agf(v, 0) + 16, 256); }},
    {"checksummed tree magic", [](XfsVolume& v) { PutBe32(v.bytes, Root(v), 0x41423342); }},
    {"child pointing at its parent", [](XfsVolume& v) { PutBe32(v.bytes, RootPointer(v, 1), v.trees[0].root); }},
    {"two pointers to one child",
     [](XfsVolume& v) { PutBe32(v.bytes, RootPointer(v, 2), v.trees[0].leaves[0]); }},
    {"inner block without records", [](XfsVolume& v) { PutBe16(v.bytes, Root(v) + 6, 0); }},
    {"inner block with too many records", [](XfsVolume& v) { PutBe16(v.bytes, Root(v) + 6, 42); }},
    {"leaf with too many records", [](XfsVolume& v) { PutBe16(v.bytes, Leaf(v, 0) + 6, 63); }},
    {"free extent of no blocks", [](XfsVolume& v) { PutBe32(v.bytes, Leaf(v, 1) + 20, 0); }},
    {"free extent beyond the group", [](XfsVolume& v) { PutBe32(v.bytes, Leaf(v, 1) + 20, 0xFFFFFFF0); }},
    {"free extent over the group headers", [](XfsVolume& v) { PutBe32(v.bytes, Leaf(v, 0) + 16, 2); }},
    // The log: anything but a clean unmount record at its end means the trees may be stale.
    {"external log", [](XfsVolume& v) { PutBe64(v.bytes, 48, 0); }},
    {"log beyond the volume", [](XfsVolume& v) { PutBe32(v.bytes, 96, 0x10000); }},
    {"last record not an unmount", [](XfsVolume& v) { v.bytes[v.logOffset + 521] = 0; }},
    {"record from another place", [](XfsVolume& v) { PutBe64(v.bytes, v.logOffset + 16, (1ull << 32) | 3); }},
    {"current pass written past the head", [](XfsVolume& v) { PutBe32(v.bytes, v.logOffset + 5 * 512, 1); }},
    {"record longer than what precedes the head", [](XfsVolume& v) { PutBe32(v.bytes, v.logOffset + 12, 1024); }},
    {"log never written", [](XfsVolume& v) { PutBe32(v.bytes, v.logOffset + 4, 0); }},
};

TEST(XfsReader, DamagedVolumesDecline)
{
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        XfsVolume volume = XfsBuild(DamageLayout());
        ASSERT_EQ(volume.trees[0].levels, 2u);
        ASSERT_EQ(volume.trees[0].leaves.size(), 3u);
        c.damage(volume);
        XFS_READER reader;
        EXPECT_EQ(OpenBuilt(volume, &reader), DISK_ERR_STRUCTURE);
        EXPECT_EQ(reader.bitmap, nullptr);
        EXPECT_EQ(reader.blockCount, 0u);
    }
    // Unharmed, the same volume opens: the table above fails for its damage alone.
    XFS_READER reader;
    EXPECT_EQ(OpenBuilt(XfsBuild(DamageLayout()), &reader), DISK_OK);
    XfsReaderDestroy(&reader);
}

TEST(XfsReader, VolumeLargerThanItsPartitionDeclines)
{
    XfsVolume volume = XfsBuild(DamageLayout());
    XFS_READER reader;
    EXPECT_EQ(OpenBuilt(volume, &reader, (uint32_t)(volume.bytes.size() / 512) - 1),
              DISK_ERR_STRUCTURE);
}

// Random bytes of the group headers and tree blocks changed, case after case: every open
// ends (with a map or an error) and a map that opens answers every sector.
TEST(XfsReader, RandomDamageEndsCleanly)
{
    const XfsVolume clean = XfsBuild(DamageLayout());
    std::mt19937 random(20261214);
    int opened = 0;
    for (int round = 0; round < 150; round++) {
        XfsVolume volume = clean;
        int changes = 1 + (int)(random() % 4);
        for (int i = 0; i < changes; i++) {
            uint32_t group = random() % 2;
            uint64_t at = random() % 2 ? volume.BlockOffset(group, 0) + random() % 2048
                                       : volume.BlockOffset(group, 8) + random() % (4 * 512);
            volume.bytes[at] = (unsigned char)random();
        }
        XFS_READER reader;
        if (OpenBuilt(volume, &reader) == DISK_OK) {
            opened++;
            ReaderBlocks(&reader, volume.blockSize, volume.usedBlocks.size());
        }
        XfsReaderDestroy(&reader);
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
