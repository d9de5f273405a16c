// Writes through the image handle, judged against a raw model by qemu-img: random writes into
// a child over a qemu-made split parent (across grains, extent borders and the last partial
// grain), and writes that run out of space on a small mounted volume, which must report the
// failure and leave a disk that still opens with everything written before.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/vmdk_chain_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

const uint64_t GRAIN = 65536;
// qemu's split extents hold 4,194,304 sectors; 35 more sectors make a last partial grain.
const uint64_t EXTENT_BYTES = 4194304ull * 512;
const uint64_t DISK_BYTES = 2 * EXTENT_BYTES + 35 * 512;

bool RunOk(const std::string& command)
{
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return status == 0;
}

// The raw content every disk is judged against, read and written at byte offsets.
class RawModel {
public:
    explicit RawModel(const std::string& path) : file_(std::fopen(path.c_str(), "r+b"))
    {
        EXPECT_NE(file_, nullptr) << path;
    }
    ~RawModel()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    RawModel(const RawModel&) = delete;
    RawModel& operator=(const RawModel&) = delete;
    std::vector<unsigned char> Read(uint64_t offset, uint32_t length)
    {
        std::vector<unsigned char> bytes(length);
        EXPECT_EQ(pread(fileno(file_), bytes.data(), length, (off_t)offset), (ssize_t)length);
        return bytes;
    }
    void Write(uint64_t offset, const std::vector<unsigned char>& bytes)
    {
        EXPECT_EQ(pwrite(fileno(file_), bytes.data(), bytes.size(), (off_t)offset),
                  (ssize_t)bytes.size());
    }

private:
    FILE* file_;
};

// What one random write puts down: new bytes, zeros, the bytes already there (nothing may
// change, also over the parent) or those bytes with one of them changed.
std::vector<unsigned char> MakeData(std::mt19937* random, RawModel* model, uint64_t offset,
                                    uint32_t length)
{
    std::vector<unsigned char> data;
    switch ((*random)() % 4) {
    case 0:
        data.resize(length);
        for (auto& b : data)
            b = (unsigned char)(*random)();
        break;
    case 1:
        data.assign(length, 0);
        break;
    case 2:
        data = model->Read(offset, length);
        break;
    default:
        data = model->Read(offset, length);
        data[(*random)() % length] ^= 0x5A;
        break;
    }
    return data;
}

void ExpectSameRegion(DISK_HANDLE* handle, RawModel* model, uint64_t offset, uint32_t length)
{
    std::vector<unsigned char> got(length);
    ASSERT_EQ(ImageRead(handle, offset, length, got.data()), DISK_OK) << offset;
    EXPECT_TRUE(got == model->Read(offset, length)) << "region at " << offset;
}

TEST(SparseWriteReview, RandomWritesIntoChildOfQemuSplitParentMatchRawModel)
{
    TempDir dir;
    std::string parent = dir.File("parent.vmdk");
    std::string child = dir.File("child.vmdk");
    std::string raw = dir.File("model.raw");
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse " +
                    ShellQuote(parent) + " " + std::to_string(DISK_BYTES)));
    // Parent data at the start, across both extent borders and in the last partial grain.
    std::string writes;
    const uint64_t at[] = {0, EXTENT_BYTES - 5 * 512 * 97, 2 * EXTENT_BYTES - 3 * GRAIN,
                           DISK_BYTES - 35 * 512};
    const uint64_t length[] = {3 * GRAIN + 512, 2 * GRAIN + 7 * 512, 3 * GRAIN + 8 * 512, 35 * 512};
    for (int i = 0; i < 4; i++)
        writes += " -c " + ShellQuote("write -P " + std::to_string(0x31 + i) + " " +
                                      std::to_string(at[i]) + " " + std::to_string(length[i]));
    ASSERT_TRUE(RunOk("qemu-io -f vmdk" + writes + " " + ShellQuote(parent)));
    ASSERT_TRUE(RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(parent) + " " +
                    ShellQuote(raw)));
    ASSERT_EQ(CreateChildOf(parent, child), DISK_OK);

    RawModel model(raw);
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, child.c_str(), false), DISK_OK);
    const uint64_t hot[] = {0, EXTENT_BYTES, 2 * EXTENT_BYTES, DISK_BYTES};
    std::mt19937 random(20261214);
    for (int step = 0; step < 360; step++) {
        uint64_t centre = hot[random() % 4];
        int64_t shift = (int64_t)(random() % (8 * GRAIN)) - (int64_t)(4 * GRAIN);
        int64_t wanted = (int64_t)centre + shift;
        uint64_t offset = (uint64_t)std::max<int64_t>(0, std::min<int64_t>(wanted, DISK_BYTES - 1));
        uint32_t length = 1 + random() % (uint32_t)(3 * GRAIN);
        if (random() % 4 != 0) {   // most writes come in whole sectors, as a guest writes
            offset &= ~511ull;
            length = (length + 511) & ~511u;
        }
        length = (uint32_t)std::min<uint64_t>(length, DISK_BYTES - offset);
        std::vector<unsigned char> data = MakeData(&random, &model, offset, length);
        ASSERT_EQ(ImageWrite(&handle, offset, length, data.data()), DISK_OK)
            << "step " << step << " at " << offset << " length " << length;
        model.Write(offset, data);
        // The grains around the write, before later writes cover them again.
        uint64_t from = (offset / GRAIN) * GRAIN;
        from = from > GRAIN ? from - GRAIN : 0;
        uint64_t to = std::min<uint64_t>((offset + length + 2 * GRAIN - 1) / GRAIN * GRAIN,
                                         DISK_BYTES);
        ExpectSameRegion(&handle, &model, from, (uint32_t)(to - from));
        if (HasFailure())
            return;
        if (step % 120 == 119) {
            ImageClose(&handle);
            ASSERT_EQ(ImageOpenByPath(&handle, child.c_str(), false), DISK_OK) << step;
        }
    }
    for (uint64_t centre : hot) {
        uint64_t from = centre > 4 * GRAIN ? centre - 4 * GRAIN : 0;
        uint64_t to = std::min<uint64_t>(centre + 4 * GRAIN, DISK_BYTES);
        ExpectSameRegion(&handle, &model, from, (uint32_t)(to - from));
    }
    ImageClose(&handle);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(child, raw, &output)) << output;
    EXPECT_TRUE(RunOk("qemu-img check -q " + ShellQuote(child)));
    // The parent was only read.
    EXPECT_TRUE(RunOk("qemu-img check -q " + ShellQuote(parent)));
}

// A small tmpfs mounted in a temporary folder, so that writes run out of space for real.
class SmallVolume {
public:
    explicit SmallVolume(uint32_t kib)
    {
        std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        EXPECT_TRUE(mounted_) << "mount tmpfs: " << std::strerror(errno);
    }
    ~SmallVolume()
    {
        if (mounted_)
            umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool Mounted() const { return mounted_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // Fills the volume with a filler file, then gives back `freeBytes` (whole pages).
    void FillLeaving(uint32_t freeBytes)
    {
        std::string filler = File("filler");
        FILE* file = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::vector<unsigned char> page(4096, 0xEE);
        off_t size = 0;
        while (std::fwrite(page.data(), 1, page.size(), file) == page.size())
            size += (off_t)page.size();
        std::fclose(file);
        ASSERT_EQ(truncate(filler.c_str(), size - (off_t)freeBytes), 0);
    }
    void Free() { ASSERT_EQ(unlink(File("filler").c_str()), 0); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

std::vector<unsigned char> Bytes(uint32_t length, unsigned char value)
{
    return std::vector<unsigned char>(length, value);
}

// A new grain that does not fit the volume fails; the disk opens again afterwards with the
// grains written before, and takes the grain once there is room.
TEST(SparseWriteReview, GrainAppendOnFullVolumeFailsAndLeavesDiskThatOpens)
{
    SmallVolume volume(1024);
    ASSERT_TRUE(volume.Mounted());
    std::string disk = volume.File("disk.vmdk");
    TempDir outside;
    std::string raw = outside.File("model.raw");
    const uint32_t sectors = 2048;
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk " + ShellQuote(disk) + " " +
                    std::to_string(sectors * 512)));
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, disk.c_str(), false), DISK_OK);
    std::vector<unsigned char> first = Bytes(GRAIN, 0x41);
    ASSERT_EQ(ImageWrite(&handle, 0, GRAIN, first.data()), DISK_OK);

    volume.FillLeaving(16384);
    std::vector<unsigned char> second = Bytes(GRAIN, 0x42);
    EXPECT_NE(ImageWrite(&handle, 5 * GRAIN, GRAIN, second.data()), DISK_OK);
    ImageClose(&handle);
    volume.Free();

    ASSERT_EQ(ImageOpenByPath(&handle, disk.c_str(), false), DISK_OK)
        << "a failed grain write must not keep the disk from opening";
    std::vector<unsigned char> got(GRAIN);
    ASSERT_EQ(ImageRead(&handle, 0, GRAIN, got.data()), DISK_OK);
    EXPECT_TRUE(got == first);
    ASSERT_EQ(ImageRead(&handle, 5 * GRAIN, GRAIN, got.data()), DISK_OK);
    EXPECT_TRUE(got == Bytes(GRAIN, 0));
    ASSERT_EQ(ImageWrite(&handle, 5 * GRAIN, GRAIN, second.data()), DISK_OK);
    ImageClose(&handle);

    std::vector<unsigned char> expected(sectors * 512, 0);
    std::copy(first.begin(), first.end(), expected.begin());
    std::copy(second.begin(), second.end(), expected.begin() + 5 * GRAIN);
    WriteFileBytes(raw, expected);
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(disk, raw, &output)) << output;
    EXPECT_TRUE(RunOk("qemu-img check -q " + ShellQuote(disk)));
}

// A write into a flat extent that needs space the volume does not have reports the failure
// when it is made, rather than succeeding and losing the data when the disk is closed.
TEST(SparseWriteReview, FlatWriteOnFullVolumeReportsFailure)
{
    SmallVolume volume(1024);
    ASSERT_TRUE(volume.Mounted());
    std::string disk = volume.File("flat.vmdk");
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk -o subformat=monolithicFlat " +
                    ShellQuote(disk) + " 2M"));
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, disk.c_str(), false), DISK_OK);
    volume.FillLeaving(0);
    std::vector<unsigned char> sector = Bytes(512, 0x5C);
    int result = ImageWrite(&handle, 1024 * 1024, 512, sector.data());
    ImageClose(&handle);
    volume.Free();
    if (result == DISK_OK) {
        // Then the data must be there.
        ASSERT_EQ(ImageOpenByPath(&handle, disk.c_str(), true), DISK_OK);
        std::vector<unsigned char> got(512);
        ASSERT_EQ(ImageRead(&handle, 1024 * 1024, 512, got.data()), DISK_OK);
        ImageClose(&handle);
        EXPECT_TRUE(got == sector) << "the write reported success but its data was lost";
    }
}

} // namespace

// A child opened without its parent (missing, or left out on purpose) cannot know what the
// rest of a grain holds: a write would store zeros there, which hide the parent's data once
// the parent is back. Such writes are refused and the child keeps reading as before.
TEST(SparseWriteReview, ChildWithoutItsParentRefusesWrites)
{
    const struct {
        const char* name;
        int parentMode;
        bool moveParent;
    } cases[] = {
        {"parent missing", VMDK_PARENT_OPTIONAL, true},
        {"parent skipped", VMDK_PARENT_SKIP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string parent = dir.File("parent.vmdk");
        std::string child = dir.File("child.vmdk");
        std::string raw = dir.File("parent.raw");
        ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk " + ShellQuote(parent) + " 4M"));
        ASSERT_TRUE(RunOk("qemu-io -f vmdk -c " + ShellQuote("write -P 97 0 4M") + " " +
                          ShellQuote(parent)));
        ASSERT_TRUE(RunOk("qemu-img convert -f vmdk -O raw " + ShellQuote(parent) + " " +
                          ShellQuote(raw)));
        ASSERT_EQ(CreateChildOf(parent, child), DISK_OK);
        std::string moved = dir.File("moved.vmdk");
        if (c.moveParent) {
            ASSERT_EQ(std::rename(parent.c_str(), moved.c_str()), 0);
        }

        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(ImageOpenByPathEx(&handle, child.c_str(), false, c.parentMode), DISK_OK);
        std::vector<unsigned char> sector = Bytes(512, 0x77);
        EXPECT_NE(ImageWrite(&handle, 512, 512, sector.data()), DISK_OK);
        std::vector<unsigned char> zeros = Bytes(4096, 0);
        EXPECT_NE(ImageWrite(&handle, GRAIN, 4096, zeros.data()), DISK_OK);
        ImageClose(&handle);

        if (c.moveParent) {
            ASSERT_EQ(std::rename(moved.c_str(), parent.c_str()), 0);
        }
        std::string output;
        EXPECT_TRUE(QemuCompareWithRaw(child, raw, &output)) << output;
    }
}

// A disk that must not be written: the writable open is refused, reading still works.
void ExpectOpensOnlyForReading(const std::string& disk)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    EXPECT_NE(ImageOpenByPath(&handle, disk.c_str(), false), DISK_OK);
    ImageClose(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, disk.c_str(), true), DISK_OK);
    ImageClose(&handle);
}

// A descriptor that names one sparse file for two extents (a copy-and-paste slip) makes both
// extents append grains at the same place and share one table: writes to one would change
// the other. Such a disk opens for reading only.
TEST(SparseWriteReview, ExtentsSharingOneFileDoNotOpenForWriting)
{
    TempDir dir;
    std::string disk = dir.File("split.vmdk");
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk -o subformat=twoGbMaxExtentSparse " +
                      ShellQuote(disk) + " " + std::to_string(DISK_BYTES)));
    std::string text = ReadFileText(disk);
    size_t at = text.find("split-s002.vmdk");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "split-s001.vmdk");
    WriteFileText(disk, text);

    ExpectOpensOnlyForReading(disk);
}

uint32_t LoadU32(const std::vector<unsigned char>& b, uint64_t at)
{
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

void StoreU32(std::vector<unsigned char>* b, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (unsigned char)(value >> (8 * i));
}

// A damaged table in which two entries name one grain: a write through one would change
// what the other reads. Such an extent is read, but not written.
TEST(SparseWriteReview, CrossLinkedGrainsDoNotOpenForWriting)
{
    TempDir dir;
    std::string disk = dir.File("linked.vmdk");
    ASSERT_TRUE(RunOk("qemu-img create -q -f vmdk " + ShellQuote(disk) + " 4M"));
    ASSERT_TRUE(RunOk("qemu-io -f vmdk -c " + ShellQuote("write -P 17 0 64k") + " -c " +
                      ShellQuote("write -P 34 64k 64k") + " " + ShellQuote(disk)));
    std::vector<unsigned char> bytes = ReadFileBytes(disk);
    // Both directories (header bytes 48 and 56) point at a table whose entry 0 takes the
    // sector of entry 1 (the last grain, so the file still ends after its last grain).
    for (uint64_t field : {48u, 56u}) {
        uint64_t directory = LoadU32(bytes, field) * 512ull;
        uint64_t table = LoadU32(bytes, directory) * 512ull;
        ASSERT_NE(LoadU32(bytes, table + 4), 0u);
        StoreU32(&bytes, table, LoadU32(bytes, table + 4));
    }
    WriteFileBytes(disk, bytes);

    ExpectOpensOnlyForReading(disk);
}
