// Volume lists over disks partitioned by sfdisk: partitions, the gaps around them, the
// kinds probed, and bitmaps that run across volumes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "disklib/volume/partition_table.h"
#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

struct Span {
    uint32_t first;
    uint32_t count;
};

// Partition starts and sizes as sfdisk -d lists them.
std::vector<Span> SfdiskSpans(const std::string& disk)
{
    std::string text;
    EXPECT_TRUE(RunOk("sfdisk -d " + ShellQuote(disk), &text));
    std::vector<Span> spans;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("start=");
        unsigned first = 0, count = 0;
        if (at != std::string::npos &&
            sscanf(line.c_str() + at, "start= %u, size= %u", &first, &count) == 2)
            spans.push_back({first, count});
    }
    return spans;
}

class BuiltList {
public:
    // image_ is built first, as it is declared first; the list is built only if the image opened,
    // otherwise the open error becomes the result, and list_ is initialised in both cases so the
    // destructor can destroy it.
    explicit BuiltList(const std::string& disk) : image_(disk)
    {
        VolumeListInit(&list_);
        result_ = image_.OpenResult() == DISK_OK ? VolumeListBuild(&list_, image_.Handle())
                                                 : image_.OpenResult();
    }
    ~BuiltList() { VolumeListDestroy(&list_); }
    int Result() const { return result_; }
    VOLUME_LIST* List() { return &list_; }
    RawImage* Image() { return &image_; }
    // The whole disk's bits from one query.
    std::vector<bool> Map(uint32_t first, uint32_t count)
    {
        // The buffer has count / 8 + 1 bytes, 6 for 40 bits, filled with 0x5A, a mix of set and
        // clear bits, so a bit the query never writes does not pass as a uniform answer.
        std::vector<unsigned char> bits(count / 8 + 1, 0x5A);
        EXPECT_EQ(VolumeListGetUsedSectors(&list_, first, count, bits.data()), DISK_OK);
        return BitsToBools(bits, count);
    }

private:
    RawImage image_;
    VOLUME_LIST list_;
    int result_;
};

void ExpectVolume(const VOLUME& volume, uint32_t first, uint32_t count, int32_t kind)
{
    EXPECT_EQ(volume.firstSector, first);
    EXPECT_EQ(volume.sectorCount, count);
    EXPECT_EQ(volume.kind, kind);
    // A kind of zero or more must come with a reader, and a negative kind with none.
    EXPECT_EQ(volume.reader != nullptr, kind >= 0);
}

TEST(VolumeList, GapsBeforeBetweenAndAfterPartitions)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    // 64 MiB is 131072 sectors; ext covers 2048 to 18432, a 2048-sector gap follows, then FAT from
    // 20480 to 36864.
    ASSERT_TRUE(MakePartitionedDisk(disk, 64ull << 20,
                                    "label: dos\n"
                                    "start=2048, size=16384, type=83\n"
                                    "start=20480, size=16384, type=c\n"));
    std::vector<Span> spans = SfdiskSpans(disk);
    ASSERT_EQ(spans.size(), 2u);
    std::string content = MakeSampleTree(dir.Path(), "content");
    std::string ext = dir.File("ext.img");
    std::string fat = dir.File("fat.img");
    ASSERT_TRUE(MakeExtImage(ext, "ext2", spans[0].count / 2, 1024, "", content));
    ASSERT_TRUE(MakeFatImage(fat, 16, spans[1].count / 2, 1, content));
    ASSERT_TRUE(WriteImageAt(disk, spans[0].first * 512ull, ext));
    ASSERT_TRUE(WriteImageAt(disk, spans[1].first * 512ull, fat));

    BuiltList built(disk);
    ASSERT_EQ(built.Result(), DISK_OK);
    VOLUME_LIST* list = built.List();
    // Five volumes: leading gap, ext, middle gap, FAT, trailing gap.
    ASSERT_EQ(list->count, 5u);
    uint32_t total = built.Image()->Sectors();
    ExpectVolume(list->items[0], 0, spans[0].first, VOLUME_KIND_GAP);
    ExpectVolume(list->items[1], spans[0].first, spans[0].count, FS_KIND_EXT);
    uint32_t between = spans[0].first + spans[0].count;
    ExpectVolume(list->items[2], between, spans[1].first - between, VOLUME_KIND_GAP);
    ExpectVolume(list->items[3], spans[1].first, spans[1].count, FS_KIND_FAT);
    uint32_t after = spans[1].first + spans[1].count;
    ExpectVolume(list->items[4], after, total - after, VOLUME_KIND_GAP);

    // One query over the whole disk equals the volumes asked one by one.
    std::vector<bool> whole = built.Map(0, total);
    uint32_t unused = 0;
    for (uint32_t v = 0; v < list->count; v++) {
        VOLUME* volume = &list->items[v];
        // Each volume is asked on its own from sector 0, and its bits must match the same sectors
        // of the whole-disk map.
        std::vector<bool> own = VolumeMap(volume, 0, volume->sectorCount);
        for (uint32_t s = 0; s < volume->sectorCount; s++) {
            ASSERT_EQ(whole[volume->firstSector + s], own[s]) << "volume " << v << " sector " << s;
            unused += !own[s];
            if (volume->kind == VOLUME_KIND_GAP) {
                // Gap sectors are always reported as used.
                ASSERT_TRUE(own[s]);
            }
        }
    }
    EXPECT_GT(unused, total / 8);  // both file systems have free space to skip

    // A range that starts in the gap and ends inside the FAT volume, at an odd bit offset.
    uint32_t start = spans[1].first - 3;
    std::vector<bool> straddle = built.Map(start, 40);
    for (uint32_t i = 0; i < 40; i++)
        EXPECT_EQ(straddle[i], whole[start + i]) << i;
}

TEST(VolumeList, LogicalPartitionsAndProbedKinds)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakePartitionedDisk(disk, 96ull << 20,
                                    "label: dos\n"
                                    "start=2048, size=16384, type=7\n"
                                    "start=20480, type=5\n"
                                    "start=22528, size=24576, type=7\n"
                                    "start=49152, size=16384, type=c\n"
                                    "start=67584, size=16384, type=b\n"));
    std::vector<Span> spans = SfdiskSpans(disk);
    ASSERT_EQ(spans.size(), 5u);  // the extended partition is listed too
    std::string ntfs = dir.File("ntfs.img");
    std::string exfat = dir.File("exfat.img");
    std::string ext = dir.File("ext.img");
    std::string content = MakeSampleTree(dir.Path(), "content");
    ASSERT_TRUE(MakeNtfsImage(ntfs, spans[0].count / 2, "", content));
    ASSERT_TRUE(MakeExfatImage(exfat, spans[2].count / 2, ""));
    ASSERT_TRUE(MakeExtImage(ext, "ext3", spans[4].count / 2, 4096, "", content));
    ASSERT_TRUE(WriteImageAt(disk, spans[0].first * 512ull, ntfs));
    ASSERT_TRUE(WriteImageAt(disk, spans[2].first * 512ull, exfat));  // exFAT in a type-7 slot
    // spans[3] (type 0x0C) stays zero: no file system there.
    ASSERT_TRUE(WriteImageAt(disk, spans[4].first * 512ull, ext));     // ext in a FAT32 slot

    BuiltList built(disk);
    ASSERT_EQ(built.Result(), DISK_OK);
    VOLUME_LIST* list = built.List();
    std::vector<int32_t> kinds;
    // Gaps are skipped; the four kinds show that kinds come from probing content, not from type
    // bytes, and that the extended container does not appear as a volume.
    for (uint32_t v = 0; v < list->count; v++) {
        if (list->items[v].kind != VOLUME_KIND_GAP)
            kinds.push_back(list->items[v].kind);
    }
    std::vector<int32_t> expected = {FS_KIND_NTFS, FS_KIND_EXFAT, VOLUME_KIND_UNRECOGNISED,
                                     FS_KIND_EXT};
    EXPECT_EQ(kinds, expected);
    // Every sector is in exactly one volume, in order.
    uint32_t position = 0;
    // Each volume starts where the previous one ended, so the volumes tile the disk.
    for (uint32_t v = 0; v < list->count; v++) {
        EXPECT_EQ(list->items[v].firstSector, position);
        position += list->items[v].sectorCount;
    }
    EXPECT_EQ(position, built.Image()->Sectors());
    // The unrecognised partition and the extended boot records before each logical
    // partition count as used.
    std::vector<bool> whole = built.Map(0, position);
    // Between the container start at 20480 and the first logical at 22528 lies the first extended
    // boot record; all of it counts as used.
    for (uint32_t s = spans[1].first; s < spans[2].first; s++)
        ASSERT_TRUE(whole[s]);
    for (uint32_t s = spans[3].first; s < spans[3].first + spans[3].count; s++)
        ASSERT_TRUE(whole[s]);
}

TEST(VolumeList, GptPartitionBetweenTheTables)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    // 32 MiB is 65536 sectors, the value used for the trailing gap below.
    ASSERT_TRUE(MakePartitionedDisk(disk, 32ull << 20,
                                    "label: gpt\nstart=4096, size=20480, type=L\n"));
    std::vector<Span> spans = SfdiskSpans(disk);
    ASSERT_EQ(spans.size(), 1u);
    std::string ext = dir.File("ext.img");
    ASSERT_TRUE(MakeExtImage(ext, "ext2", spans[0].count / 2, 4096, "", ""));
    ASSERT_TRUE(WriteImageAt(disk, spans[0].first * 512ull, ext));
    BuiltList built(disk);
    ASSERT_EQ(built.Result(), DISK_OK);
    ASSERT_EQ(built.List()->count, 3u);
    uint32_t end = spans[0].first + spans[0].count;
    ExpectVolume(built.List()->items[0], 0, spans[0].first, VOLUME_KIND_GAP);  // MBR, GPT
    ExpectVolume(built.List()->items[1], spans[0].first, spans[0].count, FS_KIND_EXT);
    ExpectVolume(built.List()->items[2], end, 65536 - end, VOLUME_KIND_GAP);   // backup GPT
}

TEST(VolumeList, DiskWithoutPartitions)
{
    TempDir dir;
    // A partition table signature with no entries: one gap over the whole disk.
    std::string empty = dir.File("empty.img");
    ASSERT_TRUE(MakePartitionedDisk(empty, 8ull << 20, "label: dos\n"));
    {
        BuiltList built(empty);
        ASSERT_EQ(built.Result(), DISK_OK);
        ASSERT_EQ(built.List()->count, 1u);
        ExpectVolume(built.List()->items[0], 0, 16384, VOLUME_KIND_GAP);
        // 16000 plus 384 reaches the last sector of the 16384-sector disk.
        std::vector<bool> map = built.Map(16000, 384);
        for (bool used : map)
            ASSERT_TRUE(used);
    }
    // A file system written straight onto the disk, without the boot signature in sector
    // 0 (ext), is probed as a whole.
    std::string bare = dir.File("bare.img");
    ASSERT_TRUE(MakeExtImage(bare, "ext2", 8192, 1024, "", MakeSampleTree(dir.Path(), "content")));
    {
        BuiltList built(bare);
        ASSERT_EQ(built.Result(), DISK_OK);
        ASSERT_EQ(built.List()->count, 1u);
        ExpectVolume(built.List()->items[0], 0, 16384, FS_KIND_EXT);
    }
    // One whose boot sector carries the signature (FAT) holds no partition entries: the
    // whole disk is one gap, copied whole.
    std::string fat = dir.File("fat.img");
    ASSERT_TRUE(MakeFatImage(fat, 16, 8192, 1, ""));
    {
        BuiltList built(fat);
        ASSERT_EQ(built.Result(), DISK_OK);
        ASSERT_EQ(built.List()->count, 1u);
        ExpectVolume(built.List()->items[0], 0, 16384, VOLUME_KIND_GAP);
    }
}

TEST(VolumeList, QueriesOutsideTheDiskAreRefused)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(MakePartitionedDisk(disk, 8ull << 20, "label: dos\nstart=2048, type=83\n"));
    BuiltList built(disk);
    ASSERT_EQ(built.Result(), DISK_OK);
    std::vector<unsigned char> bits(64);
    // 16384 is the first sector past the end, and 16380 + 5 ends one past it.
    EXPECT_EQ(VolumeListGetUsedSectors(built.List(), 16384, 1, bits.data()), DISK_ERR_ARGUMENT);
    EXPECT_EQ(VolumeListGetUsedSectors(built.List(), 16380, 5, bits.data()), DISK_ERR_ARGUMENT);
    // 0xFFFFFFF0 + 32 wraps 32 bits to 16, yet the query is still refused.
    EXPECT_EQ(VolumeListGetUsedSectors(built.List(), 0xFFFFFFF0u, 32, bits.data()),
              DISK_ERR_ARGUMENT);
    // A zero count inside the disk succeeds and touches nothing.
    EXPECT_EQ(VolumeListGetUsedSectors(built.List(), 100, 0, bits.data()), DISK_OK);
    VOLUME_LIST empty;
    VolumeListInit(&empty);
    EXPECT_EQ(VolumeListGetUsedSectors(&empty, 0, 1, bits.data()), DISK_ERR_ARGUMENT);
    // Asking a volume beyond its own end is refused before any reader sees it.
    VOLUME* gap = &built.List()->items[0];
    // The final argument is the starting bit offset into the buffer, as the bits test at the end
    // of the file shows.
    EXPECT_EQ(VolumeGetUsedSectors(gap, gap->sectorCount - 1, 2, bits.data(), 0),
              DISK_ERR_ARGUMENT);
}

// A hand-written MBR with up to four entries (type, first, count).
void WriteMbr(const std::string& disk, const std::vector<std::vector<uint32_t>>& entries)
{
    // Values are stored little-endian by hand, byte k holding value >> 8k; status and CHS bytes
    // stay zero, and only sector 0 of the file changes. A fifth entry would start at byte 510, the
    // signature.
    std::vector<unsigned char> sector(512, 0);
    for (size_t i = 0; i < entries.size(); i++) {
        unsigned char* e = &sector[446 + 16 * i];
        e[4] = (unsigned char)entries[i][0];
        for (int k = 0; k < 4; k++) {
            e[8 + k] = (unsigned char)(entries[i][1] >> (8 * k));
            e[12 + k] = (unsigned char)(entries[i][2] >> (8 * k));
        }
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    PatchFileBytes(disk, 0, sector);
}

TEST(VolumeList, InconsistentPartitionsFailTheBuild)
{
    struct {
        const char* name;
        std::vector<std::vector<uint32_t>> entries;
    } cases[] = {
        {"overlap", {{0x83, 2048, 4096}, {0x83, 4000, 1000}}},
        {"beyond the disk", {{0x83, 2048, 16384}}},
        {"end wraps 32 bits", {{0x83, 2048, 0xFFFFFF00u}}},
        {"zero sectors", {{0x83, 2048, 0}}},
    };
    TempDir dir;
    std::string disk = dir.File("disk.img");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed and recreated so each case starts on an all-zero disk with no
        // earlier MBR.
        ASSERT_TRUE(RunOk("rm -f " + ShellQuote(disk) + " && truncate -s 8M " + ShellQuote(disk)));
        WriteMbr(disk, c.entries);
        BuiltList built(disk);
        EXPECT_EQ(built.Result(), DISK_ERR_STRUCTURE);
        // A failed build leaves the list empty, with a null array.
        EXPECT_EQ(built.List()->count, 0u);
        EXPECT_EQ(built.List()->items, nullptr);
    }
}

TEST(VolumeList, FillCountsThenFills)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(RunOk("truncate -s 8M " + ShellQuote(disk)));
    RawImage image(disk);
    ASSERT_EQ(image.OpenResult(), DISK_OK);
    PARTITION_ENTRY partitions[2] = {};
    partitions[0].type = 0x83;
    partitions[0].firstSector = 100;
    partitions[0].sectorCount = 50;
    partitions[1].type = 0x0C;
    partitions[1].firstSector = 150;
    partitions[1].sectorCount = 1000;
    uint32_t count = 0;
    // With a null array the call only reports the count; the partitions touch at 150, so no gap
    // lies between them.
    ASSERT_EQ(VolumeListFill(2, partitions, image.Handle(), &count, nullptr), DISK_OK);
    ASSERT_EQ(count, 4u);  // gap, two unrecognised partitions, trailing gap
    std::vector<VOLUME> volumes(count);
    ASSERT_EQ(VolumeListFill(2, partitions, image.Handle(), &count, volumes.data()), DISK_OK);
    ExpectVolume(volumes[0], 0, 100, VOLUME_KIND_GAP);
    ExpectVolume(volumes[1], 100, 50, VOLUME_KIND_UNRECOGNISED);
    ExpectVolume(volumes[2], 150, 1000, VOLUME_KIND_UNRECOGNISED);
    // 16384 - 1150 = 15234 trailing sectors.
    ExpectVolume(volumes[3], 1150, 16384 - 1150, VOLUME_KIND_GAP);
    // An array smaller than the count is refused, not overrun.
    uint32_t small = 2;
    // A count of 2 is below the 4 volumes needed, so the call is refused.
    EXPECT_EQ(VolumeListFill(2, partitions, image.Handle(), &small, volumes.data()),
              DISK_ERR_ARGUMENT);
    // The filled volumes belong to no VOLUME_LIST, so each is destroyed on its own.
    for (VOLUME& volume : volumes)
        VolumeDestroy(&volume);
}

TEST(VolumeKinds, UnknownKindsAndProbing)
{
    TempDir dir;
    std::string disk = dir.File("disk.img");
    ASSERT_TRUE(RunOk("truncate -s 1M " + ShellQuote(disk)));
    RawImage image(disk);
    VOLUME volume;
    VolumeInit(&volume);
    // An unknown kind number still opens, as unrecognised, while FS_KIND_VMFS gives
    // DISK_ERR_UNSUPPORTED.
    EXPECT_EQ(VolumeOpenKind(&volume, image.Handle(), 10, 20, 99), DISK_OK);
    ExpectVolume(volume, 10, 20, VOLUME_KIND_UNRECOGNISED);
    EXPECT_EQ(VolumeOpenKind(&volume, image.Handle(), 10, 20, FS_KIND_VMFS), DISK_ERR_UNSUPPORTED);
    EXPECT_EQ(VolumeProbe(&volume, image.Handle(), 0, 2048), DISK_ERR_ARGUMENT);
    std::vector<unsigned char> bits(4, 0);
    EXPECT_EQ(VolumeGetUsedSectors(&volume, 0, 20, bits.data(), 5), DISK_OK);
    // Bits are counted from the low bit: byte 0 gets bits 5 to 7, giving 0xE0; bytes 1 and 2 are
    // full; bit 24 is bit 0 of byte 3, giving 0x01.
    EXPECT_EQ(bits[0], 0xE0);  // bits 5 to 24 set, the five before untouched
    EXPECT_EQ(bits[3], 0x01);
    VolumeDestroy(&volume);
    // After VolumeDestroy the volume is unrecognised and has no reader.
    EXPECT_EQ(volume.kind, VOLUME_KIND_UNRECOGNISED);
    EXPECT_EQ(volume.reader, nullptr);
}

}  // namespace
