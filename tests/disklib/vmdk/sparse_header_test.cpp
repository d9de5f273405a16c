// The sparse header's byte layout, its signature test and the size checks made before use.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/byte_order.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/stream_marker.h"
#include "tests/support/sparse_header_fixture.h"

namespace {

// The base header every case below changes; the encode test shows capacity 65536 and 512 entries
// per table.
VMDK_SPARSE_HEADER ValidHeader()
{
    return TestSparseHeader(65536, 20, 21, 26, 128);
}

// Compares every field one by one, so a field lost in encoding or swapping shows up by name.
void ExpectSameHeader(const VMDK_SPARSE_HEADER& a, const VMDK_SPARSE_HEADER& b)
{
    EXPECT_EQ(a.magic, b.magic);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.capacity, b.capacity);
    EXPECT_EQ(a.grainSize, b.grainSize);
    EXPECT_EQ(a.descriptorOffset, b.descriptorOffset);
    EXPECT_EQ(a.descriptorSize, b.descriptorSize);
    EXPECT_EQ(a.numGTEsPerGT, b.numGTEsPerGT);
    EXPECT_EQ(a.rgdOffset, b.rgdOffset);
    EXPECT_EQ(a.gdOffset, b.gdOffset);
    EXPECT_EQ(a.overHead, b.overHead);
    EXPECT_EQ(a.uncleanShutdown, b.uncleanShutdown);
    EXPECT_EQ(a.singleEndLineChar, b.singleEndLineChar);
    EXPECT_EQ(a.nonEndLineChar, b.nonEndLineChar);
    EXPECT_EQ(a.doubleEndLineChar1, b.doubleEndLineChar1);
    EXPECT_EQ(a.doubleEndLineChar2, b.doubleEndLineChar2);
    EXPECT_EQ(a.compressAlgorithm, b.compressAlgorithm);
    EXPECT_EQ(a.compressPad, b.compressPad);
}

TEST(SparseHeader, EncodesAtTheFieldOffsetsAndDecodesBack)
{
    VMDK_SPARSE_HEADER h = ValidHeader();
    h.compressAlgorithm = 1;
    h.gdOffset = VMDK_GD_AT_END;
    unsigned char sector[512];
    // Filling with 0xCC first makes any byte the encoder leaves untouched stand out.
    std::memset(sector, 0xCC, sizeof(sector));
    VmdkSparseHeaderEncode(&h, sector);
    EXPECT_EQ(0, std::memcmp(sector, "KDMV", 4));
    // Little-endian fields: capacity at byte 12, entries per table at 44 and the directory offset
    // at 56.
    EXPECT_EQ(LoadLe64(sector + 12), 65536u);
    EXPECT_EQ(LoadLe32(sector + 44), 512u);
    EXPECT_EQ(LoadLe64(sector + 56), VMDK_GD_AT_END);
    EXPECT_EQ(sector[73], 0x0A);
    // Bytes 73 and 77 hold the single line-end byte and the compression algorithm; from 80 on, the
    // sector is all zero.
    EXPECT_EQ(sector[77], 1);
    for (int i = 80; i < 512; i++)
        ASSERT_EQ(sector[i], 0) << i;
    VMDK_SPARSE_HEADER back;
    VmdkSparseHeaderDecode(sector, &back);
    ExpectSameHeader(back, h);
    VMDK_SPARSE_HEADER swapped;
    VmdkSparseHeaderToHost(&back, &swapped);
    // The second call uses the same struct as input and output; two conversions must return the
    // header as decoded.
    VmdkSparseHeaderToHost(&swapped, &swapped);
    ExpectSameHeader(swapped, h);
}

TEST(SparseHeader, SignatureTest)
{
    struct {
        const char* name;
        void (*change)(VMDK_SPARSE_HEADER*);
        bool valid;
    } cases[] = {
        {"as written", [](VMDK_SPARSE_HEADER*) {}, true},
        {"version 3 compressed", [](VMDK_SPARSE_HEADER* h) { h->version = 3; h->compressAlgorithm = 1; }, true},
        {"no descriptor", [](VMDK_SPARSE_HEADER* h) { h->descriptorOffset = 0; h->descriptorSize = 0; }, true},
        {"64 descriptor sectors", [](VMDK_SPARSE_HEADER* h) { h->descriptorSize = 64; }, true},
        {"high bits of the descriptor fields", [](VMDK_SPARSE_HEADER* h) { h->descriptorSize = (1ull << 32) | 20; }, true},
        {"65 descriptor sectors", [](VMDK_SPARSE_HEADER* h) { h->descriptorSize = 65; }, false},
        {"descriptor at 2", [](VMDK_SPARSE_HEADER* h) { h->descriptorOffset = 2; }, false},
        {"offset 0 with size", [](VMDK_SPARSE_HEADER* h) { h->descriptorOffset = 0; }, false},
        {"version 0", [](VMDK_SPARSE_HEADER* h) { h->version = 0; }, false},
        {"version 4", [](VMDK_SPARSE_HEADER* h) { h->version = 4; }, false},
        {"1024 entries", [](VMDK_SPARSE_HEADER* h) { h->numGTEsPerGT = 1024; }, false},
        {"unclean shutdown", [](VMDK_SPARSE_HEADER* h) { h->uncleanShutdown = 1; }, false},
        {"line end byte", [](VMDK_SPARSE_HEADER* h) { h->doubleEndLineChar2 = 0x0D; }, false},
        {"algorithm 2", [](VMDK_SPARSE_HEADER* h) { h->compressAlgorithm = 2; }, false},
        {"pad byte", [](VMDK_SPARSE_HEADER* h) { h->compressPad = 1; }, false},
        {"magic", [](VMDK_SPARSE_HEADER* h) { h->magic = 0x564D444C; }, false},
    };
    // Each case starts from a fresh header, so one case's change never carries into the next.
    for (const auto& c : cases) {
        VMDK_SPARSE_HEADER h = ValidHeader();
        c.change(&h);
        EXPECT_EQ(VmdkSparseHeaderIsValid(&h), c.valid) << c.name;
    }
}

TEST(SparseHeader, GeometryChecksBeforeUse)
{
    // The file is 256 sectors long, so an overHead of 257 ends past it.
    const u64 fileBytes = 256 * 512;
    struct {
        const char* name;
        void (*change)(VMDK_SPARSE_HEADER*);
        u32 sectors;
        int result;
    } cases[] = {
        {"sound", [](VMDK_SPARSE_HEADER*) {}, 65536, DISK_OK},
        {"stream directory left for later", [](VMDK_SPARSE_HEADER* h) { h->gdOffset = VMDK_GD_AT_END; h->rgdOffset = 0; }, 65536, DISK_OK},
        {"grain 1 sector", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 1; }, 65536, DISK_OK},
        {"directory of grain 1 too big", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 1; h->capacity = 8388608; }, 8388608, DISK_ERR_FORMAT},
        {"grain 65536", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 65536; }, 65536, DISK_OK},
        {"grain 0", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 0; }, 65536, DISK_ERR_FORMAT},
        {"grain 96", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 96; }, 65536, DISK_ERR_FORMAT},
        {"grain 2^33", [](VMDK_SPARSE_HEADER* h) { h->grainSize = 1ull << 33; }, 65536, DISK_ERR_FORMAT},
        {"capacity short", [](VMDK_SPARSE_HEADER*) {}, 65537, DISK_ERR_FORMAT},
        {"capacity 2^32", [](VMDK_SPARSE_HEADER* h) { h->capacity = 1ull << 32; }, 65536, DISK_ERR_FORMAT},
        {"overhead inside descriptor", [](VMDK_SPARSE_HEADER* h) { h->overHead = 20; }, 65536, DISK_ERR_FORMAT},
        {"overhead past the file", [](VMDK_SPARSE_HEADER* h) { h->overHead = 257; }, 65536, DISK_ERR_FORMAT},
        {"directory wraps", [](VMDK_SPARSE_HEADER* h) { h->gdOffset = ~0ull - 1; }, 65536, DISK_ERR_FORMAT},
        {"directory at the grains", [](VMDK_SPARSE_HEADER* h) { h->gdOffset = 128; }, 65536, DISK_ERR_FORMAT},
        {"redundant copy in the header", [](VMDK_SPARSE_HEADER* h) { h->rgdOffset = 0x100000000ull; }, 65536, DISK_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        VMDK_SPARSE_HEADER h = ValidHeader();
        c.change(&h);
        // Among grain sizes, 1, 128 and 65536 pass while 0, 96 and 2^33 are refused.
        EXPECT_EQ(VmdkSparseHeaderCheckGeometry(&h, c.sectors, fileBytes), c.result) << c.name;
    }
    // A grain of one sector needs 2^23 tables for 2^32 sectors: counted without wrapping.
    EXPECT_EQ(VmdkSparseTableCount(0xFFFFFFFFu, 1), 8388608u);
    // 65537 sectors in 128-sector grains make 513 grains, and at 512 per table that is 2 tables.
    EXPECT_EQ(VmdkSparseTableCount(65537, 128), 2u);
    // 2 tables need 8 bytes, one sector; 129 tables need 516 bytes, two sectors.
    EXPECT_EQ(VmdkSparseDirectorySectors(2), 1u);
    EXPECT_EQ(VmdkSparseDirectorySectors(129), 2u);
}

TEST(StreamMarker, Layouts)
{
    unsigned char bytes[512];
    VMDK_GRAIN_MARKER grain = {0x123456789Aull, 777};
    VmdkGrainMarkerEncode(&grain, bytes);
    // Grain marker: a 64-bit LBA at byte 0, then a 32-bit size at byte 8.
    EXPECT_EQ(LoadLe64(bytes), 0x123456789Aull);
    EXPECT_EQ(LoadLe32(bytes + 8), 777u);
    VMDK_GRAIN_MARKER back;
    VmdkGrainMarkerDecode(bytes, &back);
    EXPECT_EQ(back.lba, grain.lba);
    EXPECT_EQ(back.size, grain.size);
    // The 0xAA fill lets the later loop show that the encoder zeroes bytes 16..511.
    std::memset(bytes, 0xAA, sizeof(bytes));
    VmdkMetadataMarkerEncode(4, VMDK_MARKER_GRAIN_TABLE, bytes);
    VMDK_METADATA_MARKER marker;
    VmdkMetadataMarkerDecode(bytes, &marker);
    EXPECT_EQ(marker.value, 4u);
    EXPECT_EQ(marker.size, 0u);
    EXPECT_EQ(marker.type, (u32)VMDK_MARKER_GRAIN_TABLE);
    for (int i = 16; i < 512; i++)
        ASSERT_EQ(bytes[i], 0) << i;
}

} // namespace
