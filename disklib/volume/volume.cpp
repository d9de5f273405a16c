// One volume: a range of the disk with the reader of its file system, if any.
#include "disklib/volume/volume.h"

#include "disklib/base/bitmap.h"
#include "disklib/base/memory.h"
#include "disklib/volume/volume_fs_reader.h"

namespace {

bool HasReaderKind(i32 kind)
{
    return kind >= 0 && kind < FS_KIND_COUNT;
}

void VolumeSetRange(VOLUME* volume, u32 firstSector, u32 sectorCount, i32 kind, void* reader)
{
    volume->firstSector = firstSector;
    volume->sectorCount = sectorCount;
    volume->kind = kind;
    volume->reader = reader;
}

}  // namespace

void VolumeInit(VOLUME* volume)
{
    VolumeSetRange(volume, 0, 0, VOLUME_KIND_UNRECOGNISED, NULL);
}

int VolumeOpenKind(VOLUME* volume, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                   i32 kind)
{
    if (!HasReaderKind(kind)) {
        VolumeSetRange(volume, firstSector, sectorCount, VOLUME_KIND_UNRECOGNISED, NULL);
        return DISK_OK;
    }
    void* reader = NULL;
    int result = FsReaderOpen(kind, &reader, handle, firstSector, sectorCount);
    if (result != DISK_OK)
        return result;
    VolumeSetRange(volume, firstSector, sectorCount, kind, reader);
    return DISK_OK;
}

int VolumeProbe(VOLUME* volume, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    for (i32 kind = 0; kind < FS_KIND_COUNT; kind++) {
        int result = VolumeOpenKind(volume, handle, firstSector, sectorCount, kind);
        // A reader that cannot get memory says nothing about the file system: the
        // machine is exhausted, and the caller is told so.
        if (result == DISK_OK || result == DISK_ERR_NO_MEMORY)
            return result;
    }
    return DISK_ERR_ARGUMENT;
}

int VolumeGetUsedSectors(VOLUME* volume, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    // Readers may rely on every asked sector lying inside their volume.
    if ((u64)first + count > volume->sectorCount || (u64)firstBit + count > 0xFFFFFFFFull)
        return DISK_ERR_ARGUMENT;
    if (HasReaderKind(volume->kind))
        return FsReaderGetUsedSectors(volume->kind, volume->reader, first, count, bitmap,
                                      firstBit);
    if (volume->kind != VOLUME_KIND_UNRECOGNISED && volume->kind != VOLUME_KIND_GAP)
        return DISK_ERR_ARGUMENT;
    for (u32 i = 0; i < count; i++)
        BitSet(firstBit + i, bitmap, true);
    return DISK_OK;
}

void VolumeDestroy(VOLUME* volume)
{
    if (HasReaderKind(volume->kind) && volume->reader != NULL) {
        FsReaderDestroy(volume->kind, volume->reader);
        MemFree(volume->reader);
    }
    volume->reader = NULL;
    volume->kind = VOLUME_KIND_UNRECOGNISED;
}
