// Opens a raw image file and reads allocation maps of volumes on it, one bool per sector.
// Header-only: the library symbols resolve in the test's own link line.
#ifndef TESTS_SUPPORT_VOLUME_MAP_H
#define TESTS_SUPPORT_VOLUME_MAP_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disklib/image/disk_handle.h"
#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"

// A raw image opened read-only for the duration of a test.
class RawImage {
public:
    explicit RawImage(const std::string& path) { result_ = KtrRawDiskOpen(path, &handle_); }
    ~RawImage() { ImageClose(&handle_); }
    RawImage(const RawImage&) = delete;
    RawImage& operator=(const RawImage&) = delete;
    int OpenResult() const { return result_; }
    DISK_HANDLE* Handle() { return &handle_; }
    uint32_t Sectors() const
    {
        DISK_GEOMETRY geometry = {0, 0, 0, 0};
        ImageGetGeometry(&handle_, &geometry);
        return geometry.totalSectors;
    }

private:
    DISK_HANDLE handle_;
    int result_;
};

// Bits of a used-sector bitmap as bools.
inline std::vector<bool> BitsToBools(const std::vector<unsigned char>& bits, uint32_t count)
{
    std::vector<bool> out(count);
    for (uint32_t i = 0; i < count; i++)
        out[i] = (bits[i / 8] >> (i % 8)) & 1;
    return out;
}

// The map of sectors first .. first + count - 1 of an open volume.
inline std::vector<bool> VolumeMap(VOLUME* volume, uint32_t first, uint32_t count)
{
    std::vector<unsigned char> bits(count / 8 + 1, 0xA5);
    EXPECT_EQ(VolumeGetUsedSectors(volume, first, count, bits.data(), 0), DISK_OK);
    return BitsToBools(bits, count);
}

// Opens one kind's reader over the whole image; returns the open's result.
inline int OpenWholeImageVolume(RawImage* image, int32_t kind, VOLUME* volume)
{
    VolumeInit(volume);
    return VolumeOpenKind(volume, image->Handle(), 0, image->Sectors(), kind);
}

// One patch of a volume's bytes and the result the reader's open must give.
struct VolumeDamage {
    const char* name;
    uint64_t offset;
    std::vector<unsigned char> bytes;
    int expected;
};

// Opens the kind's reader over a patched copy of clean per damage (the copy is made in
// scratchDir); a declined volume leaves no reader behind.
inline void ExpectDamageResults(const std::string& clean, const std::string& scratchDir,
                                int32_t kind, const std::vector<VolumeDamage>& damages)
{
    std::string image = scratchDir + "/damaged.img";
    for (const VolumeDamage& damage : damages) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(CopyFile(clean, image));
        PatchFileBytes(image, damage.offset, damage.bytes);
        RawImage disk(image);
        VOLUME volume;
        EXPECT_EQ(OpenWholeImageVolume(&disk, kind, &volume), damage.expected);
        EXPECT_EQ(volume.reader != nullptr, damage.expected == DISK_OK);
        VolumeDestroy(&volume);
    }
}

#endif
