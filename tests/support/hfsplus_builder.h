// Builds small HFS+ volumes in memory for reader tests: volume header (and its alternate
// copy), allocation file, and an extents-overflow B-tree with leaf and index nodes.
// No catalog is written: the volumes carry exactly what an allocation-map reader needs.
#ifndef TESTS_SUPPORT_HFSPLUS_BUILDER_H
#define TESTS_SUPPORT_HFSPLUS_BUILDER_H

#include <cstdint>
#include <vector>

#include "tests/support/big_endian_store.h"

struct HfsPlusRange {
    uint32_t start;
    uint32_t count;
};

struct HfsPlusLayout {
    uint32_t blockSize = 4096;
    uint32_t totalBlocks = 1024;
    // Extents of the allocation file in fork order; those past the eighth go to the
    // extents-overflow B-tree in records of eight. Empty: one extent right after the header.
    std::vector<HfsPlusRange> allocationExtents;
    // Extra descriptors with a zero count, inserted into the allocation file's fork data
    // before the descriptor of this index (none when beyond the list).
    uint32_t zeroDescriptorBefore = 0xFFFFFFFF;
    // Where the extents-overflow file lives (one contiguous extent) and its node size.
    uint32_t extentsFileStart = 0;      // 0: placed after the allocation file
    uint32_t extentsFileBlocks = 0;     // 0: enough for the tree, at least one block
    uint32_t nodeSize = 512;
    // Records per leaf node; more records than this make several leaves and index nodes.
    uint32_t recordsPerLeaf = 4;
    // Puts an index node with a single record above a tree that has only one leaf.
    bool indexAboveSingleLeaf = false;
    // Records of other files put into the tree beside the allocation file's (file IDs 16 on),
    // so that searches must pass over them.
    uint32_t otherFileRecords = 0;
    // Data written to the volume: these blocks are marked allocated and filled.
    std::vector<HfsPlusRange> dataExtents;
    bool signatureHfsx = false;
    uint32_t attributes = 1u << 8;     // cleanly unmounted
};

struct HfsPlusVolume {
    std::vector<unsigned char> bytes;   // totalBlocks x blockSize
    std::vector<bool> usedBlocks;       // what the allocation file says
    uint32_t blockSize = 0;
    uint32_t nodeSize = 0;
    uint32_t extentsFileStart = 0;      // first block of the extents-overflow file
    uint32_t rootNode = 0;
    uint32_t treeDepth = 0;
    std::vector<uint32_t> leafNodes;    // in chain order
    std::vector<uint32_t> indexNodes;
    // Byte offset of node n of the extents-overflow file inside bytes.
    uint64_t NodeOffset(uint32_t node) const;
};

// Builds the volume; aborts the test (ADD_FAILURE) when the layout does not fit.
HfsPlusVolume HfsPlusBuild(const HfsPlusLayout& layout);


#endif
