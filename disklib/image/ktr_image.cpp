// The data file of a KTR image: opening it with a known layout, reads and writes at byte
// offsets of the disk, and the all-zero query.
#include "disklib/image/ktr_image.h"

#include "disklib/base/arith.h"
#include "disklib/base/file.h"
#include "disklib/base/iterators.h"
#include "disklib/base/memory.h"

namespace {

// OpenDataFile refuses a zero in any field. After a successful open, DiskBytes and the zero query
// therefore never work with an empty geometry.
bool GeometryHasZero(const DISK_GEOMETRY* geometry)
{
    return geometry->totalSectors == 0 || geometry->heads == 0 ||
           geometry->sectorsPerTrack == 0 || geometry->bytesPerSector == 0;
}

// Widened before multiplying: 0xFFFFFFFF sectors of 512 bytes is close to 2^41 bytes, which would
// wrap in 32 bits.
u64 DiskBytes(const KTR_IMAGE* image)
{
    return (u64)image->geometry.totalSectors * image->geometry.bytesPerSector;
}

// The checks run after the file is open, so on any later failure the file stays in
// image->dataFile. KtrImageOpenData closes it through KtrImageClose.
int OpenDataFile(KTR_IMAGE* image, const char* imagePath, bool readOnly, u32 dataOffset,
                 const DISK_GEOMETRY* geometry)
{
    if (!FileOpen(imagePath, readOnly, &image->dataFile))
        return DISK_ERR_OPEN;
    if (GeometryHasZero(geometry))
        return DISK_ERR_ARGUMENT;
    if (geometry->bytesPerSector != KTR_SECTOR_BYTES)
        return DISK_ERR_UNSUPPORTED;
    u64 fileSize = 0;
    if (!FileGetSize(image->dataFile, &fileSize))
        return DISK_ERR_SIZE;
    u64 needed = (u64)geometry->totalSectors * geometry->bytesPerSector;
    // Example: dataOffset 1024 with 2048 sectors of 512 bytes needs 1048576 bytes, so the file
    // must hold at least 1049600 bytes.
    if (!RangeFits(dataOffset, needed, fileSize))
        return DISK_ERR_FORMAT;
    image->scratch = static_cast<u8*>(MemAlloc(KTR_SCRATCH_BYTES));
    if (image->scratch == NULL)
        return DISK_ERR_NO_MEMORY;
    image->dataOffset = dataOffset;
    image->geometry = *geometry;
    return DISK_OK;
}

} // namespace

void KtrImageInit(KTR_IMAGE* image)
{
    image->dataFile = NULL;
    image->dataOffset = 0;
    image->geometry = DISK_GEOMETRY{0, 0, 0, 0};
    image->scratch = NULL;
}

int KtrImageOpenData(KTR_IMAGE* image, const char* imagePath, bool readOnly, u32 dataOffset,
                     const DISK_GEOMETRY* geometry)
{
    // An image that is already open is refused. The object must come from KtrImageInit or from
    // KtrImageClose.
    if (image->dataFile != NULL)
        return DISK_ERR_ARGUMENT;
    int result = OpenDataFile(image, imagePath, readOnly, dataOffset, geometry);
    if (result != DISK_OK)
        KtrImageClose(image);
    return result;
}

void KtrImageClose(KTR_IMAGE* image)
{
    // Writes went through FileWriteAt at once; a failure shows in their own results.
    FileClose(image->dataFile);
    MemFree(image->scratch);
    // Clearing the fields leaves the object ready for another KtrImageOpenData.
    KtrImageInit(image);
}

void KtrImageGetGeometry(const KTR_IMAGE* image, DISK_GEOMETRY* out)
{
    *out = image->geometry;
}

// The disk is at most 2^32 sectors of 512 bytes, so RangeFits also refuses every offset at
// or above 2^63, and dataOffset + offset cannot wrap.
int KtrImageRead(KTR_IMAGE* image, u64 offset, u32 length, void* buffer)
{
    // Example: a 2048-sector disk has 1048576 bytes. A 512-byte read at offset 1048064 passes; the
    // same read at 1048576 is refused.
    if (image->dataFile == NULL || !RangeFits(offset, length, DiskBytes(image)))
        return DISK_ERR_ARGUMENT;
    if (!FileReadAt(image->dataFile, image->dataOffset + offset, length, buffer))
        return DISK_ERR_READ;
    return DISK_OK;
}

int KtrImageWrite(KTR_IMAGE* image, u64 offset, u32 length, const void* buffer)
{
    if (image->dataFile == NULL || !RangeFits(offset, length, DiskBytes(image)))
        return DISK_ERR_ARGUMENT;
    if (!FileWriteAt(image->dataFile, image->dataOffset + offset, length, buffer))
        return DISK_ERR_WRITE;
    return DISK_OK;
}

// *unused stays 0 on every early exit, including a failed read and the first nonzero sector. It
// becomes 1 only after every sector was read and found zero.
int KtrImageIsRangeZero(KTR_IMAGE* image, u32 firstSector, u32 sectorCount, u8* unused)
{
    *unused = 0;
    if (image->dataFile == NULL ||
        !RangeFits(firstSector, sectorCount, image->geometry.totalSectors))
        return DISK_ERR_ARGUMENT;
    CHUNK_ITERATOR32 chunk;
    for (ChunkIterator32Init(&chunk, KTR_SCRATCH_SECTORS, sectorCount);
         ChunkIterator32HasMore(&chunk); ChunkIterator32Next(&chunk)) {
        // Kept 64-bit so that multiplying by 512 cannot wrap.
        u64 sector = (u64)firstSector + chunk.done;
        // The scratch buffer holds KTR_SCRATCH_SECTORS, that is 2097152 / 512 = 4096 sectors. The
        // iterator's step length is bounded by that count, so each read fits the buffer.
        int result = KtrImageRead(image, sector * KTR_SECTOR_BYTES,
                                  chunk.stepLength * KTR_SECTOR_BYTES, image->scratch);
        if (result != DISK_OK)
            return result;
        for (u32 i = 0; i < chunk.stepLength; i++) {
            // Returns at the first nonzero sector without reading the rest of the range.
            if (!IsAllZero(image->scratch + (size_t)i * KTR_SECTOR_BYTES, KTR_SECTOR_BYTES))
                return DISK_OK;
        }
    }
    *unused = 1;
    return DISK_OK;
}
