#include "disklib/volume/fs/hfsplus_format.h"

#include "disklib/base/byte_order.h"

// Volume header, 512 bytes at byte 1,024 of the volume, big-endian:
//   0 u16 signature          2 u16 version           4 u32 attributes
//   8 u32 lastMountedVersion 12 u32 journalInfoBlock 16..35 u32 dates, 32 fileCount
//  36 u32 folderCount       40 u32 blockSize        44 u32 totalBlocks
//  48 u32 freeBlocks        52 u32 nextAllocation   56 u32 rsrcClumpSize
//  60 u32 dataClumpSize     64 u32 nextCatalogID    68 u32 writeCount
//  72 u64 encodingsBitmap   80 u32[8] finderInfo
// 112 fork data of the allocation file, 192 extents file, 272 catalog file,
// 352 attributes file, 432 startup file (80 bytes each).
void HfsPlusDecodeVolumeHeader(const u8* bytes, HFSPLUS_VOLUME_HEADER* header)
{
    header->signature = LoadBe16(bytes + 0);
    header->version = LoadBe16(bytes + 2);
    header->attributes = LoadBe32(bytes + 4);
    header->lastMountedVersion = LoadBe32(bytes + 8);
    header->journalInfoBlock = LoadBe32(bytes + 12);
    header->createDate = LoadBe32(bytes + 16);
    header->modifyDate = LoadBe32(bytes + 20);
    header->backupDate = LoadBe32(bytes + 24);
    header->checkedDate = LoadBe32(bytes + 28);
    header->fileCount = LoadBe32(bytes + 32);
    header->folderCount = LoadBe32(bytes + 36);
    header->blockSize = LoadBe32(bytes + 40);
    header->totalBlocks = LoadBe32(bytes + 44);
    header->freeBlocks = LoadBe32(bytes + 48);
    header->nextAllocation = LoadBe32(bytes + 52);
    header->rsrcClumpSize = LoadBe32(bytes + 56);
    header->dataClumpSize = LoadBe32(bytes + 60);
    header->nextCatalogId = LoadBe32(bytes + 64);
    header->writeCount = LoadBe32(bytes + 68);
    header->encodingsBitmap = LoadBe64(bytes + 72);
    for (int i = 0; i < 8; i++)
        header->finderInfo[i] = LoadBe32(bytes + 80 + 4 * i);
    HfsPlusDecodeForkData(bytes + 112, &header->allocationFile);
    HfsPlusDecodeForkData(bytes + 192, &header->extentsFile);
    HfsPlusDecodeForkData(bytes + 272, &header->catalogFile);
    HfsPlusDecodeForkData(bytes + 352, &header->attributesFile);
    HfsPlusDecodeForkData(bytes + 432, &header->startupFile);
}

// Fork data, 80 bytes: 0 u64 logicalSize, 8 u32 clumpSize, 12 u32 totalBlocks,
// 16 eight extent descriptors {u32 startBlock, u32 blockCount}.
void HfsPlusDecodeForkData(const u8* bytes, HFSPLUS_FORK_DATA* fork)
{
    fork->logicalSize = LoadBe64(bytes + 0);
    fork->clumpSize = LoadBe32(bytes + 8);
    fork->totalBlocks = LoadBe32(bytes + 12);
    HfsPlusDecodeExtentRecord(bytes + 16, fork->extents);
}

// Extent record, 64 bytes: eight descriptors {u32 startBlock, u32 blockCount}.
void HfsPlusDecodeExtentRecord(const u8* bytes, HFSPLUS_EXTENT_DESCRIPTOR* descriptors)
{
    for (int i = 0; i < 8; i++) {
        descriptors[i].startBlock = LoadBe32(bytes + 8 * i);
        descriptors[i].blockCount = LoadBe32(bytes + 4 + 8 * i);
    }
}

// B-tree node descriptor, 14 bytes at the start of every node: 0 u32 fLink, 4 u32 bLink,
// 8 i8 kind (-1 leaf, 0 index, 1 header), 9 u8 height, 10 u16 numRecords, 12 u16 reserved.
void HfsPlusDecodeNodeDescriptor(const u8* bytes, HFSPLUS_NODE_DESCRIPTOR* descriptor)
{
    descriptor->fLink = LoadBe32(bytes + 0);
    descriptor->bLink = LoadBe32(bytes + 4);
    descriptor->kind = (i8)bytes[8];
    descriptor->height = bytes[9];
    descriptor->numRecords = LoadBe16(bytes + 10);
}

// B-tree header record, 106 bytes at byte 14 of node 0: 0 u16 treeDepth, 2 u32 rootNode,
// 6 u32 leafRecords, 10 u32 firstLeafNode, 14 u32 lastLeafNode, 18 u16 nodeSize,
// 20 u16 maxKeyLength, 22 u32 totalNodes, 26 u32 freeNodes, 30 u16 reserved,
// 32 u32 clumpSize, 36 u8 btreeType, 37 u8 keyCompareType, 38 u32 attributes, 42 reserved.
void HfsPlusDecodeBTreeHeader(const u8* bytes, HFSPLUS_BTREE_HEADER* header)
{
    header->treeDepth = LoadBe16(bytes + 0);
    header->rootNode = LoadBe32(bytes + 2);
    header->leafRecords = LoadBe32(bytes + 6);
    header->firstLeafNode = LoadBe32(bytes + 10);
    header->lastLeafNode = LoadBe32(bytes + 14);
    header->nodeSize = LoadBe16(bytes + 18);
    header->maxKeyLength = LoadBe16(bytes + 20);
    header->totalNodes = LoadBe32(bytes + 22);
    header->freeNodes = LoadBe32(bytes + 26);
    header->clumpSize = LoadBe32(bytes + 32);
    header->btreeType = bytes[36];
    header->keyCompareType = bytes[37];
    header->attributes = LoadBe32(bytes + 38);
}

// Extent key, 12 bytes: 0 u16 keyLength (10), 2 u8 forkType (0 data, 0xFF resource),
// 3 u8 pad, 4 u32 fileID, 8 u32 startBlock (first fork block the record describes).
void HfsPlusDecodeExtentKey(const u8* bytes, HFSPLUS_EXTENT_KEY* key)
{
    key->keyLength = LoadBe16(bytes + 0);
    key->forkType = bytes[2];
    key->pad = bytes[3];
    key->fileId = LoadBe32(bytes + 4);
    key->startBlock = LoadBe32(bytes + 8);
}
