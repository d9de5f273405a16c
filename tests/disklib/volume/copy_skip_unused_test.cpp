// Disk copies that skip the sectors no file system uses, judged from outside: each file system
// is made by its own tools in a partition of an MBR disk (one inside GPT, one inside an LVM2
// logical volume) with old data left in its free space, the disk is copied with and without
// the volume list, and the file system is taken out of the copy and judged by its own checker,
// by the files read back with its own tools and by the tools' account of the blocks in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/btrfs_fixture.h"
#include "tests/support/disk_diff.h"
#include "tests/support/fixture_files.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/hfsplus_builder.h"
#include "tests/support/lvm_fixture.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/support/vmdk_skip_copy.h"
#include "tests/support/xfs_file_copy.h"
#include "tests/support/xfs_fixture.h"

namespace {

const uint32_t kSector = 512;
const uint64_t kTrailingGap = 2048;
const uint64_t kOldDataBytes = 1 << 20;

enum class Fs {
    Ext2, Ext3, Ext4, Ext4Wide, Fat12, Fat16, Fat32, Fat32Small, Exfat, Ntfs, NtfsMarkedForCheck, Xfs, XfsCrc, Btrfs,
    HfsPlus
};
enum class Container { Mbr, Gpt, Lvm, LvmTwoSegments };

struct CopyCase {
    const char* name;
    Fs fs;
    Container container;
    int32_t expectedKind;   // the reader that must take the volume, or VOLUME_KIND_UNRECOGNISED
    const char* layout;     // of the copies (AllVmdkLayouts); the source is monolithicSparse
    bool childSource;       // copy an empty child disk of the source, which reads through it
    uint64_t partitionStart = 2048;
    const char* mkfsOptions = "";   // added to those of the file system's maker
};

void PrintTo(const CopyCase& c, std::ostream* out)
{
    *out << c.name;
}

// A file system image made by its tools, with files in it and old data in its free space.
struct FsImage {
    std::string path;
    std::string mbrType;              // sfdisk type of an MBR partition holding it
    std::string contentDir;           // the files it holds; "" when no tool can put files in
    std::vector<bool> freeSectors;    // by the tools' own account; empty when they give none
};

std::string JunkFile(const TempDir& dir)
{
    std::string junk = dir.File("junk.bin");
    WriteSampleFile(junk, kOldDataBytes, 99);
    return junk;
}

bool MakeExt(const TempDir& dir, const std::string& type, uint64_t sizeKiB, uint32_t blockSize,
             const std::string& options, FsImage* fs)
{
    fs->mbrType = "83";
    fs->contentDir = dir.File("content");
    WriteFixtureFiles(fs->contentDir);
    std::string img = ShellQuote(fs->path);
    std::string junk = JunkFile(dir);
    if (!MakeExtImage(fs->path, type, sizeKiB, blockSize, options, fs->contentDir) ||
        !RunOk("debugfs -w -R " + ShellQuote("write " + junk + " junk") + " " + img + " 2>&1") ||
        !RunOk("debugfs -w -R 'rm junk' " + img + " 2>&1"))
        return false;
    std::vector<bool> freeBlocks;
    uint32_t toolBlockSize = 0;
    if (!ExtToolFreeBlocks(fs->path, &freeBlocks, &toolBlockSize))
        return false;
    fs->freeSectors = BlockMapToSectors(freeBlocks, toolBlockSize);
    return true;
}

bool MakeFat(const TempDir& dir, int bits, uint64_t sizeKiB, uint32_t sectorsPerCluster,
             const std::string& mbrType, FsImage* fs)
{
    fs->mbrType = mbrType;
    fs->contentDir = dir.File("content");
    WriteFixtureFiles(fs->contentDir);
    std::string img = ShellQuote(fs->path);
    return MakeFatImage(fs->path, bits, sizeKiB, sectorsPerCluster, fs->contentDir) &&
           RunOk("mcopy -i " + img + " " + ShellQuote(JunkFile(dir)) + " ::junk 2>&1") &&
           RunOk("mdel -i " + img + " ::junk 2>&1");
}

// A volume made by mkfsCommand (which gets the image's path) over old data, for the file
// systems whose tools write no files: exfatprogs has none, and mtools refuses FAT32 volumes
// with fewer clusters than FAT32 needs by count.
bool MakeOverOldData(const std::string& mkfsCommand, uint32_t sizeMiB, const std::string& mbrType,
                     FsImage* fs)
{
    fs->mbrType = mbrType;
    WriteSampleFile(fs->path, (size_t)sizeMiB << 20, 7);
    return RunOk(mkfsCommand + " " + ShellQuote(fs->path) + " 2>&1");
}

// ntfscp writes no folders: the files lie in the root. The old data is a file cut to
// nothing by ntfstruncate, which frees its clusters and leaves their bytes.
bool MakeNtfs(const TempDir& dir, const std::string& options, FsImage* fs)
{
    fs->mbrType = "7";
    fs->contentDir = dir.File("content");
    WriteFixtureFiles(fs->contentDir, {{"big.bin", 3 * 1024 * 1024 + 17}, {"mid.bin", 300000},
                                       {"page.txt", 5000}, {"tiny.bin", 1}, {"empty.txt", 0}});
    std::string img = ShellQuote(fs->path);
    std::string info;
    if (!MakeNtfsImage(fs->path, 16 * 1024, options, fs->contentDir) ||
        !RunOk("ntfscp -f " + img + " " + ShellQuote(JunkFile(dir)) + " junk 2>&1") ||
        !RunOk("ntfsinfo -F junk " + img + " 2>&1", &info))
        return false;
    unsigned inode = 0;
    size_t at = info.find("Dumping Inode ");
    if (at == std::string::npos || sscanf(info.c_str() + at, "Dumping Inode %u", &inode) != 1) {
        ADD_FAILURE() << "ntfsinfo output not understood:\n" << info;
        return false;
    }
    std::vector<unsigned char> bitmap;
    if (!RunOk("ntfstruncate " + img + " " + std::to_string(inode) + " 0 2>&1") ||
        !NtfsToolBitmap(fs->path, &bitmap))
        return false;
    std::vector<unsigned char> boot = ReadFileRange(fs->path, 0, kSector);
    uint32_t clusterBytes = (boot[11] | boot[12] << 8) * boot[13];
    uint64_t totalSectors = 0;
    for (int i = 7; i >= 0; i--)
        totalSectors = totalSectors << 8 | boot[40 + i];
    uint64_t clusters = totalSectors / boot[13];
    std::vector<bool> freeClusters(clusters);
    for (uint64_t c = 0; c < clusters; c++)
        freeClusters[c] = c / 8 < bitmap.size() && ((bitmap[c / 8] >> (c % 8)) & 1) == 0;
    fs->freeSectors = BlockMapToSectors(freeClusters, clusterBytes);
    return true;
}

// No tool deletes XFS files without mounting: old data goes straight into the blocks that
// xfs_db counts as free.
bool MakeXfs(const TempDir& dir, const std::string& options, FsImage* fs)
{
    fs->mbrType = "83";
    fs->contentDir = dir.File("content");
    WriteFixtureFiles(fs->contentDir);
    XfsFreeSpace space;
    if (!MakeXfsImage(fs->path, 300, fs->contentDir, options) ||
        !ReadXfsFreeSpace(fs->path, &space))
        return false;
    ScribbleFreeBlocks(fs->path, space.freeBlocks, space.blockSize, 2 * kOldDataBytes, 11);
    fs->freeSectors = BlockMapToSectors(space.freeBlocks, space.blockSize);
    return true;
}

bool MakeBtrfs(const TempDir& dir, FsImage* fs)
{
    fs->mbrType = "83";
    fs->contentDir = dir.File("content");
    WriteFixtureFiles(fs->contentDir);
    return MakeBtrfsImage(fs->path, 40, fs->contentDir, "");
}

// No Debian tool formats HFS+: the test builder's volume, with old data in its free blocks.
bool MakeHfsPlus(FsImage* fs)
{
    fs->mbrType = "af";
    HfsPlusLayout layout;
    layout.totalBlocks = 2048;
    layout.dataExtents = {{100, 50}, {600, 3}, {1500, 200}};
    HfsPlusVolume volume = HfsPlusBuild(layout);
    WriteFileBytes(fs->path, volume.bytes);
    std::vector<bool> freeBlocks(volume.usedBlocks.size());
    for (size_t b = 0; b < freeBlocks.size(); b++)
        freeBlocks[b] = !volume.usedBlocks[b];
    ScribbleFreeBlocks(fs->path, freeBlocks, volume.blockSize, 2 * kOldDataBytes, 13);
    fs->freeSectors = BlockMapToSectors(freeBlocks, volume.blockSize);
    return !volume.bytes.empty();
}

bool MakeFs(const CopyCase& c, const TempDir& dir, FsImage* fs)
{
    const Fs kind = c.fs;
    const std::string extra = c.mkfsOptions;
    fs->path = dir.File("volume.img");
    switch (kind) {
    // Several block groups each; ext4 keeps the bitmaps of its groups together (flex_bg)
    // and leaves those of empty groups uninitialised.
    case Fs::Ext2: return MakeExt(dir, "ext2", 20 * 1024, 1024, "", fs);
    case Fs::Ext3: return MakeExt(dir, "ext3", 16 * 1024, 4096, "-g 2048", fs);
    case Fs::Ext4: return MakeExt(dir, "ext4", 16 * 1024, 4096, "-O ^64bit -g 1024", fs);
    case Fs::Ext4Wide: return MakeExt(dir, "ext4", 16 * 1024, 4096, "-O 64bit -g 1024", fs);
    case Fs::Fat12: return MakeFat(dir, 12, 8 * 1024, 8, "1", fs);
    case Fs::Fat16: return MakeFat(dir, 16, 16 * 1024, 1, "6", fs);
    case Fs::Fat32: return MakeFat(dir, 32, 36 * 1024, 1, "c", fs);
    // Fewer clusters than FAT32 needs by count: mkfs.fat still lays it out as FAT32.
    case Fs::Fat32Small: return MakeOverOldData("mkfs.fat -F 32 -s 1", 16, "c", fs);
    case Fs::Exfat: return MakeOverOldData("mkfs.exfat " + extra, 8, "7", fs);
    case Fs::Ntfs: return MakeNtfs(dir, extra, fs);
    // ntfsresize marks the volume it grew for a check by Windows.
    case Fs::NtfsMarkedForCheck:
        return MakeNtfs(dir, extra, fs) &&
               RunOk("truncate -s +1M " + ShellQuote(fs->path) + " && ntfsresize -f -f -P " +
                     ShellQuote(fs->path) + " 2>&1");
    case Fs::Xfs: return MakeXfs(dir, "-m crc=0 " + extra, fs);
    case Fs::XfsCrc: return MakeXfs(dir, extra, fs);
    case Fs::Btrfs: return MakeBtrfs(dir, fs);
    case Fs::HfsPlus: return MakeHfsPlus(fs);
    }
    return false;
}

// ---- The disk around the file system ----

struct DiskLayout {
    std::string raw;
    std::vector<LvmSegment> fsPieces;   // where the file system lies on the disk, in its order
    uint64_t fsSectors = 0;
    uint64_t partitionSectors = 0;
};

// The file system's sector at a disk sector; false outside the file system.
bool FsSectorAt(const DiskLayout& disk, uint64_t sector, uint64_t* fsSector)
{
    uint64_t before = 0;
    for (const LvmSegment& piece : disk.fsPieces) {
        if (sector >= piece.firstSector && sector - piece.firstSector < piece.sectors) {
            *fsSector = before + sector - piece.firstSector;
            return true;
        }
        before += piece.sectors;
    }
    return false;
}

std::string GptType(const std::string& mbrType)
{
    return mbrType == "7" ? "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"    // basic data
                          : "0FC63DAF-8483-4772-8E79-3D69D8477DE4";   // Linux file system
}

// The partition's contents: the file system itself, or an LVM2 physical volume with the file
// system in its logical volume; *pieces gets where the file system lies in it.
bool MakePayload(const TempDir& dir, const FsImage& fs, Container container, std::string* payload,
                 std::vector<LvmSegment>* pieces)
{
    uint64_t fsSectors = FileSize(fs.path) / kSector;
    *payload = fs.path;
    *pieces = {{0, fsSectors}};
    if (container != Container::Lvm && container != Container::LvmTwoSegments)
        return true;
    uint32_t fsMiB = (uint32_t)((FileSize(fs.path) + (1 << 20) - 1) >> 20);
    *payload = dir.File("pv.img");
    uint32_t firstSegmentMiB = container == Container::LvmTwoSegments ? fsMiB / 2 : 0;
    if (!MakeLvmPhysicalVolume(*payload, fsMiB + 12, fsMiB, pieces, firstSegmentMiB))
        return false;
    uint64_t done = 0;
    for (LvmSegment& piece : *pieces) {
        piece.sectors = std::min(piece.sectors, fsSectors - done);
        if (!CopySectors(fs.path, done, piece.sectors, *payload, piece.firstSector))
            return false;
        done += piece.sectors;
    }
    EXPECT_EQ(done, fsSectors) << "the logical volume is smaller than the file system";
    return done == fsSectors;
}

// The sectors between the partition table and the partition, and those after it, hold old
// boot code and data that the copy must keep: they belong to no file system.
bool MakeDisk(const TempDir& dir, const FsImage& fs, const CopyCase& c, DiskLayout* disk)
{
    const Container container = c.container;
    const uint64_t start = c.partitionStart;
    std::string payload;
    if (!MakePayload(dir, fs, container, &payload, &disk->fsPieces))
        return false;
    for (LvmSegment& piece : disk->fsPieces)
        piece.firstSector += start;
    disk->raw = dir.File("disk.raw");
    disk->partitionSectors = FileSize(payload) / kSector;
    disk->fsSectors = FileSize(fs.path) / kSector;
    std::string range = "start=" + std::to_string(start) +
                        ", size=" + std::to_string(disk->partitionSectors);
    std::string script = container == Container::Gpt
                             ? "label: gpt\n" + range + ", type=" + GptType(fs.mbrType) + "\n"
                             : "label: dos\n" + range + ", type=" +
                                   (payload != fs.path ? "8e" : fs.mbrType) + "\n";
    uint64_t sectors = start + disk->partitionSectors + kTrailingGap;
    if (!MakePartitionedDisk(disk->raw, sectors * kSector, script) ||
        !WriteImageAt(disk->raw, start * kSector, payload))
        return false;
    uint64_t tableEnd = container == Container::Gpt ? 34 : 1;
    ScribbleSectors(disk->raw, tableEnd, start - tableEnd, 21);
    ScribbleSectors(disk->raw, start + disk->partitionSectors, kTrailingGap / 2, 22);
    return true;
}

// ---- Judging the file system taken out of the copy ----

bool SameFolders(const std::string& expected, const std::string& actual)
{
    auto want = FolderDigests(expected);
    auto got = FolderDigests(actual);
    EXPECT_FALSE(want.empty());
    for (const auto& file : want) {
        auto found = got.find(file.first);
        if (found == got.end())
            ADD_FAILURE() << "missing in the copy: " << file.first;
        else if (found->second != file.second)
            ADD_FAILURE() << "content differs in the copy: " << file.first;
    }
    for (const auto& file : got) {
        if (want.count(file.first) == 0)
            ADD_FAILURE() << "unexpected file in the copy: " << file.first;
    }
    return want == got;
}

// The file system's own checker finds nothing, and the files read back by its tools are the
// files put in.
void CheckVolume(Fs kind, const TempDir& dir, const std::string& volume, const FsImage& fs)
{
    std::string img = ShellQuote(volume);
    std::string out = dir.File("read_back");
    ASSERT_TRUE(RunOk("rm -rf " + ShellQuote(out) + " && mkdir " + ShellQuote(out)));
    std::string report;
    switch (kind) {
    case Fs::Ext2:
    case Fs::Ext3:
    case Fs::Ext4:
    case Fs::Ext4Wide:
        EXPECT_TRUE(RunOk("e2fsck -fn " + img + " 2>&1"));
        EXPECT_TRUE(RunOk("debugfs -R " + ShellQuote("rdump / " + out) + " " + img + " 2>&1"));
        break;
    case Fs::Fat12:
    case Fs::Fat16:
    case Fs::Fat32:
        EXPECT_TRUE(RunOk("fsck.fat -n " + img + " 2>&1"));
        EXPECT_TRUE(RunOk("mcopy -s -n -i " + img + " '::*' " + ShellQuote(out) + " 2>&1"));
        break;
    case Fs::Fat32Small:
        EXPECT_TRUE(RunOk("fsck.fat -n " + img + " 2>&1"));
        break;
    case Fs::Exfat:
        EXPECT_TRUE(RunOk("fsck.exfat -n " + img + " 2>&1", &report));
        EXPECT_NE(report.find("clean"), std::string::npos) << report;
        break;
    case Fs::Ntfs:
    case Fs::NtfsMarkedForCheck:
        EXPECT_TRUE(RunOk("ntfsfix -n " + img + " 2>&1"));
        // -f opens marked volumes too; its warning goes to stderr, kept out of the file.
        for (const auto& file : FolderDigests(fs.contentDir))
            EXPECT_TRUE(RunOk("{ ntfscat -f " + img + " " + ShellQuote(file.first.substr(2)) +
                              " 2>/dev/null; } > " + ShellQuote(out + "/" + file.first.substr(2))));
        break;
    case Fs::Xfs:
    case Fs::XfsCrc:
        EXPECT_TRUE(RunOk("xfs_repair -n -f " + img + " 2>&1"));
        for (const auto& file : FolderDigests(fs.contentDir)) {
            std::string name = file.first.substr(1);   // "./a/b" -> "/a/b"
            EXPECT_TRUE(RunOk("mkdir -p " + ShellQuote(out + name) + " && rmdir " +
                              ShellQuote(out + name)));
            EXPECT_TRUE(XfsToolCopyFile(volume, name, out + name));
        }
        break;
    case Fs::Btrfs:
        EXPECT_TRUE(RunOk("btrfs check " + img + " 2>&1"));
        EXPECT_TRUE(RunOk("btrfs restore " + img + " " + ShellQuote(out) + " 2>&1"));
        break;
    case Fs::HfsPlus:
        break;
    }
    if (!fs.contentDir.empty())
        SameFolders(fs.contentDir, out);
}

// The copy may differ from the disk only in sectors that it leaves zero, inside the file
// system and (where its tools say which blocks are free) only in free blocks.
void CheckSkippedSectors(const SkippedCopyDiff& diff, const DiskLayout& disk, const FsImage& fs)
{
    EXPECT_TRUE(diff.sameSize);
    EXPECT_EQ(diff.changedCount, 0u) << "first changed sector " << diff.firstChanged;
    uint64_t outside = 0, usedByTool = 0, firstBad = 0;
    for (uint64_t s = 0; s < diff.sectors; s++) {
        if (!diff.zeroed[s])
            continue;
        uint64_t fsSector = 0;
        bool inside = FsSectorAt(disk, s, &fsSector);
        bool toolUsed = inside && !fs.freeSectors.empty() &&
                        (fsSector >= fs.freeSectors.size() || !fs.freeSectors[fsSector]);
        if ((!inside || toolUsed) && outside + usedByTool == 0)
            firstBad = s;
        outside += inside ? 0 : 1;
        usedByTool += toolUsed ? 1 : 0;
    }
    EXPECT_EQ(outside, 0u) << "sectors outside the file system lost, first " << firstBad;
    EXPECT_EQ(usedByTool, 0u) << "sectors in use lost, first disk sector " << firstBad;
}

// Bytes of every file in a folder (a copy's descriptor and extents).
uint64_t FolderBytes(const std::string& folder)
{
    uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        bytes += FileSize(entry.path().string());
    return bytes;
}

// The copy in a folder of its own, so that its extent files can be counted.
int CopyInto(const std::string& folder, const std::string& source, const CopyCase& c,
             uint64_t sectors, bool skipUnused, std::vector<ListedVolume>* volumes = nullptr)
{
    EXPECT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
    VMDK_NEW_DISK_PARAM* layout = NewDiskParam(VmdkLayoutNamed(c.layout), (uint32_t)sectors);
    int result = CopyDiskToSparseVmdk(source, folder + "/copy.vmdk", skipUnused, volumes, layout);
    MemFree(layout);
    return result;
}

class CopySkipUnused : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopySkipUnused, CopyKeepsTheFileSystemAndLeavesItsFreeSpaceOut)
{
    const CopyCase& c = GetParam();
    TempDir dir;
    FsImage fs;
    ASSERT_TRUE(MakeFs(c, dir, &fs));
    DiskLayout disk;
    ASSERT_TRUE(MakeDisk(dir, fs, c, &disk));
    std::string source = dir.File("source.vmdk");
    QemuConvertRawToVmdk(disk.raw, source, "monolithicSparse");
    if (c.childSource) {
        ASSERT_EQ(CreateChildOf(source, dir.File("child.vmdk")), DISK_OK);
        source = dir.File("child.vmdk");
    }

    const uint64_t sectors = FileSize(disk.raw) / kSector;
    const std::string skipping = dir.File("skipping") + "/copy.vmdk";
    const std::string whole = dir.File("whole") + "/copy.vmdk";
    std::vector<ListedVolume> volumes;
    ASSERT_EQ(CopyInto(dir.File("skipping"), source, c, sectors, true, &volumes), DISK_OK);
    ASSERT_EQ(CopyInto(dir.File("whole"), source, c, sectors, false), DISK_OK);
    EXPECT_EQ(ListedKindAt(volumes, disk.fsPieces[0].firstSector), c.expectedKind);
    std::string message;
    EXPECT_TRUE(QemuCompareWithRaw(whole, disk.raw, &message)) << message;

    const std::string copyRaw = dir.File("copy.raw");
    ASSERT_TRUE(QemuConvertToRaw(skipping, copyRaw));
    SkippedCopyDiff diff;
    ASSERT_TRUE(DiffSkippedCopy(disk.raw, copyRaw, &diff));
    CheckSkippedSectors(diff, disk, fs);
    if (c.expectedKind >= 0) {
        EXPECT_GT(diff.zeroedCount, 0u);
        EXPECT_LT(FolderBytes(dir.File("skipping")), FolderBytes(dir.File("whole")));
    } else {
        EXPECT_EQ(diff.zeroedCount, 0u);
        EXPECT_EQ(FolderBytes(dir.File("skipping")), FolderBytes(dir.File("whole")));
    }

    const std::string volume = dir.File("copied_volume.img");
    uint64_t done = 0;
    for (const LvmSegment& piece : disk.fsPieces) {
        ASSERT_TRUE(CopySectors(copyRaw, piece.firstSector, piece.sectors, volume, done));
        done += piece.sectors;
    }
    CheckVolume(c.fs, dir, volume, fs);
}

const char kSparse[] = "monolithicSparse";

// Logical volumes of more than one segment (one that was extended later) are not read: the
// volume list cannot be built, so a copy that skips unused sectors is refused before a file
// is written, while the full copy holds the disk.
TEST(CopySkipUnusedLvm, LogicalVolumeInTwoSegmentsRefusesTheSkippingCopy)
{
    const CopyCase c = {"Ext3InTwoSegments", Fs::Ext3, Container::LvmTwoSegments,
                        VOLUME_KIND_UNRECOGNISED, kSparse, false};
    TempDir dir;
    FsImage fs;
    ASSERT_TRUE(MakeFs(c, dir, &fs));
    DiskLayout disk;
    ASSERT_TRUE(MakeDisk(dir, fs, c, &disk));
    ASSERT_EQ(disk.fsPieces.size(), 2u);
    const std::string source = dir.File("source.vmdk");
    QemuConvertRawToVmdk(disk.raw, source, "monolithicSparse");
    EXPECT_EQ(CopyDiskToSparseVmdk(source, dir.File("skipping.vmdk"), true), DISK_ERR_STRUCTURE);
    EXPECT_FALSE(PathExists(dir.File("skipping.vmdk")));
    ASSERT_EQ(CopyDiskToSparseVmdk(source, dir.File("whole.vmdk"), false), DISK_OK);
    std::string message;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("whole.vmdk"), disk.raw, &message)) << message;
}

const CopyCase kCases[] = {
    {"Ext2", Fs::Ext2, Container::Mbr, FS_KIND_EXT, kSparse, false},
    {"Ext3", Fs::Ext3, Container::Mbr, FS_KIND_EXT, kSparse, false},
    {"Ext4", Fs::Ext4, Container::Mbr, FS_KIND_EXT, kSparse, false},
    // 64-bit group descriptors are declined: the whole volume is copied.
    {"Ext4With64BitDescriptors", Fs::Ext4Wide, Container::Mbr, VOLUME_KIND_UNRECOGNISED, kSparse,
     false},
    {"Fat12", Fs::Fat12, Container::Mbr, FS_KIND_FAT, kSparse, false},
    {"Fat16", Fs::Fat16, Container::Mbr, FS_KIND_FAT, kSparse, false},
    {"Fat32", Fs::Fat32, Container::Mbr, FS_KIND_FAT, kSparse, false},
    {"Fat32WithFewClusters", Fs::Fat32Small, Container::Mbr, FS_KIND_FAT, kSparse, false},
    // Type 0x07 is tried as NTFS first, then probed.
    {"Exfat", Fs::Exfat, Container::Mbr, FS_KIND_EXFAT, kSparse, false},
    {"ExfatWith512ByteClusters", Fs::Exfat, Container::Mbr, FS_KIND_EXFAT, kSparse, false, 2048,
     "-c 512"},
    {"ExfatWith128KiBClusters", Fs::Exfat, Container::Mbr, FS_KIND_EXFAT, kSparse, false, 2048,
     "-c 128K"},
    // The allocation bitmap moved next to the FAT, before the usual start of the heap.
    {"ExfatWithPackedBitmap", Fs::Exfat, Container::Mbr, FS_KIND_EXFAT, kSparse, false, 2048,
     "--pack-bitmap"},
    {"Ntfs", Fs::Ntfs, Container::Mbr, FS_KIND_NTFS, kSparse, false},
    // Clusters of one sector, and of one whole grain.
    {"NtfsWith512ByteClusters", Fs::Ntfs, Container::Mbr, FS_KIND_NTFS, kSparse, false, 2048,
     "-c 512"},
    {"NtfsWith64KiBClusters", Fs::Ntfs, Container::Mbr, FS_KIND_NTFS, kSparse, false, 2048,
     "-c 65536"},
    {"Xfs", Fs::Xfs, Container::Mbr, FS_KIND_XFS, kSparse, false},
    {"XfsWith1KiBBlocks", Fs::Xfs, Container::Mbr, FS_KIND_XFS, kSparse, false, 2048,
     "-b size=1024"},
    // A log stripe unit pads the clean log's unmount record to the stripe.
    {"XfsWithLogStripe", Fs::Xfs, Container::Mbr, FS_KIND_XFS, kSparse, false, 2048,
     "-l sunit=128"},
    // Checksummed B+tree blocks are declined.
    {"XfsWithChecksums", Fs::XfsCrc, Container::Mbr, VOLUME_KIND_UNRECOGNISED, kSparse,
     false},
    // btrfs is read and always declined.
    {"Btrfs", Fs::Btrfs, Container::Mbr, VOLUME_KIND_UNRECOGNISED, kSparse, false},
    {"HfsPlus", Fs::HfsPlus, Container::Mbr, FS_KIND_HFSPLUS, kSparse, false},
    // A volume marked for a check is declined: the whole volume is copied.
    {"NtfsMarkedForCheck", Fs::NtfsMarkedForCheck, Container::Mbr, VOLUME_KIND_UNRECOGNISED,
     kSparse, false},
    {"NtfsInGpt", Fs::Ntfs, Container::Gpt, FS_KIND_NTFS, kSparse, false},
    {"Ext3InLvm2LogicalVolume", Fs::Ext3, Container::Lvm, FS_KIND_EXT, kSparse, false},
    // Every read of an empty child falls through to its parent, and so does the question
    // which sectors are in use.
    {"Ext4ThroughChildDisk", Fs::Ext4, Container::Mbr, FS_KIND_EXT, kSparse, true},
    // Extents that start inside the disk ask the volume list at their own positions.
    {"FatIntoSplitExtents", Fs::Fat16, Container::Mbr, FS_KIND_FAT, "twoGbMaxExtentSparse", false},
    {"NtfsIntoStreamOptimized", Fs::Ntfs, Container::Mbr, FS_KIND_NTFS, "streamOptimized",
     false},
    // Partitions of older disks start at sector 63: grains and blocks no longer line up, and
    // the first grain lies partly in the gap before the partition.
    {"NtfsAtSector63", Fs::Ntfs, Container::Mbr, FS_KIND_NTFS, kSparse, false, 63},
    {"Fat32AtSector63", Fs::Fat32, Container::Mbr, FS_KIND_FAT, kSparse, false, 63},
    {"Ext4AtSector63", Fs::Ext4, Container::Mbr, FS_KIND_EXT, kSparse, false, 63},
};

INSTANTIATE_TEST_SUITE_P(FileSystems, CopySkipUnused, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
