// KTR images: descriptors beside raw images, reads and writes at the disk's edges, the
// zero query, and the disk handle over them. Every file is made at run time.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disklib/base/text_buffer.h"
#include "disklib/image/disk_handle.h"
#include "disklib/image/ktr_image.h"
#include "tests/support/temp_dir.h"

namespace {

// 2^20 bytes, the size of 2,048 sectors of 512 bytes.
const u64 kMiB = 1048576;

// Counts the entries of /proc/self/fd on Linux; "." and ".." and the folder's own descriptor add
// the same amount to every call, so only differences between two counts are used.
int OpenFileCount()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (folder != nullptr && readdir(folder) != nullptr)
        count++;
    if (folder != nullptr)
        closedir(folder);
    return count;
}

// A data file of size bytes, each byte a function of its position, so a read at the wrong
// place shows.
void MakeData(const std::string& path, u64 size)
{
    std::vector<unsigned char> bytes(size);
    for (u64 i = 0; i < size; i++)
        bytes[i] = (unsigned char)(i ^ (i >> 9) ^ (i >> 17));
    WriteFileBytes(path, bytes);
}

// Same formula as MakeData, giving the byte expected at any file position.
unsigned char DataByte(u64 position)
{
    return (unsigned char)(position ^ (position >> 9) ^ (position >> 17));
}

// A file of size bytes that is all zero but for the sectors listed, which hold 0xEE.
void MakeSparse(const std::string& path, u64 size, const std::vector<u32>& marked)
{
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    // ftruncate sets the size without writing data, so every sector not written below reads as
    // zero.
    ASSERT_EQ(0, ftruncate(fileno(file), (off_t)size));
    std::vector<unsigned char> sector(512, 0xEE);
    for (u32 s : marked) {
        ASSERT_EQ(0, fseeko(file, (off_t)s * 512, SEEK_SET));
        ASSERT_EQ(512u, fwrite(sector.data(), 1, 512, file));
    }
    ASSERT_EQ(0, fclose(file));
}

// Temporary folder, the data path and the descriptor path derived from it, and a KTR_IMAGE that is
// initialised on construction and closed on destruction.
struct KtrDisk {
    TempDir dir;
    // dir is declared first, so it is built before the initialisers of image and descriptor call
    // dir.File.
    std::string image = dir.File("disk.img");
    std::string descriptor = dir.File("disk.ktr");
    KTR_IMAGE ktr;

    KtrDisk() { KtrImageInit(&ktr); }
    ~KtrDisk() { KtrImageClose(&ktr); }
};

struct DescriptorCase {
    const char* name;
    std::string text;
    u64 dataSize;
    int expected;
};

// size must be at least text.size(), or the subtraction wraps around in size_t.
std::string Padded(const std::string& text, size_t size)
{
    return text + std::string(size - text.size(), ' ');
}

TEST(KtrDescriptor, HostileAndOddDescriptors)
{
    // Offset 512 and 2,048 sectors need 512 + 2,048 × 512 = 512 + kMiB bytes of data.
    const std::string good = "KTR 512 2048 16 63 512";
    const u64 fits = 512 + kMiB;
    // Each case gives descriptor text and data size: syntax faults give DISK_ERR_FORMAT, zero
    // geometry values DISK_ERR_ARGUMENT, sectors other than 512 bytes DISK_ERR_UNSUPPORTED, and
    // data shorter than offset plus size DISK_ERR_FORMAT.
    const DescriptorCase cases[] = {
        {"plain", good, fits, DISK_OK},
        {"blanks and tabs around", " \t KTR\t512  2048 16\t63 512 \t", fits, DISK_OK},
        {"quoted tokens", "\"KTR\" \"512\" 2048 16 63 \"512\"", fits, DISK_OK},
        {"longer first word", "KTRIMAGE 512 2048 16 63 512", fits, DISK_OK},
        {"ends at a NUL", good + std::string("\0 garbage \xff", 12), fits, DISK_OK},
        {"256 bytes", Padded(good, 256), fits, DISK_OK},
        {"257 bytes", Padded(good, 257), fits, DISK_ERR_FORMAT},
        {"line feed after", good + "\n", fits, DISK_ERR_FORMAT},
        {"CR LF after", good + "\r\n", fits, DISK_ERR_FORMAT},
        {"line break between", "KTR\n512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"empty file", "", fits, DISK_ERR_FORMAT},
        {"only blanks", "   \t ", fits, DISK_ERR_FORMAT},
        {"only a NUL", std::string("\0", 1), fits, DISK_ERR_FORMAT},
        {"five tokens", "KTR 512 2048 16 63", fits, DISK_ERR_FORMAT},
        {"seven tokens", good + " 7", fits, DISK_ERR_FORMAT},
        {"wrong word", "KTX 512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"short word", "KT 512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"lower case word", "ktr 512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"not UTF-8", "KTR 512 2048 16 63 512 \xff", fits, DISK_ERR_FORMAT},
        {"cut UTF-8", "KTR 512 2048 16 63 512\xc3", fits, DISK_ERR_FORMAT},
        {"offset above 32 bits", "KTR 4294967296 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"huge sector count", "KTR 0 99999999999999999999 16 63 512", fits, DISK_ERR_FORMAT},
        {"sign", "KTR +512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"negative", "KTR 512 -2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"hex", "KTR 0x200 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"stray quote", good + "\"", fits, DISK_ERR_FORMAT},
        {"quote inside a token", "KTR 5\"12 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"unterminated quote", "KTR \"512 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"empty quoted number", "KTR \"\" 2048 16 63 512", fits, DISK_ERR_FORMAT},
        {"zero heads", "KTR 512 2048 0 63 512", fits, DISK_ERR_ARGUMENT},
        {"zero sectors", "KTR 512 0 16 63 512", fits, DISK_ERR_ARGUMENT},
        {"zero sectors per track", "KTR 512 2048 16 0 512", fits, DISK_ERR_ARGUMENT},
        {"zero bytes per sector", "KTR 512 2048 16 63 0", fits, DISK_ERR_ARGUMENT},
        {"4096-byte sectors", "KTR 0 256 16 63 4096", fits, DISK_ERR_UNSUPPORTED},
        {"1024-byte sectors", "KTR 0 1024 16 63 1024", fits, DISK_ERR_UNSUPPORTED},
        {"data one byte short", good, fits - 1, DISK_ERR_FORMAT},
        {"no header room", "KTR 0 2048 16 63 512", kMiB, DISK_OK},
        {"no header room, short", "KTR 0 2048 16 63 512", kMiB - 1, DISK_ERR_FORMAT},
        // 2^23 sectors of 512 bytes are 2^32 bytes: 0 in 32-bit arithmetic.
        {"size wraps 32 bits", "KTR 0 8388608 16 63 512", kMiB, DISK_ERR_FORMAT},
        {"offset plus size wraps 32 bits", "KTR 4294967295 1 16 63 512", kMiB, DISK_ERR_FORMAT},
        {"largest disk", "KTR 4294967295 4294967295 255 63 512", kMiB, DISK_ERR_FORMAT},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        KtrDisk disk;
        WriteFileText(disk.descriptor, c.text);
        MakeData(disk.image, c.dataSize);
        // Counted before the open, so a failure that left the data file or scratch open shows as a
        // larger count.
        int filesBefore = OpenFileCount();
        EXPECT_EQ(c.expected, KtrImageOpen(&disk.ktr, disk.image.c_str(), true));
        if (c.expected != DISK_OK) {
            EXPECT_EQ(filesBefore, OpenFileCount()) << "no file stays open after a failure";
            EXPECT_EQ(nullptr, disk.ktr.dataFile);
            EXPECT_EQ(nullptr, disk.ktr.scratch);
        }
        // Also closes after a failed open, so closing an image that was never opened must leave
        // the count unchanged.
        KtrImageClose(&disk.ktr);
        EXPECT_EQ(filesBefore, OpenFileCount());
    }
}

TEST(KtrDescriptor, GoodDescriptorGivesOffsetAndGeometry)
{
    KtrDisk disk;
    WriteFileText(disk.descriptor, "KTR 512 2048 16 63 512");
    MakeData(disk.image, 512 + kMiB);
    ASSERT_EQ(DISK_OK, KtrImageOpen(&disk.ktr, disk.image.c_str(), true));
    DISK_GEOMETRY geometry;
    KtrImageGetGeometry(&disk.ktr, &geometry);
    EXPECT_EQ(2048u, geometry.totalSectors);
    EXPECT_EQ(16u, geometry.heads);
    EXPECT_EQ(63u, geometry.sectorsPerTrack);
    EXPECT_EQ(512u, geometry.bytesPerSector);
    // dataOffset holds the descriptor's first number, where sector 0 starts in the data file.
    EXPECT_EQ(512u, disk.ktr.dataOffset);
    EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageOpen(&disk.ktr, disk.image.c_str(), true))
        << "an open image is not opened over";
}

TEST(KtrDescriptor, MissingFilesAndOverlongPaths)
{
    TempDir dir;
    KTR_IMAGE ktr;
    KtrImageInit(&ktr);
    std::string image = dir.File("disk.img");
    MakeData(image, kMiB);
    // With no descriptor the path is no KTR image (DISK_ERR_ARGUMENT); a descriptor without its
    // data file gives DISK_ERR_OPEN.
    EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageOpen(&ktr, image.c_str(), true)) << "no descriptor";
    WriteFileText(dir.File("other.ktr"), "KTR 0 2048 16 63 512");
    EXPECT_EQ(DISK_ERR_OPEN, KtrImageOpen(&ktr, dir.File("other.img").c_str(), true))
        << "a descriptor without its data";
    // The image path is 4,093 characters; with ".ktr" appended the descriptor path has 4,097.
    std::string deep = dir.Path() + "/" + std::string(4092 - dir.Path().size(), 'a');
    EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageOpen(&ktr, deep.c_str(), true))
        << "the descriptor path does not fit";
    EXPECT_EQ(nullptr, ktr.dataFile);

    // Folders where files are expected: refused, nothing left open.
    int filesBefore = OpenFileCount();
    ASSERT_EQ(0, RunCommand("mkdir " + ShellQuote(dir.File("folder.ktr"))));
    // folder.ktr is a folder, so any result other than DISK_OK passes.
    EXPECT_NE(DISK_OK, KtrImageOpen(&ktr, dir.File("folder.img").c_str(), true));
    ASSERT_EQ(0, RunCommand("mkdir " + ShellQuote(dir.File("data"))));
    WriteFileText(dir.File("data.ktr"), "KTR 0 1 1 1 512");
    // The descriptor asks for one sector at offset 0 from a folder; the open may pass or fail, and
    // both are accepted.
    int result = KtrImageOpen(&ktr, dir.File("data").c_str(), true);
    if (result == DISK_OK) {
        // A folder's size may look large enough; its reads still fail.
        std::vector<unsigned char> sector(512);
        EXPECT_EQ(DISK_ERR_READ, KtrImageRead(&ktr, 0, 512, sector.data()));
        KtrImageClose(&ktr);
    }
    EXPECT_EQ(filesBefore, OpenFileCount());
}

TEST(KtrDescriptor, PathReplacesTheExtension)
{
    const struct {
        const char* image;
        const char* descriptor;
    } cases[] = {
        {"/vm/disk.img", "/vm/disk.ktr"},
        {"/vm/disk", "/vm/disk.ktr"},
        {"/vm/a.b/disk", "/vm/a.b/disk.ktr"},
        {"/vm/disk.vmdk.bak", "/vm/disk.vmdk.ktr"},
        {"/vm/name.", "/vm/name.ktr"},
        {"/vm/disk.ktr", "/vm/disk.ktr"},
        {"disk.raw", "disk.ktr"},
    };
    for (const auto& c : cases) {
        // 64 bytes hold every descriptor path in the table.
        char storage[64];
        TEXT_BUFFER out;
        TextBufferInit(&out, storage, 0, sizeof(storage));
        ASSERT_TRUE(KtrDescriptorPath(c.image, &out)) << c.image;
        EXPECT_STREQ(c.descriptor, storage);
    }
    char small[12];
    TEXT_BUFFER out;
    TextBufferInit(&out, small, 0, sizeof(small));
    // "/vm/disk.ktr" has 12 characters, so a 12-byte buffer leaves no room for the terminator.
    EXPECT_FALSE(KtrDescriptorPath("/vm/disk.img", &out)) << "13 bytes with the terminator";
}

TEST(KtrImage, ReadsAndWritesAtTheEdges)
{
    KtrDisk disk;
    WriteFileText(disk.descriptor, "KTR 512 2048 16 63 512");
    MakeData(disk.image, 512 + kMiB);
    ASSERT_EQ(DISK_OK, KtrImageOpen(&disk.ktr, disk.image.c_str(), false));
    std::vector<unsigned char> buffer(1024);

    // 1,048,064 = kMiB − 512, the last sector; its bytes lie at file position 512 + offset because
    // of the data offset.
    ASSERT_EQ(DISK_OK, KtrImageRead(&disk.ktr, 1048064, 512, buffer.data()));
    for (u64 i = 0; i < 512; i++)
        ASSERT_EQ(DataByte(512 + 1048064 + i), buffer[i]) << i;
    ASSERT_EQ(DISK_OK, KtrImageRead(&disk.ktr, 0, 3, buffer.data()));
    EXPECT_EQ(DataByte(512), buffer[0]) << "sector 0 starts at the data offset";
    // A zero-length read exactly at the end is accepted.
    EXPECT_EQ(DISK_OK, KtrImageRead(&disk.ktr, kMiB, 0, buffer.data()));

    const struct {
        u64 offset;
        u32 length;
    } outside[] = {
        {1048065, 512},  {kMiB, 1},         {kMiB + 1, 0},           {0, 1048577},
        {1ull << 63, 1}, {~0ull, 1},        {~0ull - 100, 512},      {~0ull - 511, 1024},
        {0, ~0u},        {(1ull << 63) - 1, 0},
    };
    for (const auto& o : outside) {
        SCOPED_TRACE(o.offset);
        EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageRead(&disk.ktr, o.offset, o.length, buffer.data()));
        EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageWrite(&disk.ktr, o.offset, o.length, buffer.data()));
    }

    std::vector<unsigned char> sector(512, 0x5A);
    // Writes the last sector, then checks the raw file after closing.
    ASSERT_EQ(DISK_OK, KtrImageWrite(&disk.ktr, 1048064, 512, sector.data()));
    KtrImageClose(&disk.ktr);
    std::vector<unsigned char> bytes = ReadFileBytes(disk.image);
    ASSERT_EQ(512 + kMiB, bytes.size()) << "the file does not grow";
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 512, bytes.end()), sector);
    EXPECT_EQ(DataByte(1048575), bytes[1048575]) << "the sector before is untouched";
}

TEST(KtrImage, ReadOnlyImageRefusesWrites)
{
    KtrDisk disk;
    WriteFileText(disk.descriptor, "KTR 0 2048 16 63 512");
    MakeData(disk.image, kMiB);
    ASSERT_EQ(DISK_OK, KtrImageOpen(&disk.ktr, disk.image.c_str(), true));
    std::vector<unsigned char> sector(512, 0x5A);
    EXPECT_EQ(DISK_ERR_WRITE, KtrImageWrite(&disk.ktr, 0, 512, sector.data()));
    KtrImageClose(&disk.ktr);
    EXPECT_EQ(DataByte(0), ReadFileBytes(disk.image)[0]);
    // After KtrImageClose the image reads nothing and gives DISK_ERR_ARGUMENT.
    EXPECT_EQ(DISK_ERR_ARGUMENT, KtrImageRead(&disk.ktr, 0, 1, sector.data()))
        << "a closed image reads nothing";
}

TEST(KtrImage, ReadFailsWhenTheFileShrinksBehindItsBack)
{
    KtrDisk disk;
    WriteFileText(disk.descriptor, "KTR 0 2048 16 63 512");
    MakeData(disk.image, kMiB);
    ASSERT_EQ(DISK_OK, KtrImageOpen(&disk.ktr, disk.image.c_str(), true));
    // Halves the file while the image is open; offset kMiB − 512 now lies past the end of file.
    ASSERT_EQ(0, truncate(disk.image.c_str(), kMiB / 2));
    std::vector<unsigned char> sector(512);
    EXPECT_EQ(DISK_ERR_READ, KtrImageRead(&disk.ktr, kMiB - 512, 512, sector.data()));
    u8 unused = 7;
    // The zero query over the whole disk also meets the short file and reports the read error.
    EXPECT_EQ(DISK_ERR_READ, KtrImageIsRangeZero(&disk.ktr, 0, 2048, &unused));
}

TEST(KtrImage, ZeroQueryExaminesExactlyTheRange)
{
    // 10,001 sectors; the range 5,000..9,999 spans two scratch chunks.
    const u32 total = 10001;
    const struct {
        const char* name;
        std::vector<u32> marked;
        u32 first;
        u32 count;
        int result;
        u8 unused;
    } cases[] = {
        {"zeros between marked neighbours", {4999, 10000}, 5000, 5000, DISK_OK, 1},
        {"first sector marked", {5000}, 5000, 5000, DISK_OK, 0},
        {"last sector marked", {9999}, 5000, 5000, DISK_OK, 0},
        {"marked in the second chunk", {9096}, 5000, 5000, DISK_OK, 0},
        {"whole disk", {10000}, 0, total, DISK_OK, 0},
        {"empty range at the end", {}, total, 0, DISK_OK, 1},
        {"one past the end", {}, total, 1, DISK_ERR_ARGUMENT, 0},
        {"wrapping range", {}, 0xFFFFFFFFu, 2, DISK_ERR_ARGUMENT, 0},
        {"count too large", {}, 1, total, DISK_ERR_ARGUMENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KtrDisk disk;
        WriteFileText(disk.descriptor, "KTR 0 10001 16 63 512");
        // 10,001 × 512 bytes, zero except the marked sectors.
        MakeSparse(disk.image, (u64)total * 512, c.marked);
        ASSERT_EQ(DISK_OK, KtrImageOpen(&disk.ktr, disk.image.c_str(), true));
        // Starts at 7; the error cases expect 0, so the query writes the flag even when it fails.
        u8 unused = 7;
        EXPECT_EQ(c.result, KtrImageIsRangeZero(&disk.ktr, c.first, c.count, &unused));
        EXPECT_EQ(c.unused, unused);
    }
}

TEST(KtrImage, OpenDataChecksTheLayout)
{
    KtrDisk disk;
    MakeData(disk.image, kMiB);
    DISK_GEOMETRY geometry = {2048, 16, 63, 512};
    EXPECT_EQ(DISK_ERR_OPEN,
              KtrImageOpenData(&disk.ktr, disk.dir.File("none").c_str(), true, 0, &geometry));
    // Offset 1 with 2,048 sectors needs kMiB + 1 bytes, one more than the file has, so the layout
    // is refused and no data file is kept.
    EXPECT_EQ(DISK_ERR_FORMAT, KtrImageOpenData(&disk.ktr, disk.image.c_str(), true, 1, &geometry));
    EXPECT_EQ(nullptr, disk.ktr.dataFile);
    ASSERT_EQ(DISK_OK, KtrImageOpenData(&disk.ktr, disk.image.c_str(), true, 0, &geometry));
    // A successful open sets up the scratch buffer.
    EXPECT_NE(nullptr, disk.ktr.scratch);
}

TEST(KtrImage, OpensThroughTheDiskHandle)
{
    TempDir dir;
    std::string image = dir.File("raw.img");
    MakeData(image, 512 + kMiB);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&handle, image.c_str(), true))
        << "a plain file without a descriptor is no image";
    EXPECT_EQ(DISK_TYPE_NONE, handle.type);

    WriteFileText(dir.File("raw.ktr"), "KTR 512 2048 16 63 512");
    ASSERT_EQ(DISK_OK, ImageOpenByPath(&handle, image.c_str(), true));
    EXPECT_EQ(DISK_TYPE_KTR, handle.type);
    DISK_GEOMETRY geometry = {};
    ImageGetGeometry(&handle, &geometry);
    EXPECT_EQ(2048u, geometry.totalSectors);
    std::vector<unsigned char> buffer(512);
    ASSERT_EQ(DISK_OK, ImageRead(&handle, 1048064, 512, buffer.data()));
    EXPECT_EQ(DataByte(512 + 1048064), buffer[0]);
    // 1,048,065 + 512 ends one byte past the 2,048 sectors.
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&handle, 1048065, 512, buffer.data()));
    // Opened with true, so writes give DISK_ERR_WRITE.
    EXPECT_EQ(DISK_ERR_WRITE, ImageWrite(&handle, 0, 512, buffer.data()));
    u8 unused = 7;
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&handle, nullptr, 0, 2048, &unused, nullptr, nullptr));
    // The sectors hold MakeData bytes, which are not all zero.
    EXPECT_EQ(0, unused);
    u8 hole = 7;
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnallocated(&handle, nullptr, 0, 1, &hole));
    EXPECT_FALSE(ImageHasParent(&handle));
    ImageClose(&handle);
    EXPECT_EQ(DISK_TYPE_NONE, handle.type);

    WriteFileText(dir.File("raw.ktr"), "KTR 512 2048 16 63 512\n");
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&handle, image.c_str(), true))
        << "a malformed descriptor is no image to detection";
    // With the data gone and the descriptor back in good form, detection reports DISK_ERR_OPEN.
    ASSERT_EQ(0, remove(image.c_str()));
    WriteFileText(dir.File("raw.ktr"), "KTR 512 2048 16 63 512");
    EXPECT_EQ(DISK_ERR_OPEN, ImageOpenByPath(&handle, image.c_str(), true));
}

} // namespace
