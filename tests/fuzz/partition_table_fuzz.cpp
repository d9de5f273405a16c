// Partition tables and LVM2 volumes from arbitrary disk contents: no crash, hang or
// overrun; counting and filling agree; every entry found stays within the maximum.
// The bytes also go to the LVM2 metadata parser as text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disklib/image/disk_handle.h"
#include "disklib/volume/lvm2.h"
#include "disklib/volume/partition_table.h"
#include "tests/fuzz/fuzz_disk.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// Reads the same disk twice through MbrReadPartitions, first counting with no entry array and then
// filling one, and both passes must give the same result and count. The filled entries are sorted
// and checked in ascending firstSector order. The LVM2 pass writes into the same array, and only
// its count is checked against the maximum.
void ReadTables(DISK_HANDLE* handle, u32 maximum)
{
    u32 counted = 0;
    // A NULL entry array makes this a counting pass that must still respect the maximum.
    int counting = MbrReadPartitions(handle, 0, maximum, &counted, NULL);
    Require(counted <= maximum);
    std::vector<PARTITION_ENTRY> entries(maximum);
    u32 filled = 0;
    int filling = MbrReadPartitions(handle, 0, maximum, &filled, entries.data());
    Require(counting == filling && counted == filled);
    PartitionEntriesSort(entries.data(), filled);
    for (u32 i = 1; i < filled; ++i)
        Require(entries[i - 1].firstSector <= entries[i].firstSector);

    u32 lvmCount = 0;
    // entries holds maximum slots, so it has room for any count the LVM2 reader may report.
    LvmReadPartitions(handle, 0, maximum, &lvmCount, entries.data());
    Require(lvmCount <= maximum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDisk disk("partition_fuzz");
    // Inputs over 256 sectors of 512 bytes are skipped.
    if (size > 256 * 512)
        return 0;

    LVM_METADATA metadata;
    LvmMetadataInit(&metadata);
    TEXT_VIEW text = {reinterpret_cast<const char*>(data), static_cast<u32>(size)};
    LvmParseMetadata(&metadata, &text, TEXT_ENC_UTF8);

    // The image is rounded up to whole sectors, with four zero sectors added past the input. For
    // example, 700 bytes give (700 + 511) / 512 = 2 sectors plus 4, so 3072 bytes and a count of
    // 6.
    std::vector<uint8_t> sectors((size + 511) / 512 * 512 + 4 * 512, 0);
    memcpy(sectors.data(), data, size);
    u32 count = static_cast<u32>(sectors.size() / 512);
    // The descriptor gives the image's sector count as just computed.
    std::string descriptor = "KTR 0 " + std::to_string(count) + " 16 63 512";
    Require(FuzzWriteFile(disk.image, sectors.data(), sectors.size()));
    Require(FuzzWriteFile(disk.descriptor, descriptor.data(), descriptor.size()));
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    Require(ImageOpenKtr(&handle, disk.image.c_str(), true) == DISK_OK);
    ReadTables(&handle, 256);
    // A second limit from 1 to 8, taken from the first byte, exercises tables holding more entries
    // than the maximum allows.
    ReadTables(&handle, 1 + (size > 0 ? data[0] % 8 : 0));
    ImageClose(&handle);
    return 0;
}
