// Corrupted and hostile extent files: every case ends in an error code, never a crash or an
// access outside the buffers (run under the sanitizers).
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/byte_order.h"
#include "disklib/vmdk/grain_table.h"
#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/sparse_extent.h"
#include "disklib/vmdk/sparse_fill.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/sparse_header_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const uint32_t SECTORS = 2 * 65536;

// Normal layout of the base file: descriptor 1..20, redundant directory 21 with tables 22 and
// 26, directory 30 with tables 31 and 35, first grain 128 (holding 0x11 bytes), end 256.
void MakeBase(const std::string& path, bool stream)
{
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {SECTORS, 0, 0, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    std::string descriptor = MinimalSparseDescriptor(SECTORS, "d.vmdk", "monolithicSparse", 20);
    ASSERT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero, NULL, NULL, 20, descriptor.data(), 4, 0,
                                     SECTORS, false, false, stream, NULL, NULL, SECTORS),
              DISK_OK);
    ImageClose(&zero);
    if (stream)
        return;
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    Bytes grain(65536, 0x11);
    ASSERT_EQ(VmdkSparseWrite(&extent, 0, (uint32_t)grain.size(), grain.data()), DISK_OK);
    VmdkSparseExtentClose(&extent);
    ASSERT_EQ(ReadFileBytes(path).size(), 256u * 512);
}

void Put32(Bytes* b, size_t at, uint32_t v) { StoreLe32(b->data() + at, v); }
void Put64(Bytes* b, size_t at, uint64_t v) { StoreLe64(b->data() + at, v); }

struct HOSTILE_CASE {
    const char* name;
    bool stream;
    std::function<void(Bytes*)> mutate;
    int openResult;
    bool separateDescriptor;
};

int ReadAll(VMDK_SPARSE_EXTENT* extent)
{
    Bytes buffer(1 << 20);
    for (uint64_t at = 0; at < (uint64_t)SECTORS * 512; at += buffer.size()) {
        int result = VmdkSparseRead(extent, at, (uint32_t)buffer.size(), buffer.data());
        if (result != DISK_OK)
            return result;
    }
    return DISK_OK;
}

// Whatever a write does to a file that opened for writing, the file opens for writing again
// and reads what was written: into an allocated grain, new grains of the first table and one
// of the second.
void ExpectWritesKeepItOpenable(const std::string& path, bool separateDescriptor,
                                const char* name)
{
    const uint64_t places[] = {512, 3 * 65536 + 1024, 4 * 65536, 65536ull * 512 + 7 * 65536};
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, separateDescriptor, NULL, NULL,
                                   0, SECTORS),
              DISK_OK)
        << name;
    Bytes data(512, 0x5A);
    for (uint64_t at : places)
        EXPECT_EQ(VmdkSparseWrite(&extent, at, 512, data.data()), DISK_OK) << name << " at " << at;
    VmdkSparseExtentClose(&extent);
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, separateDescriptor, NULL, NULL,
                                   0, SECTORS),
              DISK_OK)
        << name;
    for (uint64_t at : places) {
        Bytes back(512);
        EXPECT_EQ(VmdkSparseRead(&extent, at, 512, back.data()), DISK_OK) << name;
        EXPECT_EQ(back, data) << name << " at " << at;
    }
    VmdkSparseExtentClose(&extent);
}

TEST(SparseHostile, TableOfCorruptedFiles)
{
    const size_t T0 = 31 * 512, R0 = 22 * 512;  // first entries of table 0 and its copy
    const HOSTILE_CASE cases[] = {
        {"truncated header", false, [](Bytes* b) { b->resize(40); }, DISK_ERR_READ, false},
        {"bad magic", false, [](Bytes* b) { (*b)[0] = 'X'; }, DISK_ERR_FORMAT, false},
        {"grain size 0", false, [](Bytes* b) { Put64(b, 20, 0); }, DISK_ERR_FORMAT, false},
        {"grain size 3", false, [](Bytes* b) { Put64(b, 20, 3); }, DISK_ERR_FORMAT, false},
        {"grain size 2^17", false, [](Bytes* b) { Put64(b, 20, 131072); }, DISK_ERR_FORMAT, false},
        {"1024 entries per table", false, [](Bytes* b) { Put32(b, 44, 1024); }, DISK_ERR_FORMAT, false},
        {"unclean shutdown", false, [](Bytes* b) { (*b)[72] = 1; }, DISK_ERR_FORMAT, false},
        {"capacity below extent", false, [](Bytes* b) { Put64(b, 12, 1000); }, DISK_ERR_FORMAT, false},
        {"capacity beyond u32", false, [](Bytes* b) { Put64(b, 12, 1ull << 32); }, DISK_ERR_FORMAT, false},
        {"huge directory offset", false, [](Bytes* b) { Put64(b, 56, 1ull << 60); }, DISK_ERR_FORMAT, false},
        {"directory offset 0", false, [](Bytes* b) { Put64(b, 56, 0); }, DISK_ERR_FORMAT, false},
        {"directory over descriptor", false, [](Bytes* b) { Put64(b, 56, 5); }, DISK_ERR_FORMAT, false},
        {"redundant directory past grains", false, [](Bytes* b) { Put64(b, 48, 1000); }, DISK_ERR_FORMAT, false},
        {"overhead 0", false, [](Bytes* b) { Put64(b, 64, 0); }, DISK_ERR_FORMAT, false},
        {"overhead past end", false, [](Bytes* b) { Put64(b, 64, 100000); }, DISK_ERR_FORMAT, false},
        {"table over the header", false,
         [](Bytes* b) { Put32(b, 30 * 512, 0); Put32(b, 21 * 512, 0); }, DISK_ERR_READ, false},
        {"table inside descriptor", false,
         [](Bytes* b) { Put32(b, 30 * 512, 2); Put32(b, 21 * 512, 2); }, DISK_ERR_FORMAT, false},
        {"table past end", false,
         [](Bytes* b) { Put32(b, 30 * 512, 100000); }, DISK_ERR_FORMAT, false},
        {"grain past end", false,
         [=](Bytes* b) { Put32(b, T0, 1024); Put32(b, R0, 1024); }, DISK_ERR_FORMAT, false},
        {"grain into metadata", false,
         [=](Bytes* b) { Put32(b, T0, 21); Put32(b, R0, 21); }, DISK_ERR_FORMAT, false},
        {"table over its directory", false, [](Bytes* b) { Put32(b, 30 * 512, 30); }, DISK_ERR_FORMAT, false},
        {"table over the redundant directory", false,
         [](Bytes* b) { Put32(b, 30 * 512, 21); }, DISK_ERR_FORMAT, false},
        {"tables sharing sectors", false, [](Bytes* b) { Put32(b, 30 * 512 + 4, 33); }, DISK_ERR_FORMAT, false},
        {"redundant table is the primary one", false,
         [](Bytes* b) { Put32(b, 21 * 512, 31); }, DISK_ERR_FORMAT, false},
        {"tables in free metadata sectors", false,
         [](Bytes* b) { Put32(b, 30 * 512 + 4, 60); Put32(b, 21 * 512 + 4, 100); }, DISK_OK, false},
        {"grain off its boundary", false,
         [=](Bytes* b) { Put32(b, T0, 130); Put32(b, R0, 130); }, DISK_ERR_FORMAT, false},
        {"grain past the end in the primary, a hole in the copy", false,
         [=](Bytes* b) { Put32(b, T0 + 4 * 5, 256); }, DISK_ERR_FORMAT, false},
        {"primary lost, copy kept", false, [=](Bytes* b) { Put32(b, T0, 0); }, DISK_OK, false},
        {"copy invalid, primary kept", false, [=](Bytes* b) { Put32(b, R0, 5); }, DISK_OK, false},
        {"two different grains", false,
         [=](Bytes* b) {
             b->resize(b->size() + 65536, 0x22);
             Put32(b, T0 + 4, 256);
             Put32(b, R0, 256);
         },
         DISK_ERR_FORMAT, false},
        {"one sector beyond the last grain", false, [](Bytes* b) { b->resize(b->size() + 512); }, DISK_OK, false},
        {"last grain cut short", false, [](Bytes* b) { b->resize(b->size() - 512); }, DISK_ERR_FORMAT, false},
        {"no embedded descriptor", false, [](Bytes* b) { Put64(b, 28, 0); Put64(b, 36, 0); }, DISK_ERR_FORMAT, false},
        {"split extent with descriptor field", false, [](Bytes*) {}, DISK_OK, true},
        {"stream: odd size", true, [](Bytes* b) { b->push_back(0); }, DISK_ERR_FORMAT, false},
        {"stream: no end marker", true, [](Bytes* b) { (*b)[b->size() - 512] = 1; }, DISK_ERR_FORMAT, false},
        {"stream: bad footer marker", true, [](Bytes* b) { (*b)[b->size() - 1536 + 12] = 2; }, DISK_ERR_FORMAT, false},
        {"stream: truncated", true, [](Bytes* b) { b->resize(1024); }, DISK_ERR_FORMAT, false},
        {"stream: directory marker wrong", true,
         [](Bytes* b) { (*b)[b->size() - 2048 - 512 + 12] = 7; }, DISK_ERR_FORMAT, false},
    };
    TempDir dir;
    MakeBase(dir.File("normal.vmdk"), false);
    MakeBase(dir.File("stream.vmdk"), true);
    const Bytes normal = ReadFileBytes(dir.File("normal.vmdk"));
    const Bytes stream = ReadFileBytes(dir.File("stream.vmdk"));
    for (const HOSTILE_CASE& c : cases) {
        Bytes bytes = c.stream ? stream : normal;
        c.mutate(&bytes);
        std::string path = dir.File("case.vmdk");
        WriteFileBytes(path, bytes);
        VMDK_SPARSE_EXTENT extent;
        int result = VmdkSparseExtentOpen(&extent, path.c_str(), false, c.separateDescriptor,
                                          NULL, NULL, 0, SECTORS);
        EXPECT_EQ(result, c.openResult) << c.name;
        if (result != DISK_OK) {
            EXPECT_EQ(extent.file, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(ReadAll(&extent), DISK_OK) << c.name;
        Bytes first(512);
        ASSERT_EQ(VmdkSparseRead(&extent, 0, 512, first.data()), DISK_OK);
        EXPECT_EQ(first[0], c.stream ? 0 : 0x11) << c.name;
        VmdkSparseExtentClose(&extent);
        if (!c.stream)
            ExpectWritesKeepItOpenable(path, c.separateDescriptor, c.name);
    }
}

// A grain written without its table entry (the write was cut short) stays behind the last
// grain: the extent still opens, its next grain overwrites the stray bytes, and qemu-img
// reads the result as the writes made it.
TEST(SparseHostile, StrayGrainAfterTheLastOneIsOverwritten)
{
    TempDir dir;
    std::string path = dir.File("stray.vmdk");
    MakeBase(path, false);
    Bytes bytes = ReadFileBytes(path);
    bytes.resize(bytes.size() + 65536 + 512, 0x77);
    WriteFileBytes(path, bytes);

    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    Bytes grain(65536, 0x33);
    ASSERT_EQ(VmdkSparseWrite(&extent, 5 * 65536, (uint32_t)grain.size(), grain.data()), DISK_OK);
    VmdkSparseExtentClose(&extent);

    Bytes expected((size_t)SECTORS * 512, 0);
    std::fill(expected.begin(), expected.begin() + 65536, 0x11);
    std::fill(expected.begin() + 5 * 65536, expected.begin() + 6 * 65536, 0x33);
    WriteFileBytes(dir.File("expected.raw"), expected);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(path, dir.File("expected.raw"), &output)) << output;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), true, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    Bytes back(65536);
    ASSERT_EQ(VmdkSparseRead(&extent, 5 * 65536, (uint32_t)back.size(), back.data()), DISK_OK);
    EXPECT_EQ(back, grain);
    VmdkSparseExtentClose(&extent);
}

// Compressed grains of a qemu stream-optimized file with a damaged marker or data: the open
// succeeds (tables are sound), the read of that grain fails with a code.
TEST(SparseHostile, DamagedCompressedGrains)
{
    TempDir dir;
    const uint32_t sectors = 65536;
    WritePatternRaw(dir.File("raw.img"), sectors, 1);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("s.vmdk"), "streamOptimized");
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("s.vmdk").c_str(), true, false, NULL, NULL,
                                   0, sectors),
              DISK_OK);
    ASSERT_EQ(VmdkSparseLoadGrainTable(&extent, 0), DISK_OK);
    uint32_t grain = 0;
    while (extent.table[grain] == 0)
        grain++;
    uint64_t at = (uint64_t)extent.table[grain] * 512;
    VmdkSparseExtentClose(&extent);
    const Bytes original = ReadFileBytes(dir.File("s.vmdk"));
    struct {
        const char* name;
        std::function<void(Bytes*)> mutate;
        int readResult;
    } cases[] = {
        {"wrong lba", [=](Bytes* b) { Put64(b, at, 128 * (grain + 1)); }, DISK_ERR_FORMAT},
        {"huge size", [=](Bytes* b) { Put32(b, at + 8, 0xFFFFFFFFu); }, DISK_ERR_FORMAT},
        {"garbage data", [=](Bytes* b) { std::fill(b->begin() + at + 12, b->begin() + at + 40, 0xFF); },
         DISK_ERR_READ},
    };
    for (const auto& c : cases) {
        Bytes bytes = original;
        c.mutate(&bytes);
        WriteFileBytes(dir.File("c.vmdk"), bytes);
        ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("c.vmdk").c_str(), true, false, NULL,
                                       NULL, 0, sectors),
                  DISK_OK)
            << c.name;
        Bytes out(65536);
        EXPECT_EQ(VmdkSparseRead(&extent, (uint64_t)grain * 65536, 65536, out.data()),
                  c.readResult)
            << c.name;
        // A failed inflation leaves no stale grain behind for the next read.
        EXPECT_EQ(extent.cachedGrain, -1) << c.name;
        VmdkSparseExtentClose(&extent);
    }
}

// In the stream layout the tables and the directory follow the grains. A compressed grain
// whose entry names a table or the directory would read metadata as grain data: refused.
TEST(SparseHostile, StreamGrainOverMetadataIsRefused)
{
    TempDir dir;
    const uint32_t sectors = 65536;
    WritePatternRaw(dir.File("raw.img"), sectors, 1);
    ASSERT_EQ(CreateVmdkFromRaw(dir.File("raw.img"), dir.File("s.vmdk"),
                                VmdkLayoutNamed("streamOptimized")),
              DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("s.vmdk").c_str(), true, false, NULL, NULL,
                                   0, sectors),
              DISK_OK);
    ASSERT_TRUE(extent.streamLayout);
    const uint32_t table = extent.directory[0];
    const uint32_t directory = (uint32_t)extent.header.gdOffset;
    VmdkSparseExtentClose(&extent);
    const Bytes original = ReadFileBytes(dir.File("s.vmdk"));
    for (uint32_t target : {table, table + 3, directory}) {
        Bytes bytes = original;
        Put32(&bytes, (size_t)table * 512 + 4 * 5, target);
        WriteFileBytes(dir.File("c.vmdk"), bytes);
        EXPECT_EQ(VmdkSparseExtentOpen(&extent, dir.File("c.vmdk").c_str(), true, false, NULL,
                                       NULL, 0, sectors),
                  DISK_ERR_FORMAT)
            << target;
        VmdkSparseExtentClose(&extent);
    }
}

} // namespace

namespace {

// The smallest file whose grain table is its own directory: 64 KiB, one grain of 128 sectors,
// redundant directory at 2 (its table at 3), directory at 7 whose entry 0 is 7. A write would
// store the new grain's entry over the directory and the file would never open again, so it
// is refused at once. tests/fuzz/seeds/vmdk_open/table_over_directory.vmdk holds the same bytes.
Bytes TableOverDirectoryFile()
{
    Bytes bytes(128 * 512, 0);
    VMDK_SPARSE_HEADER header = TestSparseHeader(128, 1, 2, 7, 128);
    VmdkSparseHeaderEncode(&header, bytes.data());
    std::string descriptor = MinimalSparseDescriptor(128, "min.vmdk", "monolithicSparse", 1);
    std::copy(descriptor.begin(), descriptor.end(), bytes.begin() + 512);
    Put32(&bytes, 2 * 512, 3);
    Put32(&bytes, 7 * 512, 7);
    return bytes;
}

TEST(SparseHostile, TableOverItsOwnDirectoryIsRefused)
{
    TempDir dir;
    std::string path = dir.File("min.vmdk");
    const Bytes bytes = TableOverDirectoryFile();
    WriteFileBytes(path, bytes);
    for (bool readOnly : {true, false}) {
        VMDK_DISK disk;
        VmdkDiskInit(&disk);
        EXPECT_EQ(VmdkOpenFile(&disk, path.c_str(), readOnly, VMDK_PARENT_REQUIRED),
                  DISK_ERR_FORMAT)
            << readOnly;
        VmdkClose(&disk);
    }
    EXPECT_EQ(ReadFileBytes(path), bytes);
    // The same layout with the table moved to a free sector opens, takes a write and opens
    // again: only the overlap is refused.
    Bytes sound = bytes;
    Put32(&sound, 7 * 512, 8);
    WriteFileBytes(path, sound);
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    ASSERT_EQ(VmdkOpenFile(&disk, path.c_str(), false, VMDK_PARENT_REQUIRED), DISK_OK);
    Bytes data(512, 0x5A);
    EXPECT_EQ(VmdkWrite(&disk, 0, 512, data.data()), DISK_OK);
    VmdkClose(&disk);
    ASSERT_EQ(VmdkOpenFile(&disk, path.c_str(), true, VMDK_PARENT_REQUIRED), DISK_OK);
    Bytes back(512);
    EXPECT_EQ(VmdkRead(&disk, 0, 512, back.data()), DISK_OK);
    EXPECT_EQ(back, data);
    VmdkClose(&disk);
}

// Directory entries that all name the same few sectors would make the open read the file
// over and over: more tables than their region holds are refused.
TEST(SparseHostile, MoreTablesThanTheirRegionHolds)
{
    VMDK_SPARSE_EXTENT extent;
    VmdkSparseExtentInit(&extent);
    extent.header.overHead = 9;  // region 1..8: room for two tables
    u32 directory[3] = {1, 5, 0};
    extent.tableCount = 3;
    EXPECT_EQ(VmdkSparseCheckDirectory(&extent, directory, 100), DISK_OK);
    directory[2] = 1;
    EXPECT_EQ(VmdkSparseCheckDirectory(&extent, directory, 100), DISK_ERR_FORMAT);
    directory[2] = 0;
    directory[1] = 6;  // runs into the grains
    EXPECT_EQ(VmdkSparseCheckDirectory(&extent, directory, 100), DISK_ERR_FORMAT);
    extent.streamLayout = 1;  // then tables live between the grains, inside the file
    u32 stream[3] = {9, 96, 0};
    EXPECT_EQ(VmdkSparseCheckDirectory(&extent, stream, 100), DISK_OK);
    stream[1] = 97;
    EXPECT_EQ(VmdkSparseCheckDirectory(&extent, stream, 100), DISK_ERR_FORMAT);
}

// A span without a grain table (directory entry 0, no redundant directory): fills and
// commits pass over it and never take "its table" at sector 0.
TEST(SparseHostile, FillAndCommitPassSpansWithoutTable)
{
    TempDir dir;
    std::string path = dir.File("n.vmdk");
    MakeBase(path, false);
    Bytes bytes = ReadFileBytes(path);
    Put64(&bytes, 48, 0);        // no redundant directory
    Put32(&bytes, 30 * 512, 0);  // span 0 has no table (its grain becomes unreachable)
    WriteFileBytes(path, bytes);
    const Bytes header(bytes.begin(), bytes.begin() + 512);
    VMDK_SPARSE_EXTENT extent;
    // The grain at 128 is now referenced by nothing: stray bytes that new grains overwrite.
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    EXPECT_EQ(extent.nextFreeSector, 128u);
    VmdkSparseExtentClose(&extent);
    Put32(&bytes, 35 * 512, 128);  // table 1 takes the grain instead
    WriteFileBytes(path, bytes);
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, SECTORS),
              DISK_OK);
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {SECTORS, 0, 0, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    EXPECT_EQ(VmdkSparseFillFromImage(&extent, &zero, 0, NULL, NULL, SECTORS), DISK_OK);
    // The commit reaches the one grain of span 1 and the zero disk refuses it.
    EXPECT_EQ(VmdkSparseCommitToImage(&extent, &zero, 0, NULL, NULL, SECTORS), DISK_ERR_WRITE);
    Bytes one(512, 0x33);
    EXPECT_EQ(VmdkSparseWrite(&extent, 0, 512, one.data()), DISK_ERR_FORMAT);
    Bytes out(512);
    EXPECT_EQ(VmdkSparseRead(&extent, 0, 512, out.data()), DISK_OK);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(VmdkSparseRead(&extent, 65536ull * 512, 512, out.data()), DISK_OK);
    EXPECT_EQ(out[0], 0x11);
    VmdkSparseExtentClose(&extent);
    ImageClose(&zero);
    Bytes after = ReadFileBytes(path);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), after.begin()));
    EXPECT_EQ(after.size(), bytes.size());
}

} // namespace
