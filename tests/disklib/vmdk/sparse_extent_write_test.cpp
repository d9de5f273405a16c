// Extents created and written by the library: they open again with the same content, and
// qemu-img finds the expected raw content in them.
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "disklib/base/file.h"
#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/sparse_extent.h"
#include "disklib/vmdk/sparse_fill.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// Sectors reserved for the embedded descriptor. The value both sizes the descriptor text and is
// passed as the descriptor sector count to the create call.
const uint32_t DESCRIPTOR_SECTORS = 20;

// Opens a zero disk with the given sector count to serve as the source image, and closes it when
// the object leaves scope.
struct ZeroSource {
    DISK_HANDLE handle;
    explicit ZeroSource(uint32_t sectors)
    {
        ImageHandleInit(&handle);
        // The geometry uses 512-byte sectors, with the two middle fields left at zero.
        DISK_GEOMETRY geometry = {sectors, 0, 0, 512};
        EXPECT_EQ(ImageOpenZeroDisk(&handle, &geometry), DISK_OK);
    }
    ~ZeroSource() { ImageClose(&handle); }
};

// An empty monolithic sparse file with an embedded descriptor qemu understands.
int CreateEmpty(const std::string& path, uint32_t sectors, bool compressed, bool stream,
                i32 hwVersionIndex = 4)
{
    // The zero disk is the source image handed to the create call, so the new extent starts with
    // all-zero content.
    ZeroSource zero(sectors);
    // The extent is a new file: a table of cases reusing one name starts afresh each time.
    unlink(path.c_str());
    // The name written into the descriptor. With no slash, rfind returns npos and npos+1 wraps to
    // 0, so the whole path is kept.
    std::string name = path.substr(path.rfind('/') + 1);
    std::string descriptor = MinimalSparseDescriptor(
        sectors, name, stream ? "streamOptimized" : "monolithicSparse", DESCRIPTOR_SECTORS);
    return VmdkSparseExtentCreate(path.c_str(), &zero.handle, NULL, NULL, DESCRIPTOR_SECTORS,
                                  descriptor.data(), hwVersionIndex, 0, sectors, false,
                                  compressed, stream, NULL, NULL, sectors);
}

// Measures the file by reading it in full.
uint64_t FileSize(const std::string& path)
{
    return ReadFileBytes(path).size();
}

void WriteRaw(const std::string& path, const std::vector<unsigned char>& bytes)
{
    WriteFileBytes(path, bytes);
}

// Writes the pattern into the extent in uneven pieces and mirrors it into `image`.
void WritePattern(VMDK_SPARSE_EXTENT* extent, std::vector<unsigned char>* image, uint32_t seed)
{
    std::vector<unsigned char> data(image->size());
    PatternFill(0, (uint32_t)data.size(), seed, data.data());
    // 301 sectors is not a multiple of the 128-sector grain, so almost every piece starts and ends
    // inside a grain.
    const uint32_t piece = 512 * 301;
    for (uint64_t at = 0; at < data.size(); at += piece) {
        uint32_t length = (uint32_t)std::min<uint64_t>(piece, data.size() - at);
        // If this assertion fails it returns early, and image keeps its old content.
        ASSERT_EQ(VmdkSparseWrite(extent, at, length, data.data() + at), DISK_OK) << at;
    }
    *image = data;
}

void ExpectContent(const std::string& path, const std::vector<unsigned char>& image,
                   bool separate = false)
{
    VMDK_SPARSE_EXTENT extent;
    // The sector count comes from the image length, so image must hold a whole number of sectors.
    uint32_t sectors = (uint32_t)(image.size() / 512);
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), true, separate, NULL, NULL, 0, sectors),
              DISK_OK);
    std::vector<unsigned char> got(image.size());
    // A single read over the whole extent crosses every grain and table border.
    ASSERT_EQ(VmdkSparseRead(&extent, 0, (uint32_t)got.size(), got.data()), DISK_OK);
    EXPECT_TRUE(got == image);
    VmdkSparseExtentClose(&extent);
}

struct LAYOUT_CASE {
    bool compressed;
    bool stream;
};

class EmptyExtentTest : public ::testing::TestWithParam<LAYOUT_CASE> {};

// Every layout opens again and qemu reads zeros from it; the stream layout ends with its
// footer and end-of-stream marker.
TEST_P(EmptyExtentTest, OpensAgainAndQemuAgrees)
{
    const LAYOUT_CASE& c = GetParam();
    TempDir dir;
    // Three full tables of 65536 sectors plus one grain, so a fourth table holds a single grain.
    const uint32_t sectors = 3 * 65536 + 128;
    std::string path = dir.File("empty.vmdk");
    ASSERT_EQ(CreateEmpty(path, sectors, c.compressed, c.stream), DISK_OK);
    ExpectContent(path, std::vector<unsigned char>((size_t)sectors * 512, 0));
    // An empty file truncated upward reads as zeros, which gives qemu a raw image to compare
    // against without writing its bytes.
    WriteRaw(dir.File("zero.raw"), {});
    ASSERT_EQ(truncate(dir.File("zero.raw").c_str(), (off_t)sectors * 512), 0);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(path, dir.File("zero.raw"), &output)) << output;
    if (c.stream) {
        std::vector<unsigned char> bytes = ReadFileBytes(path);
        // The checks reach back three 512-byte sectors from the end of the file.
        ASSERT_GE(bytes.size(), 1536u);
        std::vector<unsigned char> zero16(16, 0);
        // The last sector must begin with 16 zero bytes.
        EXPECT_TRUE(std::equal(zero16.begin(), zero16.end(), bytes.end() - 512));
        EXPECT_EQ(bytes[bytes.size() - 1536], 1);       // footer marker value
        EXPECT_EQ(bytes[bytes.size() - 1536 + 12], 3);  // footer marker type
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmptyExtentTest,
                         ::testing::Values(LAYOUT_CASE{false, false}, LAYOUT_CASE{true, false},
                                           LAYOUT_CASE{false, true}, LAYOUT_CASE{true, true}));

TEST(SparseWrite, WrittenExtentOpensAgainAndQemuAgrees)
{
    TempDir dir;
    // Two full tables plus two grains, so the writes reach a third table.
    const uint32_t sectors = 2 * 65536 + 256;
    std::string path = dir.File("disk.vmdk");
    ASSERT_EQ(CreateEmpty(path, sectors, false, false), DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, sectors),
              DISK_OK);
    std::vector<unsigned char> image((size_t)sectors * 512);
    WritePattern(&extent, &image, 5);
    // Rewriting allocated grains changes them in place.
    std::vector<unsigned char> patch(70000, 0xEE);
    // Starts 1000 bytes before sector 65536, where the first table ends. The 70000 bytes run to
    // byte 33623432 and cross the grain borders at 33554432 and 33619968.
    ASSERT_EQ(VmdkSparseWrite(&extent, 65536 * 512 - 1000, (uint32_t)patch.size(), patch.data()),
              DISK_OK);
    std::copy(patch.begin(), patch.end(), image.begin() + 65536 * 512 - 1000);
    // The extent is closed before ExpectContent and qemu open the file again.
    VmdkSparseExtentClose(&extent);
    ExpectContent(path, image);
    WriteRaw(dir.File("expected.raw"), image);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(path, dir.File("expected.raw"), &output)) << output;
}

TEST(SparseWrite, ZerosIntoHolesWithoutParentLeaveTheFileAlone)
{
    TempDir dir;
    std::string path = dir.File("disk.vmdk");
    ASSERT_EQ(CreateEmpty(path, 65536, false, false), DISK_OK);
    // Size before any write, so the comparison shows whether the zero write grew the file.
    uint64_t size = FileSize(path);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, NULL, NULL, 0, 65536),
              DISK_OK);
    std::vector<unsigned char> zeros(300000, 0);
    // 300000 zero bytes from the unaligned offset 12345 end at byte 312345, so they touch grains 0
    // through 4, with no parent set.
    EXPECT_EQ(VmdkSparseWrite(&extent, 12345, (uint32_t)zeros.size(), zeros.data()), DISK_OK);
    VmdkSparseExtentClose(&extent);
    EXPECT_EQ(FileSize(path), size);
}

TEST(SparseWrite, RefusedOnCompressedStreamAndReadOnlyExtents)
{
    TempDir dir;
    // Compressed, stream and combined layouts, followed by the plain layout.
    const LAYOUT_CASE cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const LAYOUT_CASE& c : cases) {
        std::string path = dir.File("x.vmdk");
        ASSERT_EQ(CreateEmpty(path, 65536, c.compressed, c.stream), DISK_OK);
        uint64_t size = FileSize(path);
        // Only the plain layout is opened read-only. The compressed and stream extents are opened
        // writable, so their refusal comes from the layout alone.
        bool readOnly = !c.compressed && !c.stream;
        VMDK_SPARSE_EXTENT extent;
        ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), readOnly, false, NULL, NULL, 0,
                                       65536),
                  DISK_OK);
        std::vector<unsigned char> data(512, 0x11);
        EXPECT_EQ(VmdkSparseWrite(&extent, 0, 512, data.data()), DISK_ERR_ARGUMENT);
        ZeroSource zero(65536);
        // Filling from a whole image must be refused in the same way as a single write.
        EXPECT_EQ(VmdkSparseFillFromImage(&extent, &zero.handle, 0, NULL, NULL, 65536),
                  DISK_ERR_ARGUMENT);
        VmdkSparseExtentClose(&extent);
        // The refused calls leave the file size unchanged.
        EXPECT_EQ(FileSize(path), size);
    }
}

// The extent's last grain holds only 104 sectors; the parent has exactly that many beyond
// the last whole grain, so a write there must not ask it for more.
TEST(SparseWrite, LastPartialGrainReadsOnlyExistingParentSectors)
{
    TempDir dir;
    // 1000 sectors: seven whole 128-sector grains (896 sectors) and a last grain of 104.
    const uint32_t sectors = 7 * 128 + 104;
    std::string path = dir.File("child.vmdk");
    // Uses index 7, which in the capacity test keeps a 1-sector capacity unrounded, so the last
    // grain stays partial.
    ASSERT_EQ(CreateEmpty(path, sectors, false, false, 7), DISK_OK);
    // A resized view refuses reads beyond its end, unlike the zero disk below it.
    ZeroSource zero(sectors);
    DISK_HANDLE parent;
    ImageHandleInit(&parent);
    // The view is exactly 1000 sectors, so a read past sector 999 fails.
    ASSERT_EQ(ImageOpenResizedView(&parent, &zero.handle, false, sectors), DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), false, false, &parent, NULL, 0,
                                   sectors),
              DISK_OK);
    std::vector<unsigned char> data(512, 0x42);
    // Writes sector 999, the last one. The rest of its grain, sectors 896 to 998, all lie inside
    // the parent.
    EXPECT_EQ(VmdkSparseWrite(&extent, (uint64_t)(sectors - 1) * 512, 512, data.data()), DISK_OK);
    std::vector<unsigned char> got(1024);
    // Reads sectors 998 and 999. The first should hold the parent's zeros and the second the
    // written bytes.
    EXPECT_EQ(VmdkSparseRead(&extent, (uint64_t)(sectors - 2) * 512, 1024, got.data()), DISK_OK);
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 512, [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(got.begin() + 512, got.end(), [](unsigned char b) { return b == 0x42; }));
    // The extent is closed before the parent it was opened with.
    VmdkSparseExtentClose(&extent);
    ImageClose(&parent);
    std::vector<unsigned char> image((size_t)sectors * 512, 0);
    std::fill(image.end() - 512, image.end(), 0x42);
    // Reopened without a parent, the extent must read zeros everywhere except the last sector,
    // which holds 0x42.
    ExpectContent(path, image);
}

TEST(SparseCreate, CapacityRoundingAndTableCounts)
{
    TempDir dir;
    struct {
        uint32_t sectors;
        i32 hwVersionIndex;
        uint64_t capacity;
    } cases[] = {{1, 2, 128}, {1, 7, 1}, {1, -1, 1}, {65537, 4, 65537}};
    for (const auto& c : cases) {
        std::string path = dir.File("c.vmdk");
        ASSERT_EQ(CreateEmpty(path, c.sectors, false, false, c.hwVersionIndex), DISK_OK);
        VMDK_SPARSE_EXTENT extent;
        ASSERT_EQ(VmdkSparseExtentOpen(&extent, path.c_str(), true, false, NULL, NULL, 0,
                                       c.sectors),
                  DISK_OK);
        EXPECT_EQ(extent.header.capacity, c.capacity);
        // One sector past 65536 is enough to add a table.
        EXPECT_EQ(extent.tableCount, c.sectors > 65536 ? 2u : 1u);
        VmdkSparseExtentClose(&extent);
    }
}

TEST(SparseCreate, SlotGetsTemporaryNameAndIsActive)
{
    TempDir dir;
    ZeroSource zero(1000);
    FILE_REPLACE_SLOT slot;
    FileReplaceSlotInit(&slot);
    std::string path = dir.File("d.vmdk");
    // With a slot, creation writes to a temporary name and records the final path. Descriptor
    // length 0 with NULL means no descriptor is embedded.
    ASSERT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero.handle, NULL, &slot, 0, NULL, 4, 0, 1000,
                                     false, false, false, NULL, NULL, 1000),
              DISK_OK);
    EXPECT_EQ(slot.active, 1);
    EXPECT_EQ(std::string(slot.entry.target.data, slot.entry.target.length), path);
    EXPECT_EQ(std::string(slot.entry.temporary.data, slot.entry.temporary.length), path + "_temp");
    EXPECT_TRUE(PathExists(path + "_temp"));
    // After creation only the temporary file exists.
    EXPECT_FALSE(PathExists(path));
    // Without an embedded descriptor the file is a split-disk extent.
    VMDK_SPARSE_EXTENT extent;
    EXPECT_EQ(VmdkSparseExtentOpen(&extent, (path + "_temp").c_str(), true, true, NULL, NULL, 0,
                                   1000),
              DISK_OK);
    VmdkSparseExtentClose(&extent);
}

// A progress callback that returns false on every call.
bool CancelAtFirst(u64, u64, void*) { return false; }

TEST(SparseCreate, RefusalsAndCancel)
{
    TempDir dir;
    ZeroSource zero(1000);
    std::string path = dir.File("r.vmdk");
    // 200 sectors of filler, longer than any descriptor length tried here.
    std::string descriptor(200 * 512, 'x');
    // A descriptor of 65 sectors does not fit the header; one of 127+ leaves no room in the
    // stream layout.
    EXPECT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero.handle, NULL, NULL, 65,
                                     descriptor.data(), 4, 0, 1000, false, false, false, NULL,
                                     NULL, 1000),
              DISK_ERR_ARGUMENT);
    // A capacity rounded beyond u32 sectors could not be opened again.
    EXPECT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero.handle, NULL, NULL, 0, NULL, 0, 0,
                                     0xFFFFFFF0u, false, false, false, NULL, NULL, 0),
              DISK_ERR_FORMAT);
    // 0xFFFFFFF0 sectors rounded up to a multiple of 128 gives 2^32, one past the u32 range. The
    // refused create leaves no file at path.
    EXPECT_FALSE(PathExists(path));
    // With the callback returning false, creation reports DISK_CANCELLED.
    EXPECT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero.handle, NULL, NULL, 0, NULL, 4, 0, 1000,
                                     false, false, false, CancelAtFirst, NULL, 1000),
              DISK_CANCELLED);
}

} // namespace

namespace {

// Grains written into a file qemu made, in place and appended, read back by qemu.
TEST(SparseWrite, QemuMadeExtentTakesWrites)
{
    TempDir dir;
    // One full table plus 2048 sectors, so the extent has two tables.
    const uint32_t sectors = 65536 + 2048;
    WritePatternRaw(dir.File("raw.img"), sectors, 3);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("q.vmdk"), "monolithicSparse");
    // image mirrors the raw content qemu converted, and then takes each write in turn.
    std::vector<unsigned char> image((size_t)sectors * 512);
    PatternFill(0, (uint32_t)image.size(), 3, image.data());
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("q.vmdk").c_str(), false, false, NULL, NULL,
                                   0, sectors),
              DISK_OK);
    // Pattern seed 3: chunk 0 is marked-sector (allocated), chunk 2 zeros (a hole), and the
    // write at the end crosses into the second table.
    const uint64_t places[] = {100, 2 * 65536 + 7, (uint64_t)sectors * 512 - 70000};
    std::vector<unsigned char> data(70000, 0xD7);
    for (uint64_t at : places) {
        ASSERT_EQ(VmdkSparseWrite(&extent, at, (uint32_t)data.size(), data.data()), DISK_OK) << at;
        std::copy(data.begin(), data.end(), image.begin() + at);
    }
    // Closed before ExpectContent reopens the file and qemu reads it.
    VmdkSparseExtentClose(&extent);
    ExpectContent(dir.File("q.vmdk"), image);
    WriteRaw(dir.File("expected.raw"), image);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("q.vmdk"), dir.File("expected.raw"), &output))
        << output;
}

} // namespace
