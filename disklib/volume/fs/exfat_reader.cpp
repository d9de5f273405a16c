// exFAT reader of the volume list: the allocation bitmap that the root directory names.
#include "disklib/volume/fs/exfat_reader.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

const u32 kBootBytes = 512;
const u32 kEntryBytes = 32;
// The root directory's first cluster is walked in pieces of this size.
const u32 kDirectoryChunk = 4096;
const u8 kEntryEnd = 0x00;
const u8 kEntryAllocationBitmap = 0x81;
const u16 kVolumeDirty = 0x0002;
const u32 kFatEntryBytes = 4;

// Boot sector (first sector of the volume), fields used:
//   3    8  file system name          "EXFAT   "
//   11   53 must be zero
//   72   8  volume length             exFAT sectors
//   80   4  FAT offset                exFAT sectors
//   88   4  cluster heap offset       exFAT sectors
//   92   4  cluster count
//   96   4  root directory cluster
//   106  2  volume flags              bit 1: dirty (mounted or not cleanly unmounted)
//   108  1  bytes-per-sector shift    9 to 12
//   109  1  sectors-per-cluster shift at most 25 - bytes-per-sector shift
//   110  1  number of FATs            1 (two FATs of TexFAT are declined)
//   510  2  signature                 0x55 0xAA
struct EXFAT_BOOT_SECTOR {
    u64 volumeLength;
    u32 fatOffset;
    u32 heapOffset;
    u32 clusterCount;
    u32 rootCluster;
    u16 flags;
    u32 bytesPerSectorShift;
    u32 sectorsPerClusterShift;
    u32 fatCount;
};

bool ExfatBootSectorDecode(const u8* bytes, EXFAT_BOOT_SECTOR* boot)
{
    if (memcmp(bytes + 3, "EXFAT   ", 8) != 0 || !IsAllZero(bytes + 11, 53) ||
        bytes[510] != 0x55 || bytes[511] != 0xAA)
        return false;
    boot->volumeLength = LoadLe64(bytes + 72);
    boot->fatOffset = LoadLe32(bytes + 80);
    boot->heapOffset = LoadLe32(bytes + 88);
    boot->clusterCount = LoadLe32(bytes + 92);
    boot->rootCluster = LoadLe32(bytes + 96);
    boot->flags = LoadLe16(bytes + 106);
    boot->bytesPerSectorShift = bytes[108];
    boot->sectorsPerClusterShift = bytes[109];
    boot->fatCount = bytes[110];
    if (boot->bytesPerSectorShift < 9 || boot->bytesPerSectorShift > 12 ||
        boot->sectorsPerClusterShift > 25 - boot->bytesPerSectorShift)
        return false;
    if (boot->fatCount != 1 || boot->clusterCount == 0)
        return false;
    if (boot->rootCluster < 2 || boot->rootCluster - 2 >= boot->clusterCount)
        return false;
    // The cluster heap must end inside the volume the boot sector describes.
    u64 heapEnd = (u64)boot->heapOffset +
                  ((u64)boot->clusterCount << boot->sectorsPerClusterShift);
    return boot->heapOffset > boot->fatOffset && heapEnd <= boot->volumeLength;
}

// Finds the allocation bitmap entry in the first cluster of the root directory.
int ExfatFindBitmapEntry(const EXFAT_READER* reader, DISK_HANDLE* handle, u32 sectorCount,
                         u32* firstCluster, u64* length)
{
    u8 chunk[kDirectoryChunk];
    u64 start = (u64)reader->clusterHeapOffset * reader->bytesPerSector +
                (u64)(reader->rootDirectoryCluster - 2) * reader->clusterSize;
    for (u32 done = 0; done < reader->clusterSize; done += kDirectoryChunk) {
        u32 piece = reader->clusterSize - done < kDirectoryChunk ? reader->clusterSize - done
                                                                 : kDirectoryChunk;
        int result = FsVolumeRead(handle, reader->firstSector, sectorCount, start + done, piece,
                                  chunk);
        if (result != DISK_OK)
            return result;
        // Directory entry (32 bytes): type at 0; for the allocation bitmap the first
        // cluster (u32) at 20 and the data length (u64) at 24.
        for (u32 at = 0; at + kEntryBytes <= piece; at += kEntryBytes) {
            u8 type = chunk[at];
            if (type == kEntryEnd)
                return DISK_ERR_STRUCTURE;
            if (type == kEntryAllocationBitmap) {
                *firstCluster = LoadLe32(chunk + at + 20);
                *length = LoadLe64(chunk + at + 24);
                return DISK_OK;
            }
        }
    }
    return DISK_ERR_STRUCTURE;
}

// The bitmap is read as consecutive clusters: its FAT chain must say so.
int ExfatCheckContiguous(const EXFAT_READER* reader, const EXFAT_BOOT_SECTOR* boot,
                         DISK_HANDLE* handle, u32 sectorCount, u32 firstCluster, u32 clusters)
{
    u64 fatStart = (u64)boot->fatOffset * reader->bytesPerSector;
    for (u32 i = 0; i + 1 < clusters; i++) {
        u8 entry[kFatEntryBytes];
        int result = FsVolumeRead(handle, reader->firstSector, sectorCount,
                                  fatStart + ((u64)firstCluster + i) * kFatEntryBytes,
                                  kFatEntryBytes, entry);
        if (result != DISK_OK)
            return result;
        if (LoadLe32(entry) != firstCluster + i + 1)
            return DISK_ERR_STRUCTURE;
    }
    return DISK_OK;
}

int ExfatLoadBitmap(EXFAT_READER* reader, const EXFAT_BOOT_SECTOR* boot, DISK_HANDLE* handle,
                    u32 sectorCount)
{
    u32 firstCluster = 0;
    u64 length = 0;
    int result = ExfatFindBitmapEntry(reader, handle, sectorCount, &firstCluster, &length);
    if (result != DISK_OK)
        return result;
    // Only the bits of existing clusters are read; they must lie inside the heap.
    u32 needed = DivRoundUp(reader->clusterCount, 8);
    if (length < needed || firstCluster < 2 || firstCluster - 2 >= reader->clusterCount)
        return DISK_ERR_STRUCTURE;
    u64 offsetInHeap = (u64)(firstCluster - 2) * reader->clusterSize;
    if (offsetInHeap + needed > (u64)reader->clusterCount * reader->clusterSize)
        return DISK_ERR_STRUCTURE;
    result = ExfatCheckContiguous(reader, boot, handle, sectorCount, firstCluster,
                                  DivRoundUp(needed, reader->clusterSize));
    if (result != DISK_OK)
        return result;
    u8* bitmap = static_cast<u8*>(MemAlloc(needed));
    if (bitmap == NULL)
        return DISK_ERR_NO_MEMORY;
    u64 heapStart = (u64)reader->clusterHeapOffset * reader->bytesPerSector;
    result = FsVolumeRead(handle, reader->firstSector, sectorCount, heapStart + offsetInHeap,
                          needed, bitmap);
    if (result != DISK_OK) {
        MemFree(bitmap);
        return result;
    }
    reader->allocationBitmap = bitmap;
    return DISK_OK;
}

}  // namespace

EXFAT_READER* ExfatReaderAlloc()
{
    return static_cast<EXFAT_READER*>(MemAlloc(sizeof(EXFAT_READER)));
}

void ExfatReaderInit(EXFAT_READER* reader)
{
    reader->firstSector = 0;
    reader->bytesPerSector = 0;
    reader->clusterSize = 0;
    reader->clusterHeapOffset = 0;
    reader->sectorsPerCluster = 0;
    reader->rootDirectoryCluster = 0;
    reader->clusterCount = 0;
    reader->allocationBitmap = NULL;
}

int ExfatOpen(EXFAT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    u8 bytes[kBootBytes];
    int result = FsVolumeRead(handle, firstSector, sectorCount, 0, kBootBytes, bytes);
    if (result != DISK_OK)
        return result;
    EXFAT_BOOT_SECTOR boot;
    if (!ExfatBootSectorDecode(bytes, &boot))
        return DISK_ERR_STRUCTURE;
    // Larger than its partition, or still mounted: declined.
    if (boot.volumeLength > ((u64)sectorCount * 512 >> boot.bytesPerSectorShift) ||
        (boot.flags & kVolumeDirty) != 0)
        return DISK_ERR_STRUCTURE;
    reader->firstSector = firstSector;
    reader->bytesPerSector = 1u << boot.bytesPerSectorShift;
    reader->sectorsPerCluster = 1u << boot.sectorsPerClusterShift;
    reader->clusterSize = reader->bytesPerSector << boot.sectorsPerClusterShift;
    reader->clusterHeapOffset = boot.heapOffset;
    reader->rootDirectoryCluster = boot.rootCluster;
    reader->clusterCount = boot.clusterCount;
    result = ExfatLoadBitmap(reader, &boot, handle, sectorCount);
    if (result != DISK_OK)
        ExfatReaderDestroy(reader);
    return result;
}

int ExfatGetUsedSectors(EXFAT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    u64 heapStart = (u64)reader->clusterHeapOffset * reader->bytesPerSector / 512;
    u32 sectorsPerCluster = reader->clusterSize / 512;
    for (u32 i = 0; i < count; i++) {
        u64 sector = (u64)first + i;
        bool used = true;  // boot region, FAT, and whatever follows the last cluster
        if (sector >= heapStart) {
            u64 cluster = (sector - heapStart) / sectorsPerCluster;
            if (cluster < reader->clusterCount)
                used = BitTest((u32)cluster, reader->allocationBitmap);
        }
        BitSet(firstBit + i, bitmap, used);
    }
    return DISK_OK;
}

void ExfatReaderDestroy(EXFAT_READER* reader)
{
    MemFree(reader->allocationBitmap);
    ExfatReaderInit(reader);
}
