// The first sector of a hosted sparse extent file, and the checks made on it before use.
#ifndef DISKLIB_VMDK_SPARSE_HEADER_H
#define DISKLIB_VMDK_SPARSE_HEADER_H

#include "disklib/base/types.h"

enum {
    VMDK_SECTOR_SIZE = 512,
    VMDK_SPARSE_MAGIC = 0x564D444B,           // "KDMV" read as a little-endian u32
    VMDK_SPARSE_FLAG_ZEROED_GRAIN = 0x4,      // a table entry of 1 is a grain of zeros
    VMDK_SPARSE_FLAG_COMPRESSED = 0x10000,
    VMDK_SPARSE_HEADER_BYTES = 80,            // the part of the sector that carries fields
    VMDK_GTES_PER_GT = 512,                   // grain table entries per table
    VMDK_GT_SECTORS = 4,                      // 512 entries x 4 bytes
    VMDK_GD_ENTRIES_PER_SECTOR = 128,
    VMDK_MAX_GRAIN_SECTORS = 65536,
    VMDK_MAX_EMBEDDED_DESCRIPTOR_SECTORS = 64
};

// gdOffset of a stream-optimized extent: the directory is found through the footer.
const u64 VMDK_GD_AT_END = 0xFFFFFFFFFFFFFFFFull;

// Header fields in host order. compressPad is the byte after compressAlgorithm, which must be 0.
struct VMDK_SPARSE_HEADER {
    u32 magic;
    u32 version;
    u32 flags;
    u64 capacity;
    u64 grainSize;
    u64 descriptorOffset;
    u64 descriptorSize;
    u32 numGTEsPerGT;
    u64 rgdOffset;
    u64 gdOffset;
    u64 overHead;
    u8 uncleanShutdown;
    u8 singleEndLineChar;
    u8 nonEndLineChar;
    u8 doubleEndLineChar1;
    u8 doubleEndLineChar2;
    u16 compressAlgorithm;
    u8 compressPad;
};

// Decodes the first 80 bytes of a header sector.
void VmdkSparseHeaderDecode(const void* bytes, VMDK_SPARSE_HEADER* out);
// Writes a whole 512-byte header sector: the fields, then zeros.
void VmdkSparseHeaderEncode(const VMDK_SPARSE_HEADER* header, void* sector);
// Swaps every multi-byte field between file order (little-endian) and host order; the same
// conversion serves both directions and out may equal in.
void VmdkSparseHeaderToHost(const VMDK_SPARSE_HEADER* in, VMDK_SPARSE_HEADER* out);

// The signature test: magic, version 1 to 3, descriptor placement, 512 entries per table,
// the line-end detection bytes and the compression algorithm. Sizes and offsets are left to
// VmdkSparseHeaderCheckGeometry.
bool VmdkSparseHeaderIsValid(const VMDK_SPARSE_HEADER* header);

// Checks that sizes and offsets can be used without overflow for an extent of `sectors`
// sectors in a file of fileBytes bytes: grain size a power of two up to 65,536 sectors,
// capacity covering the extent and within u32 sectors, every directory inside the file and
// below the first grain. DISK_OK or DISK_ERR_FORMAT.
int VmdkSparseHeaderCheckGeometry(const VMDK_SPARSE_HEADER* header, u32 sectors,
                                  u64 fileBytes);

// First sector after the header and an embedded descriptor: where metadata may begin.
u64 VmdkSparseHeaderMetadataStart(const VMDK_SPARSE_HEADER* header);
// Sectors [start, start + count) lie inside [low, high), checked without wrapping.
bool VmdkSectorsWithin(u64 start, u64 count, u64 low, u64 high);

// Grain tables needed for `sectors` sectors with grainSize sectors per grain.
u32 VmdkSparseTableCount(u32 sectors, u32 grainSize);
// Sectors of a grain directory of tableCount entries.
u32 VmdkSparseDirectorySectors(u32 tableCount);

#endif
