// Disks opened from arbitrary bytes: a descriptor file or a sparse extent with any header,
// directory and tables. Opening, reading, querying and writing never crash or reach outside
// their buffers, and a file that took a write opens again, for reading and for writing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "disklib/base/memory.h"
#include "disklib/vmdk/sparse_extent.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

std::string TempPath()
{
    return "/tmp/vek_vmdk_open_fuzz_" + std::to_string(getpid()) + ".vmdk";
}

// A few reads spread over the disk, and the two range queries.
void Exercise(VMDK_DISK* disk)
{
    DISK_GEOMETRY geometry;
    VmdkGetGeometry(disk, &geometry);
    std::vector<uint8_t> buffer(65536);
    uint64_t bytes = (uint64_t)geometry.totalSectors * 512;
    for (int i = 0; i < 8 && bytes != 0; i++) {
        uint64_t at = bytes / 8 * i;
        uint32_t length = (uint32_t)(bytes - at < buffer.size() ? bytes - at : buffer.size());
        VmdkRead(disk, at, length, buffer.data());
    }
    u8 answer;
    u32 count = geometry.totalSectors < 4096 ? geometry.totalSectors : 4096;
    VmdkIsRangeUnused(disk, NULL, 0, count, &answer, NULL, NULL);
    VmdkIsRangeUnallocated(disk, NULL, 0, count, &answer);
}

// Opens the disk; a child is opened without its parent (fuzz input names no real parents).
int Open(VMDK_DISK* disk, const std::string& path, bool readOnly)
{
    int result = VmdkOpenFile(disk, path.c_str(), readOnly, VMDK_PARENT_SKIP);
    if (result == DISK_ERR_FORMAT)
        result = VmdkOpenFile(disk, path.c_str(), readOnly, VMDK_PARENT_REQUIRED);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::string path = TempPath();
    if (!FuzzWriteFile(path, data, size))
        return 0;
    VMDK_DISK* disk = VmdkDiskAlloc();
    Require(disk != nullptr);
    VmdkDiskInit(disk);
    if (Open(disk, path, true) == DISK_OK) {
        Exercise(disk);
        VmdkClose(disk);
        // The same file taking one sector of data must open again afterwards.
        if (Open(disk, path, false) == DISK_OK) {
            std::vector<uint8_t> sector(512, 0x5A);
            int written = VmdkWrite(disk, 0, 512, sector.data());
            VmdkClose(disk);
            if (written == DISK_OK) {
                Require(Open(disk, path, true) == DISK_OK);
                VmdkClose(disk);
                Require(Open(disk, path, false) == DISK_OK);
            }
            VmdkClose(disk);
        }
    }
    // The file as a lone extent of a split disk, with the size its header claims.
    VMDK_SPARSE_EXTENT extent;
    u32 sectors = size >= 20 ? (u32)(data[12] | data[13] << 8 | data[14] << 16) : 0;
    if (VmdkSparseExtentOpen(&extent, path.c_str(), true, true, NULL, NULL, 0, sectors) == DISK_OK) {
        std::vector<uint8_t> buffer(65536);
        u32 length = sectors * 512u < buffer.size() ? sectors * 512u : (u32)buffer.size();
        VmdkSparseRead(&extent, 0, length, buffer.data());
        VmdkSparseExtentClose(&extent);
    }
    VmdkDiskInit(disk);
    MemFree(disk);
    unlink(path.c_str());
    return 0;
}
