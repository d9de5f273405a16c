// ext2/3/4 reader of the volume list: the block bitmaps of all groups, checked against
// the free counts of their group descriptors.
#include "disklib/volume/fs/ext_reader.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

const u32 kSuperblockOffset = 1024;
const u32 kSuperblockBytes = 1024;
const u32 kDescriptorBytes = 32;
const u16 kMagic = 0xEF53;

// Superblock state bits.
const u16 kStateValid = 0x0001;
const u16 kStateErrors = 0x0002;
// Incompatible features whose presence leaves the block bitmaps and the 32-byte group
// descriptors as read here; any other bit (journal replay pending, META_BG, 64-bit
// descriptors, a journal device, features unknown to us) declines the volume.
const u32 kIncompatUnderstood = 0x0001 /* compression */ | 0x0002 /* filetype */ |
                                0x0040 /* extents */ | 0x0100 /* mmp */ |
                                0x0200 /* flex_bg */ | 0x0400 /* ea_inode */ |
                                0x1000 /* dirdata */ | 0x2000 /* csum_seed */ |
                                0x4000 /* largedir */ | 0x8000 /* inline_data */ |
                                0x10000 /* encrypt */ | 0x20000 /* casefold */;
// Read-only features: bigalloc makes bitmap bits clusters, not blocks.
const u32 kRoCompatBigalloc = 0x0200;
// Group descriptor checksums: only with one of them is BLOCK_UNINIT meaningful.
const u32 kRoCompatGdtCsum = 0x0010;
const u32 kRoCompatMetadataCsum = 0x0400;
const u16 kGroupBlockUninit = 0x0002;

// Superblock (1,024 bytes at byte 1,024 of the volume), fields used:
//   4   4  blocks count
//   20  4  first data block         1 with 1,024-byte blocks, else 0
//   24  4  log2(block size) - 10    0 to 2
//   32  4  blocks per group         8 to 8 x block size, a multiple of 8
//   56  2  magic                    0xEF53
//   58  2  state                    bit 0 cleanly unmounted, bit 1 errors found
//   96  4  incompatible features
//   100 4  read-only compatible features
struct EXT_SUPERBLOCK {
    u32 blocksCount;
    u32 firstDataBlock;
    u32 blockSize;
    u32 blocksPerGroup;
    u16 state;
    u32 incompat;
    u32 roCompat;
};

bool ExtSuperblockDecode(const u8* bytes, EXT_SUPERBLOCK* sb)
{
    if (LoadLe16(bytes + 56) != kMagic)
        return false;
    u32 logBlockSize = LoadLe32(bytes + 24);
    if (logBlockSize > 2)
        return false;
    sb->blockSize = 1024u << logBlockSize;
    sb->blocksCount = LoadLe32(bytes + 4);
    sb->firstDataBlock = LoadLe32(bytes + 20);
    sb->blocksPerGroup = LoadLe32(bytes + 32);
    sb->state = LoadLe16(bytes + 58);
    sb->incompat = LoadLe32(bytes + 96);
    sb->roCompat = LoadLe32(bytes + 100);
    if (sb->firstDataBlock != (sb->blockSize == 1024 ? 1u : 0u))
        return false;
    if (sb->blocksPerGroup < 8 || sb->blocksPerGroup > 8 * sb->blockSize ||
        sb->blocksPerGroup % 8 != 0)
        return false;
    if (sb->blocksCount <= sb->firstDataBlock)
        return false;
    if ((sb->incompat & ~kIncompatUnderstood) != 0 || (sb->roCompat & kRoCompatBigalloc) != 0)
        return false;
    // A mounted or crashed volume's bitmaps may lag behind its files.
    return (sb->state & kStateValid) != 0 && (sb->state & kStateErrors) == 0;
}

u32 ZeroBitsInByte(u8 value, u32 bits)
{
    u32 zeros = 0;
    for (u32 i = 0; i < bits; i++)
        zeros += (value >> i) & 1 ? 0 : 1;
    return zeros;
}

// Takes the group's bits into the volume bitmap; false when the number of free blocks
// in them differs from what the descriptor says.
bool ExtTakeGroupBits(u8* volumeBitmap, u32 groupStartBit, const u8* groupBitmap,
                      u32 groupBlocks, u16 freeBlocks)
{
    u32 zeros = 0;
    for (u32 byte = 0; byte * 8 < groupBlocks; byte++) {
        u32 bits = groupBlocks - byte * 8 < 8 ? groupBlocks - byte * 8 : 8;
        u8 value = groupBitmap[byte];
        zeros += ZeroBitsInByte(value, bits);
        if (bits == 8) {
            volumeBitmap[groupStartBit / 8 + byte] = value;
        } else {
            for (u32 i = 0; i < bits; i++)
                BitSet(groupStartBit + byte * 8 + i, volumeBitmap, ((value >> i) & 1) != 0);
        }
    }
    return zeros == freeBlocks;
}

void ExtSetGroupUsed(u8* volumeBitmap, u32 groupStartBit, u32 groupBlocks)
{
    for (u32 i = 0; i < groupBlocks; i++)
        BitSet(groupStartBit + i, volumeBitmap, true);
}

// Reads every group's descriptor and block bitmap into the volume bitmap.
int ExtLoadGroups(const EXT_SUPERBLOCK* sb, DISK_HANDLE* handle, u32 firstSector,
                  u32 sectorCount, u8* volumeBitmap, u8* groupBitmap)
{
    u32 groupedBlocks = sb->blocksCount - sb->firstDataBlock;
    u32 groupCount = (u32)(((u64)groupedBlocks + sb->blocksPerGroup - 1) / sb->blocksPerGroup);
    u64 tableStart = ((u64)sb->firstDataBlock + 1) * sb->blockSize;
    bool checksums = (sb->roCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum)) != 0;
    for (u32 g = 0; g < groupCount; g++) {
        u8 descriptor[kDescriptorBytes];
        int result = FsVolumeRead(handle, firstSector, sectorCount,
                                  tableStart + (u64)g * kDescriptorBytes, kDescriptorBytes,
                                  descriptor);
        if (result != DISK_OK)
            return result;
        // Group descriptor (32 bytes): block bitmap block at 0, free blocks at 12,
        // flags at 18.
        u32 bitmapBlock = LoadLe32(descriptor + 0);
        u16 freeBlocks = LoadLe16(descriptor + 12);
        u16 flags = LoadLe16(descriptor + 18);
        u32 startBit = g * sb->blocksPerGroup;
        u32 groupBlocks = g + 1 < groupCount ? sb->blocksPerGroup : groupedBlocks - startBit;
        // An uninitialised bitmap block holds whatever was there before; the group is
        // counted as used instead of trusting it.
        if (checksums && (flags & kGroupBlockUninit) != 0) {
            ExtSetGroupUsed(volumeBitmap, startBit, groupBlocks);
            continue;
        }
        if (bitmapBlock >= sb->blocksCount)
            return DISK_ERR_STRUCTURE;
        result = FsVolumeRead(handle, firstSector, sectorCount, (u64)bitmapBlock * sb->blockSize,
                              sb->blockSize, groupBitmap);
        if (result != DISK_OK)
            return result;
        if (!ExtTakeGroupBits(volumeBitmap, startBit, groupBitmap, groupBlocks, freeBlocks))
            return DISK_ERR_STRUCTURE;
    }
    return DISK_OK;
}

}  // namespace

EXT_READER* ExtReaderAlloc()
{
    return static_cast<EXT_READER*>(MemAlloc(sizeof(EXT_READER)));
}

void ExtReaderInit(EXT_READER* reader)
{
    reader->firstSector = 0;
    reader->sectorsPerBlock = 0;
    reader->blocksCount = 0;
    reader->firstDataBlock = 0;
    reader->blockBitmap = NULL;
}

int ExtOpen(EXT_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    u8 bytes[kSuperblockBytes];
    int result = FsVolumeRead(handle, firstSector, sectorCount, kSuperblockOffset,
                              kSuperblockBytes, bytes);
    if (result != DISK_OK)
        return result;
    EXT_SUPERBLOCK sb;
    if (!ExtSuperblockDecode(bytes, &sb))
        return DISK_ERR_STRUCTURE;
    // The file system may be smaller than its partition, never larger; this also bounds
    // the bitmap allocated below by the volume's size.
    if ((u64)sb.blocksCount * sb.blockSize > (u64)sectorCount * 512)
        return DISK_ERR_STRUCTURE;
    u32 bitmapBytes = DivRoundUp(sb.blocksCount - sb.firstDataBlock, 8);
    u8* volumeBitmap = static_cast<u8*>(MemAlloc(bitmapBytes));
    u8* groupBitmap = static_cast<u8*>(MemAlloc(sb.blockSize));
    result = volumeBitmap != NULL && groupBitmap != NULL ? DISK_OK : DISK_ERR_NO_MEMORY;
    if (result == DISK_OK) {
        memset(volumeBitmap, 0, bitmapBytes);
        result = ExtLoadGroups(&sb, handle, firstSector, sectorCount, volumeBitmap, groupBitmap);
    }
    MemFree(groupBitmap);
    if (result != DISK_OK) {
        MemFree(volumeBitmap);
        return result;
    }
    reader->firstSector = firstSector;
    reader->sectorsPerBlock = sb.blockSize / 512;
    reader->blocksCount = sb.blocksCount;
    reader->firstDataBlock = sb.firstDataBlock;
    reader->blockBitmap = volumeBitmap;
    return DISK_OK;
}

int ExtGetUsedSectors(EXT_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    for (u32 i = 0; i < count; i++) {
        u32 block = (first + i) / reader->sectorsPerBlock;
        // Block 0 of a 1,024-block volume (boot sectors) and blocks past the end are kept.
        bool used = block < reader->firstDataBlock || block >= reader->blocksCount ||
                    BitTest(block - reader->firstDataBlock, reader->blockBitmap);
        BitSet(firstBit + i, bitmap, used);
    }
    return DISK_OK;
}

void ExtReaderDestroy(EXT_READER* reader)
{
    MemFree(reader->blockBitmap);
    ExtReaderInit(reader);
}
