/*
 * Opens, reads, writes and scans flat extents, and writes new ones by copying sectors from a
 * source disk. An open VMDK_FLAT_EXTENT keeps the file, the byte offset of its first sector and
 * its sector count, and every read, write and scan is bounds-checked against that count before the
 * offset is added. Writing a new extent goes through extent_file.h to create the file, then copies
 * in fixed chunks while reporting progress.
 */
#include "disklib/vmdk/flat_extent.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/file.h"
#include "disklib/vmdk/extent_file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

// Close ends by calling this, so a closed extent is back in its initial state and a second Close
// finds a NULL file and does nothing.
void VmdkFlatExtentInit(VMDK_FLAT_EXTENT* extent)
{
    extent->file = NULL;
    extent->offset = 0;
    extent->sectors = 0;
    extent->firstSector = 0;
    TextBufferInit(&extent->path, extent->pathStorage, 0, VMDK_PATH_CAPACITY);
}

void VmdkFlatExtentClose(VMDK_FLAT_EXTENT* extent)
{
    if (extent->file != NULL)
        FileClose(extent->file);
    VmdkFlatExtentInit(extent);
}

namespace {

// This may leave the file open on failure; VmdkFlatExtentOpen closes it. For example, 2048 sectors
// at byteOffset 0 need a file of at least 1048576 bytes.
int OpenFlat(VMDK_FLAT_EXTENT* extent, const char* path, bool readOnly, u64 byteOffset,
             u32 firstSector, u32 sectors)
{
    TEXT_VIEW view;
    TextViewFromString(&view, path);
    // The path is copied and terminated before the open, so a path too long for pathStorage fails
    // without touching the file.
    if (!TextBufferAssign(&extent->path, &view) || !TextBufferTerminate(&extent->path))
        return DISK_ERR_ARGUMENT;
    if (!FileOpen(path, readOnly, &extent->file))
        return DISK_ERR_OPEN;
    u64 size;
    if (!FileGetSize(extent->file, &size))
        return DISK_ERR_SIZE;
    if (!RangeFits(byteOffset, (u64)sectors * 512, size))
        return DISK_ERR_FORMAT;
    extent->offset = byteOffset;
    extent->firstSector = firstSector;
    extent->sectors = sectors;
    return DISK_OK;
}

} // namespace

int VmdkFlatExtentOpen(VMDK_FLAT_EXTENT* extent, const char* path, bool readOnly,
                       u64 byteOffset, u32 firstSector, u32 sectors)
{
    // The Init comes first so that the Close after a failure sees either NULL or the file OpenFlat
    // opened.
    VmdkFlatExtentInit(extent);
    int result = OpenFlat(extent, path, readOnly, byteOffset, firstSector, sectors);
    if (result != DISK_OK)
        VmdkFlatExtentClose(extent);
    return result;
}

int VmdkFlatExtentRead(VMDK_FLAT_EXTENT* extent, u64 position, u32 length, void* out)
{
    // The position is a byte offset within the extent, and the file byte is offset + position:
    // with offset 1024, position 512 reads file byte 1536.
    if (!RangeFits(position, length, (u64)extent->sectors * 512))
        return DISK_ERR_ARGUMENT;
    return FileReadAt(extent->file, extent->offset + position, length, out) ? DISK_OK
                                                                          : DISK_ERR_READ;
}

int VmdkFlatExtentWrite(VMDK_FLAT_EXTENT* extent, u64 position, u32 length, const void* data)
{
    if (!RangeFits(position, length, (u64)extent->sectors * 512))
        return DISK_ERR_ARGUMENT;
    return FileWriteAt(extent->file, extent->offset + position, length, data) ? DISK_OK
                                                                            : DISK_ERR_WRITE;
}

// Unlike Read and Write, the range here is in sectors and is checked against the sector count. The
// scan stops at the first sector that is not all zero. A count of 0 leaves *unused at 1.
int VmdkFlatExtentIsRangeUnused(VMDK_FLAT_EXTENT* extent, const VOLUME_LIST* volumes,
                                u64 firstSector, u32 count, u8* unused)
{
    (void)volumes;
    *unused = 1;
    if (!RangeFits(firstSector, count, extent->sectors))
        return DISK_ERR_ARGUMENT;
    u8 sector[512];
    for (u32 i = 0; i < count; i++) {
        if (!FileReadAt(extent->file, extent->offset + (firstSector + i) * 512, 512, sector)) {
            *unused = 0;
            return DISK_ERR_READ;
        }
        if (!IsAllZero(sector, 512)) {
            *unused = 0;
            return DISK_OK;
        }
    }
    return DISK_OK;
}

namespace {

// 4096 sectors make a 2 MiB copy buffer, and count * 512 stays within u32.
const u32 COPY_SECTORS = 4096;


// Progress is reported before each chunk and once more after the last one, so the callback also
// sees the final position. For 10000 sectors the chunks are 4096, 4096 and 1808, with reports at
// sourceFirstSector + 0, 4096, 8192 and 10000. Zero sectors give one report and DISK_OK. The
// source is read from sourceFirstSector on, but the file is written from byte 0.
int CopySectors(FILE* file, DISK_HANDLE* source, u32 sourceFirstSector, u32 sectors,
                PROGRESS_CALLBACK progress, void* user, u32 progressTotal, u8* buffer)
{
    u32 done = 0;
    for (;;) {
        if (!ProgressReport(progress, (u64)sourceFirstSector + done, progressTotal, user))
            return DISK_CANCELLED;
        if (done == sectors)
            return DISK_OK;
        u32 count = sectors - done < COPY_SECTORS ? sectors - done : COPY_SECTORS;
        int result = ImageRead(source, ((u64)sourceFirstSector + done) * 512, count * 512, buffer);
        if (result != DISK_OK)
            return result;
        if (!FileWriteAt(file, (u64)done * 512, count * 512, buffer))
            return DISK_ERR_WRITE;
        done += count;
    }
}

} // namespace

int VmdkWriteFlatExtent(const char* path, DISK_HANDLE* source, FILE_REPLACE_SLOT* slot,
                        u32 sourceFirstSector, u32 sectors, PROGRESS_CALLBACK progress,
                        void* user, u32 progressTotal)
{
    const VMDK_EXTENT_TARGET target = VmdkExtentTargetAtPath(path, slot);
    return VmdkWriteFlatExtentAt(&target, source, sourceFirstSector, sectors, progress, user,
                                 progressTotal);
}

int VmdkWriteFlatExtentAt(const VMDK_EXTENT_TARGET* target, DISK_HANDLE* source,
                          u32 sourceFirstSector, u32 sectors, PROGRESS_CALLBACK progress,
                          void* user, u32 progressTotal)
{
    FILE* file = NULL;
    int result = VmdkCreateExtentAt(target, &file);
    if (result != DISK_OK)
        return result;
    // The buffer is allocated after the file is created, so a failed allocation still leaves a
    // new, empty file behind.
    u8* buffer = static_cast<u8*>(MemAlloc(COPY_SECTORS * 512));
    if (buffer == NULL)
        result = DISK_ERR_NO_MEMORY;
    else
        result = CopySectors(file, source, sourceFirstSector, sectors, progress, user,
                             progressTotal, buffer);
    MemFree(buffer);
    // A failed close becomes DISK_ERR_WRITE only when nothing failed before it, so the first error
    // is the one returned.
    if (!FileClose(file) && result == DISK_OK)
        result = DISK_ERR_WRITE;
    return result;
}
