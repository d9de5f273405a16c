// The unused-sector query with a volume list: sectors that a file system does not use count as
// unused whatever they hold, so creation skips them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "disklib/volume/volume.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SparseVolumes, FreeClustersWithOldDataCountAsUnused)
{
    TempDir dir;
    const uint32_t sectors = 65536 * 2;  // 64 MiB
    std::string raw = dir.File("raw.img");
    // Every fourth chunk of the pattern is random: old data left in the free clusters of the
    // FAT volume made over it.
    WritePatternRaw(raw, sectors, 0);
    std::string output;
    ASSERT_EQ(RunCommand("echo 'start=2048, type=c' | sfdisk -q " + ShellQuote(raw), &output), 0)
        << output;
    ASSERT_EQ(RunCommand("mkfs.fat -F 32 --offset 2048 " + ShellQuote(raw) + " " +
                             std::to_string((sectors - 2048) / 2),
                         &output),
              0)
        << output;
    std::string vmdk = dir.File("fat.vmdk");
    QemuConvertRawToVmdk(raw, vmdk, "monolithicSparse");
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, vmdk.c_str(), true), DISK_OK);
    VOLUME_LIST volumes;
    VolumeListInit(&volumes);
    ASSERT_EQ(VolumeListBuild(&volumes, &handle), DISK_OK);
    // A random chunk well inside the data area: (chunk + 0) % 4 == 0 -> chunk 800.
    const u32 first = 800 * 128;
    u8 unused = 9;
    ASSERT_EQ(ImageIsRangeUnused(&handle, NULL, first, 128, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 0);
    ASSERT_EQ(ImageIsRangeUnused(&handle, &volumes, first, 128, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 1);
    // The boot sector is in use and not zero.
    ASSERT_EQ(ImageIsRangeUnused(&handle, &volumes, 2048, 1, &unused, NULL, NULL), DISK_OK);
    EXPECT_EQ(unused, 0);
    // A copy made with the list skips the old data and keeps the file system.
    std::string copy = dir.File("copy.vmdk");
    ASSERT_EQ(VmdkSparseExtentCreate(copy.c_str(), &handle, &volumes, NULL, 0, NULL, 4, 0,
                                     sectors, false, false, false, NULL, NULL, sectors),
              DISK_OK);
    VMDK_SPARSE_EXTENT extent;
    ASSERT_EQ(VmdkSparseExtentOpen(&extent, copy.c_str(), true, true, NULL, NULL, 0, sectors),
              DISK_OK);
    u8 hole = 0;
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, first, 128, &hole), DISK_OK);
    EXPECT_EQ(hole, 1);
    EXPECT_EQ(VmdkSparseIsRangeUnallocated(&extent, 2048, 1, &hole), DISK_OK);
    EXPECT_EQ(hole, 0);
    VmdkSparseExtentClose(&extent);
    VolumeListDestroy(&volumes);
    ImageClose(&handle);
}

} // namespace
