// btrfs: real volumes made by mkfs.btrfs are read as far as the extent tree, matched with
// btrfs's own dump, and declined; damaged superblocks and trees end with an error.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/image/disk_handle.h"
#include "disklib/volume/fs/btrfs_reader.h"
#include "disklib/volume/volume.h"
#include "tests/support/btrfs_fixture.h"
#include "tests/support/fixture_files.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"

namespace {

const uint32_t kVolumeStart = 2048;
const uint32_t kVolumeMiB = 256;
const uint32_t kVolumeSectors = kVolumeMiB * 2048;

// Three hundred files of 5,000 bytes: each has its own extent, so the extent tree of a
// volume with 4 KiB nodes needs more than one level.
std::vector<FixtureFile> ManyFiles()
{
    std::vector<FixtureFile> files;
    for (int i = 0; i < 300; i++)
        files.push_back({"dir" + std::to_string(i % 7) + "/file" + std::to_string(i), 5000});
    return files;
}

// A disk with the volume 1 MiB (kVolumeStart sectors) in.
std::string MakeDisk(const TempDir& dir, const std::string& volumePath)
{
    std::string disk = dir.File("disk.img");
    EXPECT_TRUE(WriteDiskWithVolume(disk, volumePath, 1));
    return disk;
}

std::vector<BtrfsKeyRange> Ranges(const RECORD_ARRAY& array)
{
    std::vector<BtrfsKeyRange> ranges;
    for (u32 i = 0; i < array.count; i++) {
        const BTRFS_RANGE* range = static_cast<const BTRFS_RANGE*>(RecordArrayAt(&array, i));
        ranges.push_back({range->start, range->length});
    }
    return ranges;
}

const char* const kMkfsOptions[] = {"-n 4096", "-m single -d single", ""};

TEST(BtrfsReader, RealVolumesAreReadAndDeclined)
{
    for (const char* options : kMkfsOptions) {
        SCOPED_TRACE(options);
        TempDir dir;
        WriteFixtureFiles(dir.File("tree"), ManyFiles());
        std::string volumePath = dir.File("btrfs.img");
        ASSERT_TRUE(MakeBtrfsImage(volumePath, kVolumeMiB, dir.File("tree"), options));
        BtrfsTreeDump dump;
        ASSERT_TRUE(DumpBtrfsTrees(volumePath, &dump));
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(MakeDisk(dir, volumePath), &disk), DISK_OK);

        BTRFS_READER reader;
        BtrfsReaderInit(&reader);
        ASSERT_EQ(BtrfsLoad(&reader, &disk, kVolumeStart, kVolumeSectors), DISK_OK);
        EXPECT_EQ(reader.chunkMap.count, dump.chunkItems);
        EXPECT_EQ(reader.stripeList.count, dump.stripes);
        EXPECT_EQ(Ranges(reader.blockGroups), dump.blockGroups);
        EXPECT_EQ(Ranges(reader.extents), dump.extentItems);
        EXPECT_GE(reader.extents.count, 300u);
        BtrfsReaderDestroy(&reader);

        // BtrfsOpen declines even the undamaged volume with DISK_ERR_STRUCTURE. The reader's
        // arrays must be null afterwards, so a declined open leaves nothing allocated.
        EXPECT_EQ(BtrfsOpen(&reader, &disk, kVolumeStart, kVolumeSectors), DISK_ERR_STRUCTURE);
        EXPECT_EQ(reader.chunkMap.data, nullptr);
        EXPECT_EQ(reader.extents.data, nullptr);
        // Through the volume layer the partition stays unrecognised: all sectors are used.
        VOLUME volume;
        VolumeInit(&volume);
        EXPECT_EQ(VolumeOpenKind(&volume, &disk, kVolumeStart, kVolumeSectors, FS_KIND_BTRFS),
                  DISK_ERR_STRUCTURE);
        // When the kind is refused, the volume gets no reader, so the partition counts as
        // unrecognised.
        EXPECT_EQ(volume.reader, nullptr);
        ImageClose(&disk);
    }
}

// Physical byte of a logical address through the loaded chunk map.
uint64_t Physical(const BTRFS_READER& reader, uint64_t logical)
{
    // Linear search over the chunk map. The test compares logical - logicalStart with length
    // instead of adding start and length, which cannot overflow. Example: logicalStart 1,048,576,
    // length 4,194,304, logical 1,052,672 gives physicalStart + 4,096.
    for (u32 i = 0; i < reader.chunkMap.count; i++) {
        const BTRFS_CHUNK_MAPPING* m =
            static_cast<const BTRFS_CHUNK_MAPPING*>(RecordArrayAt(&reader.chunkMap, i));
        if (logical >= m->logicalStart && logical - m->logicalStart < m->length)
            return m->physicalStart + (logical - m->logicalStart);
    }
    ADD_FAILURE() << "logical " << logical << " not mapped";
    // The unmapped address is recorded as a test failure. Returning 0 lets the caller go on, and
    // its later checks fail on their own.
    return 0;
}

// Where the damage goes, found on the undamaged volume.
struct Layout {
    uint64_t extentRoot;       // physical byte of the extent tree's root (an inner node)
    uint64_t extentRootLogical;
    uint64_t firstLeaf;        // physical byte of its first child
};

// Changes bytes of an image file in place and puts the original bytes back when it ends,
// so that one volume serves every case without being copied.
class FilePatch {
public:
    // in|out opens an existing file without truncating it, and one stream serves both reads and
    // writes.
    explicit FilePatch(const std::string& path) : file_(path, std::ios::in | std::ios::out | std::ios::binary) {}
    ~FilePatch()
    {
        // Restores in reverse order of Put. Example: if one offset was patched twice, the first
        // patch's saved bytes, which are the original ones, are written last.
        for (size_t i = saved_.size(); i-- > 0;)
            Write(saved_[i].first, saved_[i].second);
    }
    std::vector<unsigned char> Read(uint64_t at, size_t length)
    {
        std::vector<unsigned char> bytes(length);
        file_.seekg((std::streamoff)at);
        file_.read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)length);
        return bytes;
    }
    uint64_t Le64(uint64_t at) { return LoadLe64(Read(at, 8).data()); }
    void Put(uint64_t at, const std::vector<unsigned char>& bytes)
    {
        // The bytes about to be overwritten are saved before the write, so the destructor can put
        // them back.
        saved_.push_back({at, Read(at, bytes.size())});
        Write(at, bytes);
    }
    void Le16(uint64_t at, uint16_t value) { Put(at, {(unsigned char)value, (unsigned char)(value >> 8)}); }
    void Le32(uint64_t at, uint32_t value)
    {
        std::vector<unsigned char> bytes(4);
        StoreLe32(bytes.data(), value);
        Put(at, bytes);
    }
    void Le64(uint64_t at, uint64_t value)
    {
        std::vector<unsigned char> bytes(8);
        StoreLe64(bytes.data(), value);
        Put(at, bytes);
    }

private:
    void Write(uint64_t at, const std::vector<unsigned char>& bytes)
    {
        file_.seekp((std::streamoff)at);
        file_.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        // Flushed at once so that the disk handle opened on the same file afterwards reads the
        // change.
        file_.flush();
    }
    std::fstream file_;
    std::vector<std::pair<uint64_t, std::vector<unsigned char>>> saved_;
};

// The superblock lies 64 KiB into the volume. The damage cases use offsets from it: 64 for the
// magic, 80 for the root tree, 88 for the chunk root, 148 for the node size, 160 for the system
// chunk array's size, and 811 where that array starts.
const uint64_t kSuper = 65536;
const uint64_t kSysArray = kSuper + 811;
// The first system chunk item follows a 17-byte key. The "key without a chunk item" case sets the
// array size to exactly that key.
const uint64_t kSysChunk = kSysArray + 17;

struct BadCase {
    const char* name;
    std::function<void(FilePatch&, const Layout&)> damage;
};

// Node offsets used here are: 48 for the node's own logical address, 96 for the item count, 100
// for the level, and 101 where the items start. Inner-node key pointers are 33 bytes, with the
// child address 17 bytes in. Leaf items are 25 bytes, with data offset 17 bytes in and the next
// key at 25.
const BadCase kBadCases[] = {
    {"magic", [](FilePatch& b, const Layout&) { b.Put(kSuper + 64, {'X'}); }},
    {"sys_chunk_array_size above 2,048",
     [](FilePatch& b, const Layout&) { b.Le32(kSuper + 160, 2049); }},
    {"key without a chunk item",
     [](FilePatch& b, const Layout&) { b.Le32(kSuper + 160, 17); }},
    {"chunk item cut short",
     [](FilePatch& b, const Layout&) { b.Le32(kSuper + 160, 17 + 40); }},
    {"stripes beyond the array",
     [](FilePatch& b, const Layout&) { b.Le16(kSysChunk + 44, 500); }},
    {"no system chunk",
     [](FilePatch& b, const Layout&) {
         // With no stripes in the chunk, the system chunk can no longer be reached.
         b.Le16(kSysChunk + 44, 0);
         // The array is shrunk to the key plus a 48-byte chunk item, so it stays consistent with
         // zero stripes; the error must then come from the missing system chunk.
         b.Le32(kSuper + 160, 17 + 48);
     }},
    {"system stripe beyond the volume",
     [](FilePatch& b, const Layout&) { b.Le64(kSysChunk + 48 + 8, 1ull << 40); }},
    {"node size 1,000", [](FilePatch& b, const Layout&) { b.Le32(kSuper + 148, 1000); }},
    {"chunk root unmapped", [](FilePatch& b, const Layout&) { b.Le64(kSuper + 88, 4096); }},
    {"root tree unmapped", [](FilePatch& b, const Layout&) { b.Le64(kSuper + 80, 1ull << 50); }},
    {"node address mismatch",
     [](FilePatch& b, const Layout& l) { b.Le64(l.extentRoot + 48, l.extentRootLogical + 4096); }},
    {"child pointing at its parent",
     [](FilePatch& b, const Layout& l) { b.Le64(l.extentRoot + 101 + 17, l.extentRootLogical); }},
    {"two pointers to one child",
     [](FilePatch& b, const Layout& l) {
         // The first child's address is read from the root's first key pointer.
         uint64_t first = b.Le64(l.extentRoot + 101 + 17);
         // It is written into the second key pointer, 33 bytes on, so two pointers name one child.
         b.Le64(l.extentRoot + 101 + 33 + 17, first);
     }},
    {"inner node with more items than fit",
     [](FilePatch& b, const Layout& l) { b.Le32(l.extentRoot + 96, 1000); }},
    {"inner node without items",
     [](FilePatch& b, const Layout& l) { b.Le32(l.extentRoot + 96, 0); }},
    {"root level beyond the deepest tree",
     [](FilePatch& b, const Layout& l) { b.Put(l.extentRoot + 100, {9}); }},
    {"leaf item data beyond the node",
     [](FilePatch& b, const Layout& l) { b.Le32(l.firstLeaf + 101 + 17, 5000); }},
    {"leaf keys out of order",
     [](FilePatch& b, const Layout& l) { b.Le64(l.firstLeaf + 101 + 25, 0); }},
};

TEST(BtrfsReader, DamagedVolumesEndWithAnError)
{
    TempDir dir;
    WriteFixtureFiles(dir.File("tree"), ManyFiles());
    std::string volumePath = dir.File("btrfs.img");
    ASSERT_TRUE(MakeBtrfsImage(volumePath, kVolumeMiB, dir.File("tree"), "-n 4096"));
    Layout layout;
    {
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
        BTRFS_READER reader;
        BtrfsReaderInit(&reader);
        // Start sector 0 on the bare volume image makes the chunk map's physical bytes equal to
        // offsets in the file that FilePatch edits.
        ASSERT_EQ(BtrfsLoad(&reader, &disk, 0, kVolumeSectors), DISK_OK);
        layout.extentRootLogical = reader.extentRoot;
        layout.extentRoot = Physical(reader, reader.extentRoot);
        FilePatch look(volumePath);
        // The inner-node cases need a root above level 0. With 4 KiB nodes and 300 separate
        // extents the root is expected to be inner.
        ASSERT_GT(look.Read(layout.extentRoot + 100, 1)[0], 0) << "the extent tree needs an inner root";
        // The first key pointer's child address sits at the 101-byte header plus the 17-byte key.
        layout.firstLeaf = Physical(reader, look.Le64(layout.extentRoot + 101 + 17));
        BtrfsReaderDestroy(&reader);
        ImageClose(&disk);
    }
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        FilePatch patch(volumePath);
        // The damage lasts only for this iteration: the FilePatch destructor undoes it at the end
        // of each loop pass.
        c.damage(patch, layout);
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
        BTRFS_READER reader;
        BtrfsReaderInit(&reader);
        EXPECT_EQ(BtrfsLoad(&reader, &disk, 0, kVolumeSectors), DISK_ERR_STRUCTURE);
        BtrfsReaderDestroy(&reader);
        // After a failed load has been destroyed, BtrfsOpen on the same reader must also fail
        // without leaving the stripe list allocated.
        EXPECT_EQ(BtrfsOpen(&reader, &disk, 0, kVolumeSectors), DISK_ERR_STRUCTURE);
        EXPECT_EQ(reader.stripeList.data, nullptr);
        ImageClose(&disk);
    }
    // Every patch was undone: the volume loads again.
    DISK_HANDLE disk;
    ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
    BTRFS_READER reader;
    BtrfsReaderInit(&reader);
    // This succeeds only if every FilePatch restored its bytes, in the right order.
    EXPECT_EQ(BtrfsLoad(&reader, &disk, 0, kVolumeSectors), DISK_OK);
    BtrfsReaderDestroy(&reader);
    ImageClose(&disk);
}

TEST(BtrfsReader, BitQueryReportsEverySectorUsed)
{
    BTRFS_READER reader;
    BtrfsReaderInit(&reader);
    std::vector<u8> bits(4, 0);
    // Even a reader with nothing loaded reports all 20 sectors as used. They fill bits 5 to 24 of
    // the buffer, and every other bit of the 32 stays clear.
    EXPECT_EQ(BtrfsGetUsedSectors(&reader, 100, 20, bits.data(), 5), DISK_OK);
    for (uint32_t k = 0; k < 32; k++)
        EXPECT_EQ(BitTest(k, bits.data()), k >= 5 && k < 25) << k;
}

// Random bytes of the superblock and of the extent tree's nodes changed, case after case:
// every load ends, and the open never accepts the volume.
TEST(BtrfsReader, RandomDamageEndsCleanly)
{
    TempDir dir;
    WriteFixtureFiles(dir.File("tree"), ManyFiles());
    std::string volumePath = dir.File("btrfs.img");
    ASSERT_TRUE(MakeBtrfsImage(volumePath, kVolumeMiB, dir.File("tree"), "-n 4096"));
    uint64_t extentRoot, firstLeaf;
    {
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
        BTRFS_READER reader;
        BtrfsReaderInit(&reader);
        ASSERT_EQ(BtrfsLoad(&reader, &disk, 0, kVolumeSectors), DISK_OK);
        extentRoot = Physical(reader, reader.extentRoot);
        FilePatch look(volumePath);
        firstLeaf = Physical(reader, look.Le64(extentRoot + 101 + 17));
        BtrfsReaderDestroy(&reader);
        ImageClose(&disk);
    }
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    std::mt19937 random(20261214);
    for (int round = 0; round < 120; round++) {
        // Each round starts from the undamaged image, because the previous round's patch was
        // undone when it went out of scope.
        FilePatch patch(volumePath);
        // Each round makes between one and four changes.
        int changes = 1 + (int)(random() % 4);
        for (int i = 0; i < changes; i++) {
            uint64_t at;
            switch (random() % 3) {
            // The first 48 bytes of the superblock are never hit. The range reaches 300 bytes past
            // the start of the system chunk array.
            case 0: at = kSuper + 48 + random() % (811 + 300 - 48); break;
            case 1: at = extentRoot + 48 + random() % (4096 - 48); break;
            default: at = firstLeaf + 48 + random() % (4096 - 48); break;
            }
            // One random byte per position. It may equal the byte already there, leaving that
            // change without effect.
            patch.Put(at, {(unsigned char)random()});
        }
        DISK_HANDLE disk;
        ASSERT_EQ(KtrRawDiskOpen(volumePath, &disk), DISK_OK);
        BTRFS_READER reader;
        BtrfsReaderInit(&reader);
        // The result is ignored: only that the load returns, and that destroy then frees what it
        // left, is tested.
        BtrfsLoad(&reader, &disk, 0, kVolumeSectors);
        BtrfsReaderDestroy(&reader);
        // Any damage, or none, must end in a refusal, because even the intact volume is declined.
        EXPECT_NE(BtrfsOpen(&reader, &disk, 0, kVolumeSectors), DISK_OK);
        ImageClose(&disk);
    }
}

}  // namespace
