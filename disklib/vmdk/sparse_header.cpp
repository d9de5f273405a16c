#include "disklib/vmdk/sparse_header.h"

#include <cstring>

#include "disklib/base/byte_order.h"

// Sparse extent header, sector 0 of the file, little-endian:
//
//   offset size field
//      0    4  magic               "KDMV"
//      4    4  version             1 to 3
//      8    4  flags               bit 2: table entry 1 is a grain of zeros;
//                                  bit 16: grains are compressed
//     12    8  capacity            sectors of the extent
//     20    8  grainSize           sectors per grain
//     28    8  descriptorOffset    sector of the embedded descriptor, 0 when none
//     36    8  descriptorSize      sectors of the embedded descriptor
//     44    4  numGTEsPerGT        entries per grain table (512)
//     48    8  rgdOffset           sector of the redundant grain directory, 0 when none
//     56    8  gdOffset            sector of the grain directory; all ones: see the footer
//     64    8  overHead            sectors before the first grain
//     72    1  uncleanShutdown     0
//     73    1  singleEndLineChar   0x0A
//     74    1  nonEndLineChar      0x20
//     75    1  doubleEndLineChar1  0x0D
//     76    1  doubleEndLineChar2  0x0A
//     77    2  compressAlgorithm   0 none, 1 deflate
//     79    1  (pad)               0
//     80  432  pad                 zeros
void VmdkSparseHeaderDecode(const void* bytes, VMDK_SPARSE_HEADER* out)
{
    const u8* b = static_cast<const u8*>(bytes);
    out->magic = LoadLe32(b + 0);
    out->version = LoadLe32(b + 4);
    out->flags = LoadLe32(b + 8);
    out->capacity = LoadLe64(b + 12);
    out->grainSize = LoadLe64(b + 20);
    out->descriptorOffset = LoadLe64(b + 28);
    out->descriptorSize = LoadLe64(b + 36);
    out->numGTEsPerGT = LoadLe32(b + 44);
    out->rgdOffset = LoadLe64(b + 48);
    out->gdOffset = LoadLe64(b + 56);
    out->overHead = LoadLe64(b + 64);
    out->uncleanShutdown = b[72];
    out->singleEndLineChar = b[73];
    out->nonEndLineChar = b[74];
    out->doubleEndLineChar1 = b[75];
    out->doubleEndLineChar2 = b[76];
    out->compressAlgorithm = LoadLe16(b + 77);
    out->compressPad = b[79];
}

void VmdkSparseHeaderEncode(const VMDK_SPARSE_HEADER* header, void* sector)
{
    u8* b = static_cast<u8*>(sector);
    std::memset(b, 0, VMDK_SECTOR_SIZE);
    StoreLe32(b + 0, header->magic);
    StoreLe32(b + 4, header->version);
    StoreLe32(b + 8, header->flags);
    StoreLe64(b + 12, header->capacity);
    StoreLe64(b + 20, header->grainSize);
    StoreLe64(b + 28, header->descriptorOffset);
    StoreLe64(b + 36, header->descriptorSize);
    StoreLe32(b + 44, header->numGTEsPerGT);
    StoreLe64(b + 48, header->rgdOffset);
    StoreLe64(b + 56, header->gdOffset);
    StoreLe64(b + 64, header->overHead);
    b[72] = header->uncleanShutdown;
    b[73] = header->singleEndLineChar;
    b[74] = header->nonEndLineChar;
    b[75] = header->doubleEndLineChar1;
    b[76] = header->doubleEndLineChar2;
    StoreLe16(b + 77, header->compressAlgorithm);
    b[79] = header->compressPad;
}

void VmdkSparseHeaderToHost(const VMDK_SPARSE_HEADER* in, VMDK_SPARSE_HEADER* out)
{
    if (out != in)
        *out = *in;
    out->magic = LeToHost32(out->magic);
    out->version = LeToHost32(out->version);
    out->flags = LeToHost32(out->flags);
    out->capacity = LeToHost64(out->capacity);
    out->grainSize = LeToHost64(out->grainSize);
    out->descriptorOffset = LeToHost64(out->descriptorOffset);
    out->descriptorSize = LeToHost64(out->descriptorSize);
    out->numGTEsPerGT = LeToHost32(out->numGTEsPerGT);
    out->rgdOffset = LeToHost64(out->rgdOffset);
    out->gdOffset = LeToHost64(out->gdOffset);
    out->overHead = LeToHost64(out->overHead);
    out->compressAlgorithm = LeToHost16(out->compressAlgorithm);
}

bool VmdkSparseHeaderIsValid(const VMDK_SPARSE_HEADER* header)
{
    if (header->magic != VMDK_SPARSE_MAGIC)
        return false;
    if (header->version < 1 || header->version > 3)
        return false;
    // Only the low 32 bits of the descriptor fields take part, as other readers do.
    u32 descriptorOffset = (u32)header->descriptorOffset;
    u32 descriptorSize = (u32)header->descriptorSize;
    bool embedded = descriptorOffset == 1 && descriptorSize >= 1 &&
                    descriptorSize <= VMDK_MAX_EMBEDDED_DESCRIPTOR_SECTORS;
    bool none = descriptorOffset == 0 && descriptorSize == 0;
    if (!embedded && !none)
        return false;
    if (header->numGTEsPerGT != VMDK_GTES_PER_GT)
        return false;
    if (header->uncleanShutdown != 0 || header->singleEndLineChar != 0x0A ||
        header->nonEndLineChar != 0x20 || header->doubleEndLineChar1 != 0x0D ||
        header->doubleEndLineChar2 != 0x0A)
        return false;
    return (header->compressAlgorithm == 0 || header->compressAlgorithm == 1) &&
           header->compressPad == 0;
}

u32 VmdkSparseTableCount(u32 sectors, u32 grainSize)
{
    u64 span = (u64)VMDK_GTES_PER_GT * grainSize;
    return (u32)(((u64)sectors + span - 1) / span);
}

u32 VmdkSparseDirectorySectors(u32 tableCount)
{
    return (u32)(((u64)tableCount + VMDK_GD_ENTRIES_PER_SECTOR - 1) / VMDK_GD_ENTRIES_PER_SECTOR);
}

namespace {

bool IsPowerOfTwo(u64 value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

bool VmdkSectorsWithin(u64 start, u64 count, u64 low, u64 high)
{
    return start >= low && start <= high && count <= high - start;
}

u64 VmdkSparseHeaderMetadataStart(const VMDK_SPARSE_HEADER* header)
{
    u64 start = 1;
    if ((u32)header->descriptorOffset == 1)
        start += (u32)header->descriptorSize;
    return start;
}

int VmdkSparseHeaderCheckGeometry(const VMDK_SPARSE_HEADER* header, u32 sectors,
                                  u64 fileBytes)
{
    if (!IsPowerOfTwo(header->grainSize) || header->grainSize > VMDK_MAX_GRAIN_SECTORS)
        return DISK_ERR_FORMAT;
    if (header->capacity > 0xFFFFFFFFull || header->capacity < sectors)
        return DISK_ERR_FORMAT;
    u64 fileSectors = fileBytes / VMDK_SECTOR_SIZE;
    // Grains start after the header and an embedded descriptor, inside the file.
    u64 metadataStart = VmdkSparseHeaderMetadataStart(header);
    if (header->overHead < metadataStart || header->overHead > fileSectors)
        return DISK_ERR_FORMAT;
    u32 directorySectors =
        VmdkSparseDirectorySectors(VmdkSparseTableCount(sectors, (u32)header->grainSize));
    // The directories of the normal layout lie between the descriptor and the first grain;
    // that of the stream layout is checked when the footer has been read.
    if (header->gdOffset != VMDK_GD_AT_END &&
        !VmdkSectorsWithin(header->gdOffset, directorySectors, metadataStart, header->overHead))
        return DISK_ERR_FORMAT;
    if (header->rgdOffset != 0 &&
        !VmdkSectorsWithin(header->rgdOffset, directorySectors, metadataStart, header->overHead))
        return DISK_ERR_FORMAT;
    return DISK_OK;
}
