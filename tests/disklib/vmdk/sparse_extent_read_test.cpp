// Extents written by qemu-img read back byte for byte through the sparse extent reader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/vmdk/sparse_extent.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads the whole extent in pieces of `piece` bytes and compares with the pattern.
void ExpectPattern(VMDK_SPARSE_EXTENT* extent, uint64_t sectors, uint32_t seed, uint32_t piece)
{
    // got and want are sized once for a full piece; a shorter final piece uses only their first
    // length bytes.
    std::vector<unsigned char> got(piece), want(piece);
    uint64_t total = sectors * 512;
    for (uint64_t at = 0; at < total; at += piece) {
        // Clamps the final piece. With 3*65536+1024 sectors and 56832-byte pieces, 1780 full
        // pieces leave 26624 bytes, or 52 sectors, for the last read.
        uint32_t length = (uint32_t)(total - at < piece ? total - at : piece);
        ASSERT_EQ(VmdkSparseRead(extent, at, length, got.data()), DISK_OK) << at;
        PatternFill(at, length, seed, want.data());
        ASSERT_EQ(0, memcmp(got.data(), want.data(), length)) << "at byte " << at;
    }
}

// One conversion case: the subformat string handed to qemu-img and the disk size in sectors.
struct QEMU_CASE {
    const char* subformat;
    uint32_t sectors;
};

class QemuExtentTest : public ::testing::TestWithParam<QEMU_CASE> {};

TEST_P(QemuExtentTest, ReadsBackBytewise)
{
    const QEMU_CASE& c = GetParam();
    TempDir dir;
    WritePatternRaw(dir.File("raw.img"), c.sectors, 3);
    QemuConvertRawToVmdk(dir.File("raw.img"), dir.File("disk.vmdk"), c.subformat);
    // For twoGbMaxExtentSparse, the data is read from disk-s001.vmdk with the split flag set,
    // while disk.vmdk is the file qemu was told to write.
    bool split = std::string(c.subformat) == "twoGbMaxExtentSparse";
    std::string extentPath = split ? dir.File("disk-s001.vmdk") : dir.File("disk.vmdk");
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, extentPath.c_str(), true, split, NULL, NULL, 0,
                                   c.sectors),
              DISK_OK);
    // A 1 MiB piece is 2048 sectors, which is exactly 16 grains of 128 sectors.
    ExpectPattern(&extent, c.sectors, 3, 1u << 20);
    // Odd pieces cross grain and table borders at every offset.
    ExpectPattern(&extent, c.sectors, 3, 3 * 512 * 37);
    VmdkSparseExtentClose(&extent);
    // Closing must also clear the extent's file pointer.
    EXPECT_EQ(extent.file, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Subformats, QemuExtentTest,
    ::testing::Values(QEMU_CASE{"monolithicSparse", 3 * 65536 + 1024},
                      QEMU_CASE{"streamOptimized", 3 * 65536 + 1024},
                      QEMU_CASE{"twoGbMaxExtentSparse", 2 * 65536},
                      // qemu stores the last, partial grain compressed and short.
                      QEMU_CASE{"streamOptimized", 65536 + 100}));

TEST(QemuExtent, ReadsDataPastFourGiB)
{
    TempDir dir;
    const uint64_t sectors = 10ull * 1024 * 1024 + 65536;  // 5 GiB + 32 MiB
    std::string raw = dir.File("raw.img");
    std::vector<unsigned char> chunk(1 << 20);
    FILE* file = fopen(raw.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Three 1 MiB chunks: one at the start, one straddling the 4 GiB byte offset by 512 KiB on
    // each side, and one at 5 GiB. Every other byte is left unwritten and reads as zero.
    const uint64_t places[] = {0, (4ull << 30) - (1 << 19), 5ull << 30};
    for (uint64_t at : places) {
        PatternFill(at, (uint32_t)chunk.size(), 9, chunk.data());
        ASSERT_EQ(fseeko(file, (off_t)at, SEEK_SET), 0);
        ASSERT_EQ(fwrite(chunk.data(), 1, chunk.size(), file), chunk.size());
    }
    // Extends the raw file to its full size without writing the gaps between the chunks.
    ASSERT_EQ(ftruncate(fileno(file), (off_t)(sectors * 512)), 0);
    fclose(file);
    QemuConvertRawToVmdk(raw, dir.File("big.vmdk"), "monolithicSparse");
    VMDK_SPARSE_EXTENT extent;
    // 10551296 sectors still fits the u32 sector parameter.
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, dir.File("big.vmdk").c_str(), true, false, NULL,
                                   NULL, 0, (uint32_t)sectors),
              DISK_OK);
    // Each read takes a 2048-byte margin on both sides of a chunk, so the zeros next to it are
    // checked too.
    std::vector<unsigned char> got(chunk.size() + 4096), want(chunk.size() + 4096, 0);
    for (uint64_t at : places) {
        // At offset 0 there is no room before the chunk, so from is 0 and all 4096 margin bytes
        // follow the chunk.
        uint64_t from = at >= 2048 ? at - 2048 : 0;
        uint32_t length = (uint32_t)got.size();
        ASSERT_EQ(VmdkSparseRead(&extent, from, length, got.data()), DISK_OK);
        std::fill(want.begin(), want.end(), 0);
        PatternFill(at, (uint32_t)chunk.size(), 9, want.data() + (at - from));
        EXPECT_EQ(0, memcmp(got.data(), want.data(), length)) << at;
    }
    VmdkSparseExtentClose(&extent);
}

} // namespace
