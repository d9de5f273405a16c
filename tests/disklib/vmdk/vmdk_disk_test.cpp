// VMDK disks opened through the image handle: every qemu-made subformat reads back byte for
// byte, child chains, parent-link refusals, and the safety rules of writable opens.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Reads the disk from byte 0 in pieces of the size given, the last cut to what is left, and
// compares each with PatternFill at the same absolute offset, so any piece size expects the same
// bytes; the first mismatch ends the helper through ASSERT and names its byte offset.
void ExpectImagePattern(DISK_HANDLE* handle, uint64_t sectors, uint32_t seed, uint32_t piece)
{
    Bytes got(piece), want(piece);
    for (uint64_t at = 0; at < sectors * 512; at += piece) {
        uint32_t length = (uint32_t)std::min<uint64_t>(piece, sectors * 512 - at);
        ASSERT_EQ(ImageRead(handle, at, length, got.data()), DISK_OK) << at;
        PatternFill(at, length, seed, want.data());
        ASSERT_EQ(0, memcmp(got.data(), want.data(), length)) << "at byte " << at;
    }
}

// Each subformat name goes to qemu-img as the kind of VMDK it writes; the library must then read
// that disk byte for byte.
class QemuDiskTest : public ::testing::TestWithParam<const char*> {};

TEST_P(QemuDiskTest, ReadsBackThroughTheHandle)
{
    TempDir dir;
    // 3 × 65,536 + 1,024 = 197,632 sectors, crossing three grain-table boundaries of 65,536
    // sectors.
    const uint32_t sectors = 3 * 65536 + 1024;
    WritePatternRaw(dir.File("raw.img"), sectors, 4);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("disk.vmdk"), GetParam());
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, dir.File("disk.vmdk").c_str(), true), DISK_OK);
    EXPECT_EQ(handle.type, DISK_TYPE_VMDK);
    DISK_GEOMETRY geometry;
    ImageGetGeometry(&handle, &geometry);
    EXPECT_EQ(geometry.totalSectors, sectors);
    // Pieces of 5 × 512 × 211 = 540,160 bytes are no power of two, so reads start and end inside
    // grains; 187 full pieces cover 101,009,920 bytes and the last read is the remaining 177,664.
    ExpectImagePattern(&handle, sectors, 4, 5 * 512 * 211);
    ImageClose(&handle);
}

// No name generator is given, so the cases are numbered 0 to 4 in this order.
INSTANTIATE_TEST_SUITE_P(Subformats, QemuDiskTest,
                         ::testing::Values("monolithicSparse", "monolithicFlat",
                                           "twoGbMaxExtentSparse", "twoGbMaxExtentFlat",
                                           "streamOptimized"));

// qemu splits at 2 GiB: a disk of 4 GiB + 64 MiB has three extents and data past 4 GiB.
TEST(QemuDisk, SplitDiskAcrossExtentBordersPastFourGiB)
{
    TempDir dir;
    // 4 GiB is 8,388,608 sectors; adding 131,072 sectors, 64 MiB, gives a disk just past 4 GiB.
    const uint64_t sectors = (4ull << 30) / 512 + 131072;
    std::string raw = dir.File("raw.img");
    Bytes chunk(1 << 20);
    FILE* file = fopen(raw.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Each 1 MiB chunk is written at these offsets: the first two start 512 KiB before 2 GiB and 4
    // GiB and so straddle those extent borders, the third starts exactly at 4 GiB.
    const uint64_t places[] = {(2ull << 30) - (1 << 19), (4ull << 30) - (1 << 19), 4ull << 30};
    for (uint64_t at : places) {
        PatternFill(at, (uint32_t)chunk.size(), 2, chunk.data());
        ASSERT_EQ(fseeko(file, (off_t)at, SEEK_SET), 0);
        ASSERT_EQ(fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
    }
    // Extending to the full size leaves every unwritten byte a zero hole; only the three chunks
    // are compared below.
    ASSERT_EQ(ftruncate(fileno(file), (off_t)(sectors * 512)), 0);
    fclose(file);
    // A split disk and a single extent hold the same data, so the library's extent lookup is
    // checked on both sides of every border.
    for (const char* subformat : {"twoGbMaxExtentSparse", "monolithicSparse"}) {
        std::string path = dir.File(std::string(subformat) + ".vmdk");
        QemuConvertRawToVmdk(raw, path, subformat);
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(ImageOpenByPath(&handle, path.c_str(), true), DISK_OK) << subformat;
        for (uint64_t at : places) {
            Bytes got(chunk.size()), want(chunk.size());
            ASSERT_EQ(ImageRead(&handle, at, (uint32_t)got.size(), got.data()), DISK_OK);
            PatternFill(at, (uint32_t)want.size(), 2, want.data());
            EXPECT_TRUE(got == want) << subformat << " at " << at;
        }
        ImageClose(&handle);
    }
}

struct CREATE_CASE {
    bool compressed;
    bool stream;
};

class CreateFromDataTest : public ::testing::TestWithParam<CREATE_CASE> {};

// Extents written from a source with data, in every layout: they open again with the source's
// content, and qemu-img finds the raw content in them.
TEST_P(CreateFromDataTest, QemuComparesEqual)
{
    const CREATE_CASE& c = GetParam();
    TempDir dir;
    // 2 × 65,536 + 512 = 131,584 sectors, crossing two grain-table boundaries.
    const uint32_t sectors = 2 * 65536 + 512;
    WritePatternRaw(dir.File("raw.img"), sectors, 6);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("source.vmdk"), "monolithicSparse");
    DISK_HANDLE source;
    ImageHandleInit(&source);
    ASSERT_EQ(ImageOpenByPath(&source, dir.File("source.vmdk").c_str(), true), DISK_OK);
    std::string path = dir.File("copy.vmdk");
    // The 20 given here and to VmdkSparseExtentCreate is the descriptor area in sectors, the same
    // size the MakeChild helper below pads its text to.
    std::string descriptor = MinimalSparseDescriptor(
        sectors, "copy.vmdk", c.stream ? "streamOptimized" : "monolithicSparse", 20);
    // The source is a qemu-made sparse VMDK, so the data copied into the new extent is read
    // through the library's own parser first.
    ASSERT_EQ(VmdkSparseExtentCreate(path.c_str(), &source, NULL, NULL, 20, descriptor.data(), 4,
                                     0, sectors, false, c.compressed, c.stream, NULL, NULL,
                                     sectors),
              DISK_OK);
    ImageClose(&source);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(path, dir.File("raw.img"), &output)) << output;
    DISK_HANDLE copy;
    ImageHandleInit(&copy);
    ASSERT_EQ(ImageOpenByPath(&copy, path.c_str(), true), DISK_OK);
    ExpectImagePattern(&copy, sectors, 6, 1 << 20);
    ImageClose(&copy);
}

// All four combinations of the compressed and stream flags, which go straight to
// VmdkSparseExtentCreate.
INSTANTIATE_TEST_SUITE_P(Layouts, CreateFromDataTest,
                         ::testing::Values(CREATE_CASE{false, false}, CREATE_CASE{true, false},
                                           CREATE_CASE{false, true}, CREATE_CASE{true, true}));

// Builds a one-extent sparse child descriptor with a fixed CID; for hint base.vmdk, 1024 sectors
// and name c.vmdk it holds parentFileNameHint="base.vmdk" and ends with the line RW 1024 SPARSE
// "c.vmdk".
std::string ChildDescriptor(const std::string& hint, uint32_t sectors, const std::string& name,
                            const std::string& parentCid)
{
    return "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=" + parentCid + "\n"
           "createType=\"monolithicSparse\"\nparentFileNameHint=\"" + hint +
           "\"\n\n# Extent description\nRW " + std::to_string(sectors) + " SPARSE \"" + name +
           "\"\n";
}

// An empty monolithic sparse child of `hint`, made by the library.
void MakeChild(const std::string& path, const std::string& hint, uint32_t sectors,
               const std::string& parentCid = "fffffffe")
{
    // A zero disk as source gives the child no data of its own, so every read of it passes on to
    // its parent.
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    DISK_GEOMETRY geometry = {sectors, 0, 0, 512};
    ASSERT_EQ(ImageOpenZeroDisk(&zero, &geometry), DISK_OK);
    // The extent is named by the file's own name after the last '/', since a monolithic sparse
    // disk is its own extent.
    std::string text = ChildDescriptor(hint, sectors, path.substr(path.rfind('/') + 1), parentCid);
    // Padding with NULs makes the text exactly the 20-sector area, 10,240 bytes, handed over as
    // the descriptor.
    text.resize(20 * 512, '\0');
    ASSERT_EQ(VmdkSparseExtentCreate(path.c_str(), &zero, NULL, NULL, 20, text.data(), 4, 0,
                                     sectors, false, false, false, NULL, NULL, sectors),
              DISK_OK);
    ImageClose(&zero);
}

TEST(VmdkChain, ChildReadsParentAndWritesItsOwnGrains)
{
    TempDir dir;
    // 65,536 + 256 = 65,792 sectors, so the disk crosses one grain-table boundary.
    const uint32_t sectors = 65536 + 256;
    WritePatternRaw(dir.File("raw.img"), sectors, 8);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("base.vmdk"), "monolithicSparse");
    // qemu follows a link only when parentCID names the parent's CID.
    MakeChild(dir.File("child.vmdk"), "base.vmdk", sectors, DescriptorCid(dir.File("base.vmdk")));
    DISK_HANDLE child;
    ImageHandleInit(&child);
    // Opened writable (false) so that ImageWrite below can allocate in the child.
    ASSERT_EQ(ImageOpenByPath(&child, dir.File("child.vmdk").c_str(), false), DISK_OK);
    EXPECT_TRUE(ImageHasParent(&child));
    ExpectImagePattern(&child, sectors, 8, 1 << 20);
    Bytes data(1000, 0x5C);
    // Bytes 70,000 to 70,999 lie in sectors 136 to 138, inside the range 128 to 255 queried next,
    // which must then be allocated, while 256 to 383 stays a hole.
    ASSERT_EQ(ImageWrite(&child, 70000, (uint32_t)data.size(), data.data()), DISK_OK);
    u8 hole = 0;
    EXPECT_EQ(ImageIsRangeUnallocated(&child, NULL, 128, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    EXPECT_EQ(ImageIsRangeUnallocated(&child, NULL, 256, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 1);
    ImageClose(&child);
    // The child now holds the parent's grain overlaid with the write; qemu agrees.
    Bytes image((size_t)sectors * 512);
    // The expected image is the parent's pattern with the written bytes laid over it at the same
    // offset.
    PatternFill(0, (uint32_t)image.size(), 8, image.data());
    std::copy(data.begin(), data.end(), image.begin() + 70000);
    WriteFileBytes(dir.File("expected.raw"), image);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(dir.File("child.vmdk"), dir.File("expected.raw"), &output))
        << output;
    // qemu-img info --backing-chain lists the parent only when it followed the hint and accepted
    // the parentCID.
    ASSERT_EQ(RunCommand("qemu-img info --backing-chain " + ShellQuote(dir.File("child.vmdk")),
                         &output),
              0);
    EXPECT_NE(output.find("base.vmdk"), std::string::npos) << output;
}

TEST(VmdkChain, ParentLinkRefusals)
{
    TempDir dir;
    const uint32_t sectors = 1024;
    // A hint naming the child itself, after normalisation.
    MakeChild(dir.File("self.vmdk"), "./x/../self.vmdk", sectors);
    // A loop of two.
    MakeChild(dir.File("a.vmdk"), "b.vmdk", sectors);
    MakeChild(dir.File("b.vmdk"), "a.vmdk", sectors);
    // A missing parent.
    MakeChild(dir.File("orphan.vmdk"), "gone.vmdk", sectors);
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    // The three kinds fail differently: a self link and a loop are format errors, while a missing
    // parent under VMDK_PARENT_REQUIRED is an open error.
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("self.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("a.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("orphan.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_OPEN);
    // With VMDK_PARENT_OPTIONAL the orphan opens, still reports a parent and is not
    // self-contained; where the parent would supply data it reads zeros, as the buffer prefilled
    // with 1 shows.
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("orphan.vmdk").c_str(), true, VMDK_PARENT_OPTIONAL),
              DISK_OK);
    EXPECT_TRUE(VmdkHasParent(&disk));
    EXPECT_FALSE(VmdkIsSelfContained(&disk));
    DISK_GEOMETRY geometry;
    VmdkGetGeometry(&disk, &geometry);
    EXPECT_EQ(geometry.totalSectors, sectors);
    EXPECT_EQ(geometry.heads, 0u);
    Bytes out(512, 1);
    EXPECT_EQ(VmdkRead(&disk, 0, 512, out.data()), DISK_OK);
    EXPECT_EQ(out[0], 0);
    // A read of zero bytes exactly at the end succeeds, while one starting 256 bytes before the
    // end and running past it is refused.
    EXPECT_EQ(VmdkRead(&disk, (uint64_t)sectors * 512, 0, out.data()), DISK_OK);
    EXPECT_EQ(VmdkRead(&disk, (uint64_t)sectors * 512 - 256, 512, out.data()), DISK_ERR_ARGUMENT);
    VmdkClose(&disk);
    // A base disk cannot be opened without its (nonexistent) parent.
    WritePatternRaw(dir.File("raw.img"), sectors, 1);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("base.vmdk"), "monolithicSparse");
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("base.vmdk").c_str(), true, VMDK_PARENT_SKIP),
              DISK_ERR_FORMAT);
}

// A crafted split descriptor must not make a writable open reach files elsewhere.
TEST(VmdkSafety, WritableExtentsStayInTheDescriptorFolder)
{
    TempDir dir;
    WritePatternRaw(dir.File("raw.img"), 2048, 1);
    ASSERT_EQ(RunCommand("mkdir " + ShellQuote(dir.File("sub"))), 0);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("sub/flat.vmdk"), "monolithicFlat");
    std::string text = ReadFileText(dir.File("sub/flat.vmdk"));
    size_t at = text.find("\"flat-flat.vmdk\"");
    ASSERT_NE(at, std::string::npos) << text;
    std::string outside = text;
    // outside.vmdk sits one folder up and names the extent as sub/flat-flat.vmdk: it opens
    // read-only (true) but is refused writable (false), since the extent is not in the
    // descriptor's folder.
    outside.replace(at, 16, "\"sub/flat-flat.vmdk\"");
    WriteFileText(dir.File("outside.vmdk"), outside);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("outside.vmdk").c_str(), false, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("outside.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_OK);
    VmdkClose(&disk);
    std::string device = text;
    // device.vmdk lies beside its extent, but the extent is a link to /dev/null, and a writable
    // open refuses that too.
    device.replace(at, 16, "\"null\"");
    WriteFileText(dir.File("sub/device.vmdk"), device);
    ASSERT_EQ(symlink("/dev/null", dir.File("sub/null").c_str()), 0);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("sub/device.vmdk").c_str(), false,
                           VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    u8 hole;
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("sub/flat.vmdk").c_str(), false, VMDK_PARENT_REQUIRED),
              DISK_OK);
    // A writable open of the genuine flat disk succeeds, yet an allocation query on it is refused
    // with DISK_ERR_ARGUMENT.
    EXPECT_EQ(VmdkIsRangeUnallocated(&disk, NULL, 0, 1, &hole), DISK_ERR_ARGUMENT);
    VmdkClose(&disk);
}

} // namespace

namespace {

// A chain longer than the bound (each child names the next as parent) does not open, and
// neither does any disk whose chain loops through several links.
TEST(VmdkChain, ChainsBeyondTheDepthBoundAreRefused)
{
    TempDir dir;
    const uint32_t sectors = 256;
    // Children c0 to c(links−1) each name the next, ending at the qemu-made base c(links); from c0
    // the chain has links children above the base, two more than VMDK_MAX_CHAIN_DEPTH, while from
    // c10 it has ten fewer.
    const int links = VMDK_MAX_CHAIN_DEPTH + 2;
    for (int i = 0; i < links; i++)
        MakeChild(dir.File("c" + std::to_string(i) + ".vmdk"),
                  "c" + std::to_string(i + 1) + ".vmdk", sectors);
    WritePatternRaw(dir.File("raw.img"), sectors, 1);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("c" + std::to_string(links) + ".vmdk"),
                         "monolithicSparse");
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("c0.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    // Near the base the chain is short enough.
    ASSERT_EQ(VmdkOpenFile(&disk, dir.File("c10.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_OK);
    VmdkClose(&disk);
    // l0 names l1, l1 names l2 through sub/.., and l2 names l0; sub does not exist, yet the open
    // reports the loop rather than a missing parent, which VMDK_PARENT_OPTIONAL would accept.
    MakeChild(dir.File("l0.vmdk"), "l1.vmdk", sectors);
    MakeChild(dir.File("l1.vmdk"), "sub/../l2.vmdk", sectors);
    MakeChild(dir.File("l2.vmdk"), "l0.vmdk", sectors);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("l1.vmdk").c_str(), true, VMDK_PARENT_OPTIONAL),
              DISK_ERR_FORMAT);
}

} // namespace

namespace {

// A child of another size than its parent sees the parent through a resized view: cut off
// when the parent is larger, zeros past its end when it is smaller.
TEST(VmdkChain, ParentOfAnotherSize)
{
    TempDir dir;
    const uint32_t parentSectors = 2048;
    WritePatternRaw(dir.File("raw.img"), parentSectors, 5);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("p.vmdk"), "monolithicSparse");
    // Children of 1,024 and 4,096 sectors over a parent of 2,048.
    MakeChild(dir.File("small.vmdk"), "p.vmdk", 1024);
    MakeChild(dir.File("large.vmdk"), "p.vmdk", 4096);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, dir.File("small.vmdk").c_str(), true), DISK_OK);
    ExpectImagePattern(&handle, 1024, 5, 65536);
    Bytes out(512);
    // The small child ends at its own size: a read at sector 1,024 is refused though the parent
    // holds data there.
    EXPECT_EQ(ImageRead(&handle, 1024 * 512, 512, out.data()), DISK_ERR_ARGUMENT);
    ImageClose(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, dir.File("large.vmdk").c_str(), true), DISK_OK);
    ExpectImagePattern(&handle, parentSectors, 5, 65536);
    // The large child's last 2,048 sectors, 1 MiB, lie past the parent's end; the buffer starts
    // filled with 1, so the all-zero check shows the read wrote zeros.
    Bytes tail((4096 - parentSectors) * 512, 1);
    ASSERT_EQ(ImageRead(&handle, parentSectors * 512ull, (uint32_t)tail.size(), tail.data()), DISK_OK);
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](unsigned char b) { return b == 0; }));
    ImageClose(&handle);
}

TEST(VmdkHostile, OversizedDescriptors)
{
    TempDir dir;
    std::string text = "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                       "createType=\"twoGbMaxExtentFlat\"\n";
    // 1,001 one-sector extent lines all naming the same 512-byte f.vmdk; either a read or a format
    // error is accepted.
    for (int i = 0; i < 1001; i++)
        text += "RW 1 FLAT \"f.vmdk\" 0\n";
    text += "ddb.virtualHWVersion = \"7\"\nddb.adapterType = \"ide\"\n";
    WriteFileText(dir.File("many.vmdk"), text);
    WriteFileBytes(dir.File("f.vmdk"), Bytes(512, 0));
    VMDK_DISK disk;
    VmdkDiskInit(&disk);
    int result = VmdkOpenFile(&disk, dir.File("many.vmdk").c_str(), true, VMDK_PARENT_REQUIRED);
    EXPECT_TRUE(result == DISK_ERR_READ || result == DISK_ERR_FORMAT) << result;
    // 131,073 bytes, one past 128 KiB, of nothing but '#'.
    WriteFileText(dir.File("huge.vmdk"), std::string(131073, '#'));
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("huge.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_FORMAT);
    // Extent sizes adding up beyond u32 sectors: a disk of 2 TiB, told as such.
    std::string wide = "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                       "createType=\"twoGbMaxExtentFlat\"\nRW 4294967295 FLAT \"f.vmdk\" 0\n"
                       "RW 1 FLAT \"f.vmdk\" 0\nddb.virtualHWVersion = \"7\"\n"
                       "ddb.adapterType = \"ide\"\n";
    WriteFileText(dir.File("wide.vmdk"), wide);
    EXPECT_EQ(VmdkOpenFile(&disk, dir.File("wide.vmdk").c_str(), true, VMDK_PARENT_REQUIRED),
              DISK_ERR_TOO_LARGE);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    // Through the generic handle the same oversized descriptor is refused with DISK_ERR_ARGUMENT,
    // not the DISK_ERR_FORMAT that VmdkOpenFile gives.
    EXPECT_EQ(ImageOpenByPath(&handle, dir.File("huge.vmdk").c_str(), true), DISK_ERR_ARGUMENT);
}

} // namespace
