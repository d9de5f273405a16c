// Reading descriptors from files: text descriptor files and the embedded descriptors of sparse
// extents, those qemu-img writes included, and files that must be refused with an error code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor.h"
#include "disklib/vmdk/sparse_header.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/sparse_header_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Tests VmdkReadDescriptor on plain text descriptors, on descriptors embedded after a sparse
// extent header, on files it must refuse, and on files qemu-img writes. Read opens a path and
// passes a text buffer pre-filled with a dummy value. It keeps both the descriptor and the
// returned text buffer, which the descriptor's views point into, and on failure checks that the
// buffer came back empty. SparseFile builds a one-sector header followed by a zero-filled embedded
// area holding the given text.
struct Deleter {
    void operator()(void* p) const { MemFree(p); }
};
using DescriptorPtr = std::unique_ptr<VMDK_DESCRIPTOR, Deleter>;

// The text buffer is owned here and freed with MemFree; the descriptor's extent names point into
// it (see TextFile).
struct ReadResult {
    int code;
    DescriptorPtr descriptor;
    std::unique_ptr<char, Deleter> text;
    u32 length;
    u32 capacity;
};

ReadResult Read(const std::string& path)
{
    ReadResult r;
    r.descriptor.reset((VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR)));
    FILE* file = NULL;
    EXPECT_TRUE(FileOpen(path.c_str(), true, &file)) << path;
    // A dummy non-NULL buffer of length 1, so a failed read shows that the reader clears data and
    // length rather than leaving what it was given.
    TEXT_BUFFER text = {(char*)"x", 1, 1};
    r.code = VmdkReadDescriptor(file, r.descriptor.get(), &text);
    FileClose(file);
    r.text.reset(text.data);
    r.length = text.length;
    r.capacity = text.capacity;
    if (r.code != DISK_OK) {
        EXPECT_EQ(nullptr, text.data);
        EXPECT_EQ(0u, text.length);
    }
    return r;
}

std::string Str(const TEXT_VIEW& v)
{
    return std::string(v.data, v.length);
}

// A minimal flat base descriptor with no geometry lines, which a base disk may omit.
const std::string kFlat =
    "# Disk DescriptorFile\nversion=1\nCID=1\nparentCID=ffffffff\n"
    "createType=\"monolithicFlat\"\nRW 8 FLAT \"d-flat.vmdk\" 0\n"
    "ddb.virtualHWVersion = \"4\"\nddb.adapterType = \"ide\"\n";

// A sparse header sector for an extent of `capacity` sectors with an embedded area of
// descriptorSectors sectors, followed by the descriptor text padded to that area.
std::vector<unsigned char> SparseFile(u32 descriptorSectors, const std::string& text,
                                      u32 descriptorOffset = 1)
{
    VMDK_SPARSE_HEADER h = TestSparseHeader(128, descriptorSectors, 0, 1 + descriptorSectors, 128);
    h.descriptorOffset = descriptorOffset;
    std::vector<unsigned char> bytes(512 + descriptorSectors * 512, 0);
    VmdkSparseHeaderEncode(&h, bytes.data());
    // Text longer than the area is cut to fit, and the rest of the area stays zero.
    for (size_t i = 0; i < text.size() && 512 + i < bytes.size(); ++i) {
        bytes[512 + i] = (unsigned char)text[i];
    }
    return bytes;
}

}  // namespace

TEST(VmdkDescriptorRead, TextFile)
{
    TempDir dir;
    WriteFileText(dir.File("d.vmdk"), kFlat);
    ReadResult r = Read(dir.File("d.vmdk"));
    ASSERT_EQ(DISK_OK, r.code);
    // For a text file the buffer holds the whole file, so length and capacity both equal its size.
    EXPECT_EQ(kFlat.size(), r.length);
    EXPECT_EQ(kFlat.size(), r.capacity);
    EXPECT_EQ("d-flat.vmdk", Str(r.descriptor->extents[0].fileName));
    // The extent name is a view into the returned buffer at the name's offset in the text.
    EXPECT_EQ(r.text.get() + kFlat.find("d-flat"), r.descriptor->extents[0].fileName.data);

    // The text ends at its first NUL.
    WriteFileText(dir.File("nul.vmdk"), kFlat + std::string("\0garbage\xff", 9));
    r = Read(dir.File("nul.vmdk"));
    ASSERT_EQ(DISK_OK, r.code);
    // Length stops at the NUL, while capacity still counts the 9 bytes after it.
    EXPECT_EQ(kFlat.size(), r.length);
    EXPECT_EQ(kFlat.size() + 9, r.capacity);
}

TEST(VmdkDescriptorRead, EmbeddedDescriptor)
{
    TempDir dir;
    std::string text = kFlat;
    text.replace(text.find("monolithicFlat"), 14, "monolithicSparse");
    text.replace(text.find("FLAT \"d-flat.vmdk\" 0"), 20, "SPARSE \"d.vmdk\"");
    // Two sectors of embedded area give a capacity of 2 * 512 = 1024, while the length is the
    // text's own size.
    WriteFileBytes(dir.File("d.vmdk"), SparseFile(2, text));
    ReadResult r = Read(dir.File("d.vmdk"));
    ASSERT_EQ(DISK_OK, r.code);
    EXPECT_EQ(text.size(), r.length);
    EXPECT_EQ(1024u, r.capacity);
    EXPECT_EQ(0u, r.descriptor->flat);
}

// Each row: file bytes and the code the reader must answer. None may crash or read outside.
TEST(VmdkDescriptorRead, RefusedFiles)
{
    std::string split = kFlat;
    split.replace(split.find("monolithicFlat"), 14, "twoGbMaxExtentFlat");
    // big is exactly 131072 bytes, 128 KiB, padded with # so the padding forms one comment line.
    std::string big = kFlat + std::string(131072 - kFlat.size(), '#');
    std::string wide = kFlat;
    wide.replace(wide.find("RW 8"), 4, "RW 4294967296");
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        int code;
    } cases[] = {
        {"empty file", {}, DISK_ERR_READ},
        {"text of 128 KiB", std::vector<unsigned char>(big.begin(), big.end()), DISK_OK},
        {"text of 128 KiB + 1",
         [&] {
             // One byte over 128 KiB gives DISK_ERR_FORMAT, so 131072 bytes is the largest text
             // accepted.
             std::vector<unsigned char> b(big.begin(), big.end());
             b.push_back('#');
             return b;
         }(),
         DISK_ERR_FORMAT},
        {"neither UTF-8 nor Shift_JIS",
         [&] {
             std::vector<unsigned char> b(kFlat.begin(), kFlat.end());
             // The bytes 0x80 0xFF after the text make it valid in neither UTF-8 nor Shift_JIS, so
             // the file is refused with DISK_ERR_FORMAT.
             b.push_back(0x80);
             b.push_back(0xff);
             return b;
         }(),
         DISK_ERR_FORMAT},
        {"text that does not parse", {'v', 'e', 'r', '\n'}, DISK_ERR_READ},
        {"extent size beyond u32", std::vector<unsigned char>(wide.begin(), wide.end()),
         DISK_ERR_TOO_LARGE},
        {"embedded split descriptor", SparseFile(1, split), DISK_ERR_FORMAT},
        {"embedded area without descriptor", SparseFile(0, "", 0), DISK_ERR_FORMAT},
        {"embedded area past the end",
         [&] {
             // The header claims 64 sectors of embedded area, but a 4096-byte file has only 8
             // sectors, so reading the area fails with DISK_ERR_READ.
             std::vector<unsigned char> b = SparseFile(64, kFlat);
             b.resize(4096);
             return b;
         }(),
         DISK_ERR_READ},
        {"embedded garbage", SparseFile(1, std::string(512, '\x01')), DISK_ERR_READ},
        // Shorter than a sector: read as text, which ends at the header's first NUL.
        {"header only, 300 bytes",
         [&] {
             // At 300 bytes the file is shorter than a 512-byte header sector, so it is read as
             // text, ends at the first NUL in the header bytes and does not parse.
             std::vector<unsigned char> b = SparseFile(1, kFlat);
             b.resize(300);
             return b;
         }(),
         DISK_ERR_READ},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFileBytes(dir.File("x.vmdk"), c.bytes);
        EXPECT_EQ(c.code, Read(dir.File("x.vmdk")).code) << c.what;
    }
}

// Every subformat qemu-img writes: the descriptor is found and describes the raw file's size.
TEST(VmdkDescriptorRead, QemuSubformats)
{
    TempDir dir;
    // Each subformat qemu-img writes from 16384 sectors must yield a single extent of that size,
    // whose file exists beside the descriptor.
    const u64 sectors = 16384;
    WritePatternRaw(dir.File("raw"), sectors, 3);
    const struct {
        const char* subformat;
        int createType;
        u32 split;
        u32 flat;
    } formats[] = {
        {"monolithicSparse", VMDK_CREATE_MONOLITHIC_SPARSE, 0, 0},
        {"monolithicFlat", VMDK_CREATE_MONOLITHIC_FLAT, 0, 1},
        {"twoGbMaxExtentSparse", VMDK_CREATE_TWO_GB_SPARSE, 1, 0},
        {"twoGbMaxExtentFlat", VMDK_CREATE_TWO_GB_FLAT, 1, 1},
        {"streamOptimized", VMDK_CREATE_STREAM_OPTIMIZED, 0, 0},
    };
    for (const auto& f : formats) {
        std::string path = dir.File(std::string(f.subformat) + ".vmdk");
        QemuConvertRawToVmdk(dir.File("raw"), path, f.subformat);
        ReadResult r = Read(path);
        ASSERT_EQ(DISK_OK, r.code) << f.subformat;
        VMDK_DESCRIPTOR* d = r.descriptor.get();
        EXPECT_EQ(f.createType, VmdkCreateTypeFromText(&d->createType, d->textEncoding));
        EXPECT_EQ(f.split, d->split);
        EXPECT_EQ(f.flat, d->flat);
        EXPECT_EQ(0u, d->hasParent);
        ASSERT_EQ(1u, d->extentCount) << f.subformat;
        EXPECT_EQ(sectors, d->extents[0].sectors);
        // The extent name is taken relative to the directory holding the descriptor.
        EXPECT_TRUE(PathExists(dir.File(Str(d->extents[0].fileName)))) << f.subformat;
    }
}

// Large split disks: several extents whose sizes add up to the disk.
TEST(VmdkDescriptorRead, QemuSplitDiskBeyondFourGiB)
{
    TempDir dir;
    // 9 * 1024 * 1024 * 2 = 18874368 sectors of 512 bytes; truncate makes the 9 GiB file without
    // writing data.
    const u64 sectors = 9ull * 1024 * 1024 * 2;   // 9 GiB, all holes
    ASSERT_EQ(0, RunCommand("truncate -s 9G " + ShellQuote(dir.File("raw"))));
    for (const char* subformat : {"twoGbMaxExtentSparse", "twoGbMaxExtentFlat"}) {
        std::string path = dir.File(std::string(subformat) + ".vmdk");
        QemuConvertRawToVmdk(dir.File("raw"), path, subformat);
        ReadResult r = Read(path);
        ASSERT_EQ(DISK_OK, r.code) << subformat;
        // qemu-img splits this disk into five extents, whose sizes must add up to the whole disk.
        u64 total = 0;
        for (u32 i = 0; i < r.descriptor->extentCount; ++i) {
            total += r.descriptor->extents[i].sectors;
        }
        EXPECT_EQ(5u, r.descriptor->extentCount) << subformat;
        EXPECT_EQ(sectors, total) << subformat;
    }
}

// qemu's child descriptors carry geometry and adapter lines, which a child may not have.
TEST(VmdkDescriptorRead, QemuChildWithGeometryIsRefused)
{
    TempDir dir;
    WritePatternRaw(dir.File("raw"), 2048, 1);
    QemuConvertRawToVmdk(dir.File("raw"), dir.File("base.vmdk"), "monolithicSparse");
    std::string out;
    // qemu-img runs inside the directory, so the relative backing file name base.vmdk is found.
    ASSERT_EQ(0, RunCommand("cd " + ShellQuote(dir.Path()) +
                                " && qemu-img create -q -f vmdk -b base.vmdk -F vmdk child.vmdk",
                            &out))
        << out;
    // The child's geometry and adapter lines make the parse fail with DISK_ERR_READ, like the
    // child with geometry row in the parse tests.
    EXPECT_EQ(DISK_ERR_READ, Read(dir.File("child.vmdk")).code);
}
