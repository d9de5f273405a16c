// The handle's life cycle and dispatch, the zero disk, the resized view and detection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"

namespace {

// Geometry of 1,000 sectors of 512 bytes, 512,000 bytes in all, so 511,488 = 999 × 512 is the
// start of its last sector in the resized-view tests below.
const DISK_GEOMETRY kGeometry = {1000, 16, 63, 512};

// Opens a zero disk in the constructor and closes it in the destructor, so the handle is closed
// even when an ASSERT ends a test early; the open is checked with EXPECT, so a failed open lets
// the test go on with an empty handle.
struct ZeroDiskHandle {
    DISK_HANDLE handle;
    ZeroDiskHandle(const DISK_GEOMETRY& geometry = kGeometry)
    {
        ImageHandleInit(&handle);
        EXPECT_EQ(DISK_OK, ImageOpenZeroDisk(&handle, &geometry));
    }
    // Tests may close the handle themselves before this runs, because closing an empty handle
    // again is accepted, as the first test shows.
    ~ZeroDiskHandle() { ImageClose(&handle); }
};

// Compares all four fields, so a check against prefilled marker values proves that a call left the
// caller's struct untouched.
bool GeometryEquals(const DISK_GEOMETRY& a, const DISK_GEOMETRY& b)
{
    return a.totalSectors == b.totalSectors && a.heads == b.heads &&
           a.sectorsPerTrack == b.sectorsPerTrack && a.bytesPerSector == b.bytesPerSector;
}

// An initialised handle has type DISK_TYPE_NONE and a null impl; every query on it gives
// DISK_ERR_ARGUMENT or false, and ImageGetGeometry writes nothing.
TEST(DiskHandle, EmptyHandleRefusesEverythingAndClosesHarmlessly)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    EXPECT_EQ(DISK_TYPE_NONE, handle.type);
    EXPECT_EQ(nullptr, handle.impl);
    // Two closes in a row check that ImageClose accepts a handle that holds nothing, and still
    // does after a close.
    ImageClose(&handle);
    ImageClose(&handle);
    // Marker values that no call would write, so the comparison below shows that ImageGetGeometry
    // left the struct as it was.
    DISK_GEOMETRY geometry = {7, 8, 9, 10};
    ImageGetGeometry(&handle, &geometry);
    EXPECT_TRUE(GeometryEquals(DISK_GEOMETRY{7, 8, 9, 10}, geometry));
    u8 buffer[512];
    u8 flag = 5;
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&handle, 0, 512, buffer));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageWrite(&handle, 0, 512, buffer));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnused(&handle, NULL, 0, 1, &flag, NULL, NULL));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnallocated(&handle, NULL, 0, 1, &flag));
    EXPECT_FALSE(ImageHasParent(&handle));
    EXPECT_FALSE(ImageIsSelfContained(&handle));
}

TEST(DiskHandle, ZeroDiskReadsZerosAndRefusesWrites)
{
    ZeroDiskHandle zero;
    DISK_GEOMETRY geometry = {};
    ImageGetGeometry(&zero.handle, &geometry);
    EXPECT_TRUE(GeometryEquals(kGeometry, geometry));
    EXPECT_EQ(DISK_TYPE_ZERO, zero.handle.type);

    // Filled with 0xAB so that a read which returned DISK_OK without writing the buffer would fail
    // the comparison.
    std::vector<u8> buffer(4096, 0xAB);
    // Any position reads zeros, also beyond the geometry.
    EXPECT_EQ(DISK_OK, ImageRead(&zero.handle, 10ull << 40, 4096, buffer.data()));
    EXPECT_EQ(std::vector<u8>(4096, 0), buffer);
    // The zero disk answers a well-formed write with DISK_ERR_WRITE rather than DISK_ERR_ARGUMENT,
    // so the code tells a read-only target apart from a bad request.
    EXPECT_EQ(DISK_ERR_WRITE, ImageWrite(&zero.handle, 0, 512, buffer.data()));

    u8 unused = 0;
    // The whole 1,000-sector range counts as unused, while the unallocated query is refused for
    // this type with DISK_ERR_ARGUMENT.
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&zero.handle, NULL, 0, 1000, &unused, NULL, NULL));
    EXPECT_EQ(1, unused);
    u8 hole = 0;
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnallocated(&zero.handle, NULL, 0, 1, &hole));
    EXPECT_FALSE(ImageHasParent(&zero.handle));
    EXPECT_FALSE(ImageIsSelfContained(&zero.handle));

    // Closing here and once more in ZeroDiskHandle's destructor also covers the second close of a
    // handle that did hold an image.
    ImageClose(&zero.handle);
    EXPECT_EQ(DISK_TYPE_NONE, zero.handle.type);
    EXPECT_EQ(nullptr, zero.handle.impl);
}

// Offsets with the top bit set are refused before dispatch, even on the zero disk, which ignores
// position: 0x7FFFFFFFFFFFFE00 is the last 512-aligned offset below 2^63 and reads, 2^63 does not.
TEST(DiskHandle, OffsetsAtOrAbove2To63AreRefused)
{
    ZeroDiskHandle zero;
    u8 buffer[512];
    EXPECT_EQ(DISK_OK, ImageRead(&zero.handle, 0x7FFFFFFFFFFFFE00ull, 512, buffer));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&zero.handle, 0x8000000000000000ull, 512, buffer));
    // ~0 plus a length of 1 would also wrap to 0 in 64 bits; the top-bit rule refuses it first.
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&zero.handle, ~0ull, 1, buffer));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageWrite(&zero.handle, 0x8000000000000000ull, 512, buffer));
}

// Each open function refuses a handle whose impl is set, even with a path that does not exist, and
// leaves the held image and its geometry as they were.
TEST(DiskHandle, OpeningIntoAHandleThatHoldsAnImageIsRefusedAndKeepsIt)
{
    ZeroDiskHandle zero;
    // Kept to show that none of the refused opens freed or replaced the image.
    void* held = zero.handle.impl;
    DISK_GEOMETRY other = {5, 1, 1, 512};
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenZeroDisk(&zero.handle, &other));

    ZeroDiskHandle parent;
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenResizedView(&zero.handle, &parent.handle, false, 10));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenKtr(&zero.handle, "/nonexistent/disk.img", true));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&zero.handle, "/nonexistent/disk.vmdk", true));

    EXPECT_EQ(held, zero.handle.impl);
    DISK_GEOMETRY geometry = {};
    ImageGetGeometry(&zero.handle, &geometry);
    EXPECT_TRUE(GeometryEquals(kGeometry, geometry));
}

// A view needs a parent that holds an image: an empty handle, NULL and the view itself are all
// refused, and the view stays empty.
TEST(DiskHandle, ResizedViewNeedsAParentWithAnImage)
{
    DISK_HANDLE empty;
    ImageHandleInit(&empty);
    DISK_HANDLE view;
    ImageHandleInit(&view);
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenResizedView(&view, &empty, false, 100));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenResizedView(&view, NULL, false, 100));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenResizedView(&view, &view, false, 100));
    EXPECT_EQ(DISK_TYPE_NONE, view.type);
    EXPECT_EQ(nullptr, view.impl);
}

TEST(DiskHandle, ResizedViewBoundsAndParentEnd)
{
    // 2,000 virtual sectors over a 1,000-sector parent. The zero disk refuses writes, so
    // a write that reaches the parent shows as DISK_ERR_WRITE while one beyond it is dropped.
    ZeroDiskHandle parent;
    DISK_HANDLE view;
    ImageHandleInit(&view);
    // The view keeps the parent's heads, sectors per track and sector size and replaces only
    // totalSectors, here 2,000.
    ASSERT_EQ(DISK_OK, ImageOpenResizedView(&view, &parent.handle, false, 2000));
    DISK_GEOMETRY geometry = {};
    ImageGetGeometry(&view, &geometry);
    EXPECT_TRUE(GeometryEquals(DISK_GEOMETRY{2000, 16, 63, 512}, geometry));

    std::vector<u8> buffer(1024, 0xEE);
    // At 511,488 = 999 × 512 the 1,024 bytes cover the parent's last sector and the first virtual
    // sector past it; both halves read as zeros.
    EXPECT_EQ(DISK_OK, ImageRead(&view, 511488, 1024, buffer.data()));
    EXPECT_EQ(std::vector<u8>(1024, 0), buffer);
    // 600,000 lies beyond the parent's 512,000 bytes, so the whole read is answered with zeros.
    EXPECT_EQ(DISK_OK, ImageRead(&view, 600000, 1024, buffer.data()));
    // The view holds 2,000 × 512 = 1,024,000 bytes: a read ending exactly there passes, one
    // starting a byte later ends one byte past it and is refused.
    EXPECT_EQ(DISK_OK, ImageRead(&view, 1024000 - 1024, 1024, buffer.data()));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&view, 1024000 - 1023, 1024, buffer.data()));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&view, 0x7FFFFFFFFFFFFFFFull, 1024, buffer.data()));

    // A write wholly beyond the parent is dropped and reports DISK_OK; a write across the parent's
    // end sends its first 512 bytes to the zero disk and takes on its DISK_ERR_WRITE.
    EXPECT_EQ(DISK_OK, ImageWrite(&view, 600000, 1024, buffer.data()));
    EXPECT_EQ(DISK_ERR_WRITE, ImageWrite(&view, 511488, 1024, buffer.data()));
    // Offset 1,024,000 is the view's end, so even a single byte is out of range.
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageWrite(&view, 1024000, 1, buffer.data()));

    // Each case gives a sector range, the expected result and the expected flag; the error cases
    // expect the flag to stay at the 0 it is set to before each call.
    struct {
        u32 first, count;
        int result;
        u8 unused;
    } cases[] = {
        {0, 2000, DISK_OK, 1},                  // cut at the parent's end
        {1500, 500, DISK_OK, 1},                // wholly beyond the parent
        {1999, 2, DISK_ERR_ARGUMENT, 0},        // beyond the view
        {0xFFFFFFF0u, 0x20, DISK_ERR_ARGUMENT, 0},   // first + count wraps in 32 bits
    };
    for (const auto& c : cases) {
        u8 unused = 0;
        EXPECT_EQ(c.result, ImageIsRangeUnused(&view, NULL, c.first, c.count, &unused, NULL, NULL))
            << c.first << "+" << c.count;
        EXPECT_EQ(c.unused, unused) << c.first << "+" << c.count;
    }
    u8 hole = 0;
    // A resized view refuses the unallocated query, as the zero disk below it does.
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnallocated(&view, NULL, 0, 1, &hole));
    ImageClose(&view);
    // The view did not own the parent, which still works.
    EXPECT_EQ(DISK_OK, ImageRead(&parent.handle, 0, 1024, buffer.data()));
}

// With the ownership flag true, closing the view also closes and frees the parent from
// ImageHandleAlloc; this test never frees parent itself.
TEST(DiskHandle, ResizedViewThatOwnsItsParentClosesAndFreesIt)
{
    DISK_HANDLE* parent = ImageHandleAlloc();
    ASSERT_NE(nullptr, parent);
    ImageHandleInit(parent);
    ASSERT_EQ(DISK_OK, ImageOpenZeroDisk(parent, &kGeometry));
    DISK_HANDLE view;
    ImageHandleInit(&view);
    ASSERT_EQ(DISK_OK, ImageOpenResizedView(&view, parent, true, 500));
    u8 buffer[512];
    // 500 sectors end at 256,000 bytes: sector 499 reads, sector 500 is refused although the
    // parent has 1,000.
    EXPECT_EQ(DISK_OK, ImageRead(&view, 499 * 512, 512, buffer));
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&view, 500 * 512, 512, buffer));
    // The leak checker of the sanitizer build reports a parent left behind.
    ImageClose(&view);
    EXPECT_EQ(DISK_TYPE_NONE, view.type);
}

// Type values are written straight into the handle to reach dispatch: 1, 9 and 27 answer reads
// with DISK_ERR_UNSUPPORTED, while 28, −2 and 1000 are refused as arguments; the unallocated query
// differs per type.
TEST(DiskHandle, ReservedAndUnknownTypesAnswerFromTheTables)
{
    struct {
        i32 type;
        int readResult;
        int unallocatedResult;
    } cases[] = {
        {1, DISK_ERR_UNSUPPORTED, DISK_OK},
        {9, DISK_ERR_UNSUPPORTED, DISK_ERR_UNSUPPORTED},
        {27, DISK_ERR_UNSUPPORTED, DISK_OK},
        {28, DISK_ERR_ARGUMENT, DISK_ERR_ARGUMENT},
        {-2, DISK_ERR_ARGUMENT, DISK_ERR_ARGUMENT},
        {1000, DISK_ERR_ARGUMENT, DISK_ERR_ARGUMENT},
    };
    for (const auto& c : cases) {
        DISK_HANDLE handle;
        handle.type = c.type;
        // A real MemAlloc block, since ImageClose is expected to release it and leave impl null,
        // as checked after the close.
        handle.impl = MemAlloc(16);
        u8 buffer[16];
        // Starts at 7; where the unallocated query succeeds it must have written 0.
        u8 hole = 7;
        EXPECT_EQ(c.readResult, ImageRead(&handle, 0, 16, buffer)) << c.type;
        EXPECT_EQ(c.unallocatedResult, ImageIsRangeUnallocated(&handle, NULL, 0, 1, &hole))
            << c.type;
        if (c.unallocatedResult == DISK_OK) {
            EXPECT_EQ(0, hole);
        }
        EXPECT_FALSE(ImageHasParent(&handle));
        DISK_GEOMETRY geometry = {1, 2, 3, 4};
        ImageGetGeometry(&handle, &geometry);
        EXPECT_TRUE(GeometryEquals(DISK_GEOMETRY{1, 2, 3, 4}, geometry));
        ImageClose(&handle);
        EXPECT_EQ(nullptr, handle.impl);
    }
}

// Records each (done, total) pair the callback receives; answer is what the callback returns, so
// the test can make it ask for a stop.
struct ProgressLog {
    std::vector<std::pair<u64, u64>> calls;
    bool answer = true;
};

// user is the ProgressLog given as the context's user pointer.
bool RecordProgress(u64 done, u64 total, void* user)
{
    ProgressLog* log = static_cast<ProgressLog*>(user);
    log->calls.push_back({done, total});
    return log->answer;
}

TEST(DiskHandle, ProgressAdaptorCountsFromTheRangeStart)
{
    ProgressLog log;
    // Callback, user, range start 1,000, total 5,000, nothing processed yet; the adaptor adds each
    // step to processed and reports start plus processed: 128 gives 1,128, 64 more 1,192, 8 more
    // 1,200, with processed ending at 200.
    IMAGE_PROGRESS_CONTEXT context = {RecordProgress, &log, 1000, 5000, 0};
    IMAGE_PROGRESS_FUNCTION progress = ImageProgressAdaptor();
    EXPECT_TRUE(progress(128, &context));
    EXPECT_TRUE(progress(64, &context));
    // From here the callback returns false, and the adaptor passes that false back to its caller.
    log.answer = false;
    EXPECT_FALSE(progress(8, &context));
    ASSERT_EQ(3u, log.calls.size());
    EXPECT_EQ((std::pair<u64, u64>{1128, 5000}), log.calls[0]);
    EXPECT_EQ((std::pair<u64, u64>{1192, 5000}), log.calls[1]);
    EXPECT_EQ((std::pair<u64, u64>{1200, 5000}), log.calls[2]);
    EXPECT_EQ(200u, context.processed);

    // With no callback the adaptor just returns true, so the work goes on without reports.
    IMAGE_PROGRESS_CONTEXT silent = {NULL, NULL, 0, 10, 0};
    EXPECT_TRUE(progress(10, &silent));
}

// A raw image of 1,000 sectors; sector i holds the byte i % 251 + 1, the last 100 are zero.
std::vector<unsigned char> PatternDisk()
{
    // 512,000 bytes, all zero; only the first 900 sectors are filled below.
    std::vector<unsigned char> bytes(1000 * 512, 0);
    for (size_t i = 0; i < 900 * 512; ++i) {
        // i / 512 is the sector number; % 251 + 1 keeps values in 1..251, so no filled byte is
        // zero: sector 0 holds 1, sector 449 holds 449 % 251 + 1 = 199.
        bytes[i] = static_cast<unsigned char>((i / 512) % 251 + 1);
    }
    return bytes;
}

TEST(DiskHandle, ResizedViewShowsParentDataThenZeros)
{
    TempDir dir;
    const std::string image = dir.File("parent.img");
    std::vector<unsigned char> original = PatternDisk();
    WriteFileBytes(image, original);
    // Data offset 0, 1,000 sectors, 16 heads, 63 sectors per track, 512 bytes per sector.
    WriteFileText(KtrDescriptorPath(image), "KTR 0 1000 16 63 512");
    DISK_HANDLE parent;
    ImageHandleInit(&parent);
    // false opens the image writable, so the writes through the view below reach the file.
    ASSERT_EQ(DISK_OK, ImageOpenKtr(&parent, image.c_str(), false));
    DISK_HANDLE view;
    ImageHandleInit(&view);
    ASSERT_EQ(DISK_OK, ImageOpenResizedView(&view, &parent, false, 2000));

    std::vector<u8> buffer(1024, 0xEE);
    // 448 × 512 + 512 = 449 × 512, so the 1,024 bytes must equal parent sectors 449 and 450 of the
    // source.
    ASSERT_EQ(DISK_OK, ImageRead(&view, 448 * 512 + 512, 1024, buffer.data()));
    EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + 1024),
              std::vector<u8>(original.begin() + 449 * 512, original.begin() + 451 * 512));
    // A view smaller than its parent ends where it says.
    DISK_HANDLE shrunk;
    ImageHandleInit(&shrunk);
    ASSERT_EQ(DISK_OK, ImageOpenResizedView(&shrunk, &parent, false, 500));
    // Start 499 × 512 + 1 plus 512 bytes ends one byte past the shrunk view's 256,000 bytes.
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageRead(&shrunk, 499 * 512 + 1, 512, buffer.data()));
    ImageClose(&shrunk);

    // 511,488 is the last parent sector: 512 bytes of it, then 512 zeros.
    std::vector<unsigned char> lastSector(512, 0x5A);
    // Sector 999 was zero in the pattern; the file is rewritten while the parent stays open, and
    // the read below must see the new bytes.
    std::copy(lastSector.begin(), lastSector.end(), original.begin() + 999 * 512);
    WriteFileBytes(image, original);
    ASSERT_EQ(DISK_OK, ImageRead(&view, 511488, 1024, buffer.data()));
    EXPECT_EQ(std::vector<u8>(512, 0x5A), std::vector<u8>(buffer.begin(), buffer.begin() + 512));
    EXPECT_EQ(std::vector<u8>(512, 0), std::vector<u8>(buffer.begin() + 512, buffer.end()));

    // Writes beyond the parent are dropped; the part inside reaches the file.
    std::vector<u8> ones(1024, 0x11);
    EXPECT_EQ(DISK_OK, ImageWrite(&view, 600000, 1024, ones.data()));
    // The write across the parent's end puts its first 512 bytes into sector 999 and drops the
    // rest, so the expected copy is updated for the final file comparison.
    EXPECT_EQ(DISK_OK, ImageWrite(&view, 511488, 1024, ones.data()));
    std::fill(original.begin() + 999 * 512, original.end(), 0x11);

    u8 unused = 9;
    // Sectors 0..899 hold data, so the whole view is not unused.
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&view, NULL, 0, 2000, &unused, NULL, NULL));
    EXPECT_EQ(0, unused);
    // Sectors 900..998 are still zero in the file.
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&view, NULL, 900, 99, &unused, NULL, NULL));
    EXPECT_EQ(1, unused);
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&view, NULL, 950, 1050, &unused, NULL, NULL));
    EXPECT_EQ(0, unused);   // sector 999 now holds data
    // A range wholly beyond the parent counts as unused.
    EXPECT_EQ(DISK_OK, ImageIsRangeUnused(&view, NULL, 1000, 1000, &unused, NULL, NULL));
    EXPECT_EQ(1, unused);

    ImageClose(&view);
    ImageClose(&parent);
    // After both closes the file matches the expected copy: the write at 600,000 left no trace and
    // the file did not grow.
    EXPECT_EQ(original, ReadFileBytes(image));
}

TEST(ImageDetection, KtrDescriptorBesideTheFileOpensIt)
{
    TempDir dir;
    // Without extension, with another one, and a ".vmdk" that is no VMDK descriptor.
    for (const char* name : {"disk.img", "rawdisk", "disk.VMDK", "disk.vmdk.bak"}) {
        const std::string image = dir.File(name);
        WriteFileBytes(image, PatternDisk());
        // Offset 512 and 999 sectors: 512 + 999 × 512 = 512,000 bytes, exactly the size of the
        // pattern file.
        WriteFileText(KtrDescriptorPath(image), "KTR 512 999 16 63 512");
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(DISK_OK, ImageOpenByPath(&handle, image.c_str(), true)) << name;
        EXPECT_EQ(DISK_TYPE_KTR, handle.type);
        DISK_GEOMETRY geometry = {};
        ImageGetGeometry(&handle, &geometry);
        EXPECT_TRUE(GeometryEquals(DISK_GEOMETRY{999, 16, 63, 512}, geometry));
        u8 sector[512];
        ASSERT_EQ(DISK_OK, ImageRead(&handle, 0, 512, sector));
        EXPECT_EQ(2, sector[0]);   // the data starts at byte 512
        u8 hole = 0;
        // A KTR handle refuses the unallocated query.
        EXPECT_EQ(DISK_ERR_ARGUMENT, ImageIsRangeUnallocated(&handle, NULL, 0, 1, &hole));
        EXPECT_FALSE(ImageHasParent(&handle));
        ImageClose(&handle);
        // "disk.img" and "disk.VMDK" both map to disk.ktr, so each pass removes its files before
        // the next name is set up.
        RunCommand("rm -f " + ShellQuote(image) + " " + ShellQuote(KtrDescriptorPath(image)));
    }

    // A descriptor whose data file is missing ends detection with DISK_ERR_OPEN.
    WriteFileText(dir.File("gone.ktr"), "KTR 0 10 16 63 512");
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    // gone.ktr exists for gone.img, so detection finds a descriptor and then fails to open the
    // missing data file.
    EXPECT_EQ(DISK_ERR_OPEN, ImageOpenByPath(&handle, dir.File("gone.img").c_str(), true));
    // A descriptor that does not parse is no image.
    WriteFileBytes(dir.File("bad.img"), PatternDisk());
    // The trailing line feed is a format error to KtrImageOpen, which detection reports as
    // DISK_ERR_ARGUMENT.
    WriteFileText(dir.File("bad.ktr"), "KTR 0 10 16 63 512\n");
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&handle, dir.File("bad.img").c_str(), true));
    EXPECT_EQ(nullptr, handle.impl);
}

TEST(ImageDetection, PlainFileWithoutDescriptorIsNoImage)
{
    TempDir dir;
    WriteFileBytes(dir.File("disk.img"), std::vector<unsigned char>(4096, 0));
    WriteFileBytes(dir.File("disk.vmdk.bak"), std::vector<unsigned char>(4096, 0));
    // missing.raw has neither data nor descriptor; all three names give the same result as a plain
    // file.
    for (const char* name : {"disk.img", "disk.vmdk.bak", "missing.raw"}) {
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&handle, dir.File(name).c_str(), true))
            << name;
        EXPECT_EQ(DISK_TYPE_NONE, handle.type);
        EXPECT_EQ(nullptr, handle.impl);
    }
}

TEST(ImageDetection, VmdkExtensionInAnyCaseOpensAsVmdk)
{
    TempDir dir;
    for (const char* name : {"disk.vmdk", "upper.VMDK", "mixed.Vmdk"}) {
        const std::string path = dir.File(name);
        std::string output;
        // qemu-img must be on PATH; 1M gives 1,048,576 / 512 = 2,048 sectors.
        ASSERT_EQ(0, RunCommand("qemu-img create -q -f vmdk " + ShellQuote(path) + " 1M", &output))
            << output;
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(DISK_OK, ImageOpenByPath(&handle, path.c_str(), true)) << name;
        EXPECT_EQ(DISK_TYPE_VMDK, handle.type);
        DISK_GEOMETRY geometry = {};
        ImageGetGeometry(&handle, &geometry);
        EXPECT_EQ(2048u, geometry.totalSectors);
        EXPECT_FALSE(ImageHasParent(&handle));
        ImageClose(&handle);
        EXPECT_EQ(DISK_TYPE_NONE, handle.type);
    }

    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    // A missing ".vmdk" gives DISK_ERR_OPEN, whereas missing.raw above gives DISK_ERR_ARGUMENT.
    EXPECT_EQ(DISK_ERR_OPEN, ImageOpenByPath(&handle, dir.File("missing.vmdk").c_str(), true));
    // A ".vmdk" that is no VMDK and has no KTR descriptor is no image.
    WriteFileText(dir.File("text.vmdk"), "not a descriptor\n");
    EXPECT_EQ(DISK_ERR_ARGUMENT, ImageOpenByPath(&handle, dir.File("text.vmdk").c_str(), true));
    EXPECT_EQ(nullptr, handle.impl);
}

}  // namespace
