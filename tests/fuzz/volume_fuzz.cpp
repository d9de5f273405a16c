// Volume lists over arbitrary disks: partition tables and file-system structures from the
// input, then used-sector queries over the whole disk. No crash, hang or overrun; a built
// list covers the disk without holes; a failed build leaves the list empty.
//
// Input: u32 disk size in sectors (taken modulo 2^17, plus 64), then chunks of u32 byte
// offset, u16 length and that many bytes, written into an otherwise zero disk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disklib/image/disk_handle.h"
#include "disklib/volume/volume.h"
#include "tests/fuzz/fuzz_disk.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

uint32_t Load32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

bool WriteDisk(const FuzzDisk& disk, uint32_t sectors, const uint8_t* data, size_t size)
{
    FILE* file = fopen(disk.image.c_str(), "wb");
    if (file == NULL)
        return false;
    bool ok = ftruncate(fileno(file), (off_t)sectors * 512) == 0;
    uint64_t diskBytes = (uint64_t)sectors * 512;
    size_t at = 0;
    while (ok && size - at >= 6) {
        uint64_t offset = Load32(data + at) % diskBytes;
        size_t length = data[at + 4] | data[at + 5] << 8;
        at += 6;
        if (length > size - at)
            length = size - at;
        if (length > diskBytes - offset)
            length = (size_t)(diskBytes - offset);
        ok = fseeko(file, (off_t)offset, SEEK_SET) == 0 &&
             fwrite(data + at, 1, length, file) == length;
        at += length;
    }
    ok = fclose(file) == 0 && ok;
    FILE* text = fopen(disk.descriptor.c_str(), "wb");
    if (text == NULL)
        return false;
    ok = fprintf(text, "KTR 0 %u 255 63 512", sectors) > 0 && ok;
    return fclose(text) == 0 && ok;
}

void QueryAll(VOLUME_LIST* list, uint32_t sectors, uint32_t seed)
{
    std::vector<uint8_t> bits(4096 / 8 + 1);
    for (uint32_t first = 0; first < sectors; first += 4096) {
        uint32_t count = sectors - first < 4096 ? sectors - first : 4096;
        Require(VolumeListGetUsedSectors(list, first, count, bits.data()) == DISK_OK);
    }
    // An odd range, and ranges that leave the disk.
    uint32_t first = seed % sectors;
    uint32_t count = (seed >> 8) % 4096;
    if (count > sectors - first)
        count = sectors - first;
    Require(VolumeListGetUsedSectors(list, first, count, bits.data()) == DISK_OK);
    Require(VolumeListGetUsedSectors(list, sectors, 1, bits.data()) == DISK_ERR_ARGUMENT);
    Require(VolumeListGetUsedSectors(list, sectors - 1, 2, bits.data()) == DISK_ERR_ARGUMENT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDisk disk("volume_fuzz");
    if (size < 4 || size > 1 << 20)
        return 0;
    uint32_t sectors = 64 + Load32(data) % (1u << 17);
    if (!WriteDisk(disk, sectors, data + 4, size - 4))
        return 0;
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    if (ImageOpenKtr(&handle, disk.image.c_str(), true) != DISK_OK)
        return 0;
    VOLUME_LIST list;
    VolumeListInit(&list);
    int result = VolumeListBuild(&list, &handle);
    if (result == DISK_OK) {
        uint64_t position = 0;
        for (uint32_t i = 0; i < list.count; i++) {
            Require(list.items[i].firstSector == position && list.items[i].sectorCount > 0);
            position += list.items[i].sectorCount;
        }
        Require(position == sectors);
        QueryAll(&list, sectors, Load32(data));
    } else {
        Require(list.count == 0 && list.items == NULL);
    }
    VolumeListDestroy(&list);
    ImageClose(&handle);
    return 0;
}
