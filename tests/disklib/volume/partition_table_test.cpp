// MBR, EBR chains and GPT: layouts made by sfdisk and sgdisk, compared with sfdisk's own
// dump, and hostile tables written by hand.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "disklib/base/byte_order.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/partition_table.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/partition_list.h"
#include "tests/support/temp_dir.h"

namespace {

// Sector size in bytes for every image size and offset here, so sector n starts at byte n * 512.
const u32 kSector = 512;

// One partition reduced to first sector, sector count and MBR type byte, so entries from the
// reader and from the sfdisk dump can be compared directly; the equality operator and operator<<
// let gtest compare and print whole vectors of them.
struct Partition {
    u32 first;
    u32 count;
    u8 type;
    bool operator==(const Partition& other) const
    {
        return first == other.first && count == other.count && type == other.type;
    }
};

std::ostream& operator<<(std::ostream& out, const Partition& p)
{
    // The type is printed in hex, then the stream is set back to decimal so later output on the
    // same stream is not left in hex.
    return out << "{" << p.first << ", " << p.count << ", 0x" << std::hex << int(p.type)
               << std::dec << "}";
}

// An image file opened through a KTR descriptor, closed at the end.
class RawDisk {
public:
    // The handle is initialised here, before Open, because the destructor passes it to ImageClose
    // in every case, including when Open was never called.
    RawDisk(const TempDir& dir, const std::string& name) : path_(dir.File(name))
    {
        ImageHandleInit(&handle_);
    }
    ~RawDisk() { ImageClose(&handle_); }
    const std::string& Path() const { return path_; }
    DISK_HANDLE* Handle() { return &handle_; }
    // An ASSERT in a void helper only returns from the helper, so a failed open records a failure
    // while the calling test keeps running.
    void Open() { ASSERT_EQ(DISK_OK, KtrRawDiskOpen(path_, &handle_)); }

private:
    std::string path_;
    DISK_HANDLE handle_;
};

// truncate sets the file length without writing data; for example, 131072 sectors give a file of
// 67108864 bytes.
void CreateSparseFile(const std::string& path, u64 sectors)
{
    ASSERT_EQ(0, RunCommand("truncate -s " + std::to_string(sectors * kSector) + " " +
                            ShellQuote(path)));
}

void RunTool(const std::string& command)
{
    std::string output;
    // A nonzero exit fails the test and prints the command together with its captured output.
    ASSERT_EQ(0, RunCommand(command, &output)) << command << "\n" << output;
}

// The script is written next to the image and fed to sfdisk on stdin; --no-reread and
// --no-tell-kernel keep sfdisk from asking the kernel to reload a table for what is only a plain
// file.
void Sfdisk(const std::string& image, const std::string& script)
{
    std::string scriptPath = image + ".sfdisk";
    WriteFileText(scriptPath, script);
    RunTool("sfdisk -q --no-reread --no-tell-kernel " + ShellQuote(image) + " < " +
            ShellQuote(scriptPath));
}

bool IsExtendedType(u32 type)
{
    // These are the MBR extended-container types; sfdisk -d lists the container itself, and the
    // reader never returns it, so it is dropped from the comparison.
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// The partitions that sfdisk lists (extended containers left out), sorted by start.
// With a GPT every type is reported as 0, as the reader does.
std::vector<Partition> SfdiskPartitions(const std::string& image, bool gpt)
{
    std::string dump;
    EXPECT_EQ(0, RunCommand("sfdisk -d " + ShellQuote(image), &dump)) << dump;
    std::vector<Partition> result;
    // The type group also allows '-', so the GUIDs that sfdisk prints for a GPT still match; their
    // text is then ignored.
    std::regex line("start=\\s*(\\d+), size=\\s*(\\d+), type=([0-9A-Fa-f-]+)");
    for (std::sregex_iterator it(dump.begin(), dump.end(), line), end; it != end; ++it) {
        // With a GPT the type is set to 0 before any parsing, so a GUID is never passed to stoul;
        // 0 is also never an extended type.
        u32 type = gpt ? 0 : static_cast<u32>(std::stoul((*it)[3].str(), nullptr, 16));
        if (IsExtendedType(type)) {
            continue;
        }
        result.push_back({static_cast<u32>(std::stoul((*it)[1].str())),
                          static_cast<u32>(std::stoul((*it)[2].str())), static_cast<u8>(type)});
    }
    // sfdisk dumps entries in table order, while the reader's list is compared in start order, so
    // both sides are sorted the same way.
    std::sort(result.begin(), result.end(),
              [](const Partition& a, const Partition& b) { return a.first < b.first; });
    return result;
}

// The result code is returned as is, and out is refilled from whatever entries holds, so callers
// must check the code before trusting out; the default maximum of 256 is the cap the long-chain
// test expects.
int ReadPartitions(DISK_HANDLE* handle, std::vector<Partition>* out, u32 maximum = 256)
{
    std::vector<PARTITION_ENTRY> entries;
    int result = ReadSortedPartitions(handle, &entries, maximum);
    out->clear();
    for (const PARTITION_ENTRY& entry : entries) {
        out->push_back({entry.firstSector, entry.sectorCount, entry.type});
    }
    return result;
}

TEST(PartitionTable, MbrWithPrimaryExtendedAndLogicalPartitionsMatchesSfdisk)
{
    TempDir dir;
    RawDisk disk(dir, "mbr.img");
    // 131072 sectors hold every partition below; the extended container runs from 22528 to 63488
    // and holds the three logical partitions.
    CreateSparseFile(disk.Path(), 131072);
    // A 0xEE entry in the last slot is an ordinary partition, not a GPT.
    Sfdisk(disk.Path(),
           "label: dos\n"
           "start=2048, size=10240, type=83, bootable\n"
           "start=12288, size=10240, type=7\n"
           "start=22528, size=40960, type=5\n"
           "start=24576, size=8192, type=83\n"
           "start=34816, size=8192, type=c\n"
           "start=45056, size=8192, type=fb\n"
           "start=65536, size=8192, type=ee\n");
    disk.Open();
    std::vector<Partition> partitions;
    ASSERT_EQ(DISK_OK, ReadPartitions(disk.Handle(), &partitions));
    std::vector<Partition> expected = SfdiskPartitions(disk.Path(), false);
    // Six entries: two primaries, three logicals and the 0xEE entry; the type-5 container is not
    // counted.
    ASSERT_EQ(6u, expected.size());
    EXPECT_EQ(expected, partitions);

    // In the order found: the primaries, then the chain, then the last primary.
    u32 count = 0;
    PARTITION_ENTRY entries[256];
    // Entries come in discovery order: slots 0 and 1, then the chain's logicals at indexes 2 to 4,
    // then the fourth slot at index 5.
    ASSERT_EQ(DISK_OK, MbrReadPartitions(disk.Handle(), 0, 256, &count, entries));
    ASSERT_EQ(6u, count);
    // 0x80 is the status byte of the entry marked bootable in the script.
    EXPECT_EQ(0x80, entries[0].status);
    EXPECT_EQ(0x07, entries[1].type);
    EXPECT_EQ(24576u, entries[2].firstSector);
    EXPECT_EQ(45056u, entries[4].firstSector);
    EXPECT_EQ(0xEE, entries[5].type);

    // A maximum keeps the first found only.
    ASSERT_EQ(DISK_OK, MbrReadPartitions(disk.Handle(), 0, 1, &count, entries));
    ASSERT_EQ(1u, count);
    EXPECT_EQ(2048u, entries[0].firstSector);
    // A maximum of 4 stops after the two primaries and the first two logicals, without an error.
    ASSERT_EQ(DISK_OK, MbrReadPartitions(disk.Handle(), 0, 4, &count, entries));
    EXPECT_EQ(4u, count);
    // A maximum of 0 is not an error: the call succeeds and reports no entries.
    ASSERT_EQ(DISK_OK, MbrReadPartitions(disk.Handle(), 0, 0, &count, entries));
    EXPECT_EQ(0u, count);
}

TEST(PartitionTable, GptBehindProtectiveMbrMatchesSfdisk)
{
    TempDir dir;
    RawDisk disk(dir, "gpt.img");
    CreateSparseFile(disk.Path(), 65536);
    // Ends given to sgdisk are inclusive, so 2048:4095 is 2048 sectors; +5M sets the third
    // partition's size rather than its end.
    RunTool("sgdisk -n 1:2048:4095 -t 1:8300 -n 2:4096:20479 -t 2:0700 -n 3:30000:+5M "
            "-t 3:ef00 " + ShellQuote(disk.Path()));
    disk.Open();
    std::vector<Partition> partitions;
    ASSERT_EQ(DISK_OK, ReadPartitions(disk.Handle(), &partitions));
    std::vector<Partition> expected = SfdiskPartitions(disk.Path(), true);
    ASSERT_EQ(3u, expected.size());
    EXPECT_EQ(expected, partitions);
    // The count is last - first + 1 = 4095 - 2048 + 1 = 2048, and the type reads as 0 because GPT
    // types are not kept.
    EXPECT_EQ((Partition{2048, 2048, 0}), partitions[0]);
}

TEST(PartitionTable, GptTableWrittenBySfdisk)
{
    TempDir dir;
    RawDisk disk(dir, "gpt.img");
    CreateSparseFile(disk.Path(), 40960);
    Sfdisk(disk.Path(),
           "label: gpt\n"
           "start=2048, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
           "start=8192, size=8192\n");
    disk.Open();
    std::vector<Partition> partitions;
    ASSERT_EQ(DISK_OK, ReadPartitions(disk.Handle(), &partitions));
    EXPECT_EQ(SfdiskPartitions(disk.Path(), true), partitions);
    EXPECT_EQ(2u, partitions.size());
}

TEST(PartitionTable, ProtectiveEntryElsewhereIsAnOrdinaryPartition)
{
    TempDir dir;
    RawDisk disk(dir, "ee.img");
    CreateSparseFile(disk.Path(), 20480);
    // The HandGpt layout puts its 0xEE entry at sector 1; this one starts at 2048 and comes back
    // as an ordinary MBR partition of type 0xEE.
    Sfdisk(disk.Path(), "label: dos\nstart=2048, size=4096, type=ee\n");
    disk.Open();
    std::vector<Partition> partitions;
    ASSERT_EQ(DISK_OK, ReadPartitions(disk.Handle(), &partitions));
    EXPECT_EQ((std::vector<Partition>{{2048, 4096, 0xEE}}), partitions);
}

TEST(PartitionTable, LvmTypedPartitionsGoToTheLvmReader)
{
    // Without a physical volume inside, the LVM reader refuses the partition.
    TempDir dir;
    RawDisk mbr(dir, "mbr.img");
    CreateSparseFile(mbr.Path(), 20480);
    Sfdisk(mbr.Path(), "label: dos\nstart=2048, size=4096, type=8e\n");
    mbr.Open();
    std::vector<Partition> partitions;
    // The failure covers the whole read; no partial list comes back with an OK code.
    EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPartitions(mbr.Handle(), &partitions));

    RawDisk gpt(dir, "gpt.img");
    CreateSparseFile(gpt.Path(), 20480);
    // 8e00 is the GPT counterpart of MBR type 0x8e, and it is refused the same way.
    RunTool("sgdisk -n 1:2048:4095 -t 1:8e00 " + ShellQuote(gpt.Path()));
    gpt.Open();
    EXPECT_EQ(DISK_ERR_STRUCTURE, ReadPartitions(gpt.Handle(), &partitions));
}

// ---- Tables written by hand ----

class HandDisk {
public:
    // The image is kept in memory, zero-filled, and written to a file only by Read, so a test can
    // change sectors between reads.
    explicit HandDisk(u32 sectors) : bytes_(static_cast<size_t>(sectors) * kSector, 0) {}
    // Callers keep sector below the count given to the constructor; the pointer is into one
    // contiguous buffer.
    u8* Sector(u32 sector) { return bytes_.data() + static_cast<size_t>(sector) * kSector; }
    void Sign(u32 sector)
    {
        // Bytes 510 and 511 of a sector hold the 0x55 0xAA boot signature that MBR and EBR records
        // carry.
        Sector(sector)[510] = 0x55;
        Sector(sector)[511] = 0xAA;
    }
    // A signed MBR/EBR entry.
    void Entry(u32 sector, u32 index, u8 type, u32 first, u32 count, u8 status = 0)
    {
        // Four 16-byte entries start at byte 446: status at 0, type at 4, first sector at 8 and
        // count at 12, both little-endian; the CHS bytes stay zero.
        u8* entry = Sector(sector) + 446 + index * 16;
        entry[0] = status;
        entry[4] = type;
        StoreLe32(entry + 8, first);
        StoreLe32(entry + 12, count);
        // Writing any entry also signs the sector, so a record is valid as soon as it has one
        // entry.
        Sign(sector);
    }
    // Each call rewrites hand.img from the current bytes and opens a new handle, closed before
    // returning, so repeated reads see every change.
    int Read(std::vector<Partition>* partitions, u32 maximum = 256)
    {
        WriteFileBytes(dir_.File("hand.img"), bytes_);
        DISK_HANDLE handle;
        EXPECT_EQ(DISK_OK, KtrRawDiskOpen(dir_.File("hand.img"), &handle));
        int result = ReadPartitions(&handle, partitions, maximum);
        ImageClose(&handle);
        return result;
    }

private:
    TempDir dir_;
    std::vector<unsigned char> bytes_;
};

TEST(PartitionTable, DiskWithoutTableIsOneWholeDiskEntry)
{
    std::vector<Partition> partitions;
    HandDisk blank(100);
    ASSERT_EQ(DISK_OK, blank.Read(&partitions));
    // Without a signature the reader returns one entry from sector 0 over all 100 sectors, with
    // type 0.
    EXPECT_EQ((std::vector<Partition>{{0, 100, 0}}), partitions);

    // A boot sector with the signature but code where the entries would be (status bytes
    // other than 0x00 and 0x80) is a file system on the whole disk.
    HandDisk bootSector(100);
    bootSector.Entry(0, 0, 0x07, 63, 10, 0x00);
    // Entry 1 gets status 0x4E, which is neither 0x00 nor 0x80; that is enough for the sector to
    // be taken as a boot sector rather than a table, even though entry 0 is well formed.
    bootSector.Sector(0)[446 + 16] = 0x4E;
    bootSector.Sector(0)[446 + 16 + 4] = 0x07;
    ASSERT_EQ(DISK_OK, bootSector.Read(&partitions));
    EXPECT_EQ((std::vector<Partition>{{0, 100, 0}}), partitions);

    // Signature without entries: nothing.
    HandDisk empty(100);
    empty.Sign(0);
    ASSERT_EQ(DISK_OK, empty.Read(&partitions));
    // A signature alone yields an empty list, not the whole-disk entry.
    EXPECT_TRUE(partitions.empty());
}

TEST(PartitionTable, ExtendedChainLinksAreRelativeToTheExtendedPartition)
{
    HandDisk disk(400);
    // Logical starts are relative to their own record, while links are relative to the extended
    // start at 100; the 0x0F link of 150 therefore leads to 100 + 150 = 250, not to 150 + 150 =
    // 300.
    disk.Entry(0, 0, 0x05, 100, 300);
    disk.Entry(100, 0, 0x83, 10, 20);    // at 110
    disk.Entry(100, 1, 0x05, 50, 100);   // next record at 150
    disk.Entry(150, 0, 0x0B, 5, 30);     // at 155
    disk.Entry(150, 1, 0x0F, 150, 50);   // next record at 250
    disk.Entry(250, 0, 0x07, 1, 40);     // at 251
    std::vector<Partition> partitions;
    ASSERT_EQ(DISK_OK, disk.Read(&partitions));
    EXPECT_EQ((std::vector<Partition>{{110, 20, 0x83}, {155, 30, 0x0B}, {251, 40, 0x07}}),
              partitions);
}

TEST(PartitionTable, HostileExtendedChainsEndWithAnError)
{
    std::vector<Partition> partitions;
    {
        SCOPED_TRACE("self-link");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100, 200);
        disk.Entry(100, 0, 0x83, 10, 5);
        // A link of 0 points back to the extended start, which is sector 100, the record itself.
        disk.Entry(100, 1, 0x05, 0, 100);
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("loop of two records");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100, 200);
        // Record 100 links to 100 + 50 = 150, and record 150 links back to 100 + 0 = 100.
        disk.Entry(100, 0, 0x05, 50, 10);
        disk.Entry(150, 0, 0x05, 0, 10);
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("chain longer than the cap");
        const u32 records = MBR_MAX_EXTENDED_RECORDS + 10;
        HandDisk disk(records + 20);
        disk.Entry(0, 0, 0x05, 10, records + 5);
        for (u32 i = 0; i < records; ++i) {
            // Record 10 + i links to 10 + (i + 1), the next sector, so the chain holds records +
            // 10 records, all links and no logicals, more than MBR_MAX_EXTENDED_RECORDS.
            disk.Entry(10 + i, 0, 0x05, i + 1, 1);
        }
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("long chain of logical partitions stops at the maximum");
        HandDisk disk(700);
        disk.Entry(0, 0, 0x05, 10, 650);
        for (u32 i = 0; i < 600; ++i) {
            // Each of the 600 records holds a one-sector logical at its own sector and a link to
            // the next sector.
            disk.Entry(10 + i, 0, 0x83, 0, 1);
            disk.Entry(10 + i, 1, 0x05, i + 1, 1);
        }
        ASSERT_EQ(DISK_OK, disk.Read(&partitions));
        // The read returns DISK_OK with exactly the default maximum of 256 entries, though records
        // continue after that.
        EXPECT_EQ(256u, partitions.size());
    }
    {
        SCOPED_TRACE("record without signature");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100, 200);
        // Sector 100 is all zeros, so the record the container points to has no signature.
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("record beyond the disk");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100000, 200);
        // A record outside the disk gives DISK_ERR_ARGUMENT, not the DISK_ERR_FORMAT that the
        // other broken chains give.
        EXPECT_EQ(DISK_ERR_ARGUMENT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("logical start beyond 32 bits");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100, 200);
        // 100 + 0xFFFFFFF0 does not fit in 32 bits, so the logical start cannot be represented.
        disk.Entry(100, 0, 0x83, 0xFFFFFFF0u, 10);
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
    {
        SCOPED_TRACE("link beyond 32 bits");
        HandDisk disk(300);
        disk.Entry(0, 0, 0x05, 100, 200);
        // The link 100 + 0xFFFFFFF0 overflows 32 bits in the same way.
        disk.Entry(100, 0, 0x05, 0xFFFFFFF0u, 10);
        EXPECT_EQ(DISK_ERR_FORMAT, disk.Read(&partitions));
    }
}

// A protective MBR, a GPT header at sector 1 and entries from sector 2.
class HandGpt : public HandDisk {
public:
    explicit HandGpt(u32 sectors) : HandDisk(sectors)
    {
        // A protective 0xEE entry from sector 1 to the end, then header fields at the offsets the
        // cases below spoil: revision at 8, header size 92 at 12, own LBA 1 at 24, entries at LBA
        // 2 from 72, 128 entries at 80, each 128 bytes at 84.
        Entry(0, 0, 0xEE, 1, sectors - 1);
        u8* header = Sector(1);
        memcpy(header, "EFI PART", 8);
        StoreLe32(header + 8, 0x00010000);
        StoreLe32(header + 12, 92);
        StoreLe64(header + 24, 1);
        StoreLe64(header + 72, 2);
        StoreLe32(header + 80, 128);
        // 128 entries of 128 bytes fill sectors 2 to 33, well inside a 5000-sector disk.
        StoreLe32(header + 84, 128);
    }
    u8* Header() { return Sector(1); }
    void GptEntry(u32 index, u64 first, u64 last, u8 typeByte = 0xAF)
    {
        // The type GUID is filled with typeByte, and the first and last LBAs, both inclusive, go
        // at 32 and 40; index 4 and up runs on into sector 3 of the same buffer.
        u8* entry = Sector(2) + index * 128;
        memset(entry, typeByte, 16);
        StoreLe64(entry + 32, first);
        StoreLe64(entry + 40, last);
    }
};

TEST(PartitionTable, GptEntriesAndHeaderChecks)
{
    std::vector<Partition> partitions;
    {
        HandGpt disk(5000);
        disk.GptEntry(0, 2048, 4095);
        // Entry 3, covering 100 to 100, is one sector and sorts ahead of entry 0.
        disk.GptEntry(3, 100, 100);
        ASSERT_EQ(DISK_OK, disk.Read(&partitions));
        EXPECT_EQ((std::vector<Partition>{{100, 1, 0}, {2048, 2048, 0}}), partitions);
        // With a maximum of 1 the kept entry is 2048, the first in table order, not the lowest
        // start at 100.
        ASSERT_EQ(DISK_OK, disk.Read(&partitions, 1));
        EXPECT_EQ((std::vector<Partition>{{2048, 2048, 0}}), partitions);
    }
    struct Case {
        const char* name;
        void (*spoil)(HandGpt*);
        int result;
    } cases[] = {
        {"1,025 entries", [](HandGpt* d) { StoreLe32(d->Header() + 80, 1025); }, DISK_ERR_FORMAT},
        {"entries of 256 bytes", [](HandGpt* d) { StoreLe32(d->Header() + 84, 256); },
         DISK_ERR_FORMAT},
        {"signature", [](HandGpt* d) { d->Header()[0] = 'X'; }, DISK_ERR_FORMAT},
        {"revision", [](HandGpt* d) { StoreLe32(d->Header() + 8, 0x00020000); }, DISK_ERR_FORMAT},
        {"header size", [](HandGpt* d) { StoreLe32(d->Header() + 12, 96); }, DISK_ERR_FORMAT},
        {"my LBA", [](HandGpt* d) { StoreLe64(d->Header() + 24, 2); }, DISK_ERR_FORMAT},
        {"entry LBA beyond 32 bits",
         [](HandGpt* d) { StoreLe64(d->Header() + 72, 1ull << 32); }, DISK_ERR_FORMAT},
        {"entry LBA beyond the disk", [](HandGpt* d) { StoreLe64(d->Header() + 72, 100000); },
         DISK_ERR_ARGUMENT},
        {"last below first", [](HandGpt* d) { d->GptEntry(1, 3000, 2999); }, DISK_ERR_FORMAT},
        {"last beyond 32 bits", [](HandGpt* d) { d->GptEntry(1, 3000, 1ull << 32); },
         DISK_ERR_FORMAT},
        {"first beyond 32 bits",
         [](HandGpt* d) { d->GptEntry(1, (1ull << 32) + 1, (1ull << 32) + 9); }, DISK_ERR_FORMAT},
        {"count beyond 32 bits", [](HandGpt* d) { d->GptEntry(1, 0, 0xFFFFFFFFull); },
         DISK_ERR_FORMAT},
        {"huge LBAs", [](HandGpt* d) { d->GptEntry(1, ~0ull - 5, ~0ull); }, DISK_ERR_FORMAT},
    };
    // Every case starts from a fresh disk with a valid entry 0, so the one spoiled field alone
    // decides the result.
    for (const Case& c : cases) {
        HandGpt disk(5000);
        disk.GptEntry(0, 2048, 4095);
        c.spoil(&disk);
        EXPECT_EQ(c.result, disk.Read(&partitions)) << c.name;
    }
}

TEST(PartitionTable, SortOrdersByFirstSector)
{
    PARTITION_ENTRY entries[5] = {};
    // The starts include a duplicate 7 and the extremes 0 and 0xFFFFFFFF; sectorCount records each
    // entry's original index, though only firstSector is checked.
    const u32 firsts[5] = {500, 7, 0xFFFFFFFFu, 7, 0};
    for (u32 i = 0; i < 5; ++i) {
        entries[i].firstSector = firsts[i];
        entries[i].sectorCount = i;
    }
    PartitionEntriesSort(entries, 5);
    const u32 sorted[5] = {0, 7, 7, 500, 0xFFFFFFFFu};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(sorted[i], entries[i].firstSector);
    }
}

}  // namespace
