// Builds small XFS volumes (version 4 layout, 512-byte sectors) in memory: superblock copies,
// AGFs, empty free lists and free-space B+trees by block number of any depth. Only what an
// allocation-map reader needs is written; mkfs.xfs cannot make trees this deep or damaged.
#ifndef TESTS_SUPPORT_XFS_BUILDER_H
#define TESTS_SUPPORT_XFS_BUILDER_H

#include <cstdint>
#include <vector>

#include "tests/support/big_endian_store.h"

struct XfsRange {
    uint32_t start;   // block within the group
    uint32_t count;
};

struct XfsLayout {
    uint32_t blockSize = 4096;
    uint32_t agblocks = 1024;
    uint32_t agcount = 2;
    uint64_t dblocks = 0;                          // 0: agblocks x agcount
    std::vector<std::vector<XfsRange>> freeExtents;  // per group, ascending
    uint32_t recordsPerLeaf = 0;                   // 0: as many as fit a block
    uint32_t pointersPerNode = 0;                  // 0: as many as fit a block
    uint32_t firstTreeBlock = 8;                   // tree blocks are placed from here on
    // A clean internal log in group 0 (an unmount record, as mkfs.xfs leaves it).
    uint32_t logBlocks = 8;
    uint32_t logStart = 0;                         // 0: the last logBlocks blocks of group 0
};

struct XfsGroupTree {
    uint32_t root = 0;
    uint32_t levels = 0;
    std::vector<uint32_t> leaves;   // block numbers within the group, in key order
    std::vector<uint32_t> inner;    // bottom-up
};

struct XfsVolume {
    std::vector<unsigned char> bytes;
    std::vector<bool> usedBlocks;   // by volume block
    std::vector<XfsGroupTree> trees;
    uint32_t blockSize = 0;
    uint32_t agblocks = 0;
    uint64_t logOffset = 0;   // byte of the log's first block
    uint64_t BlockOffset(uint32_t group, uint32_t block) const
    {
        return ((uint64_t)group * agblocks + block) * blockSize;
    }
};

XfsVolume XfsBuild(const XfsLayout& layout);


#endif
