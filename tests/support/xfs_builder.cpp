/*
 * XfsBuild lays out an XFS image in memory from an XfsLayout. It zeroes dblocks × blockSize bytes
 * and marks every block used. It writes a clean log into group 0. Then, for each group, it writes
 * a superblock copy, calls BuildTree to place that group's free-extent B+tree, points the AGF at
 * the tree's root and height, and clears usedBlocks over each free extent. Layout checks report
 * through ADD_FAILURE, so a bad layout fails the calling test while the image is still returned.
 */
#include "tests/support/xfs_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One node of the level being built: its block within the group, and the smallest key beneath it,
// which the parent stores as that child's key.
struct Child {
    uint32_t block;
    uint32_t firstKey;
};

// Writes the 16-byte block header, all big-endian, at byte `at`. Level is 0 for leaves, and
// 0xFFFFFFFF as a sibling marks either end of a level.
void PutTreeHeader(std::vector<unsigned char>& bytes, uint64_t at, uint16_t level,
                   uint16_t records, uint32_t left, uint32_t right)
{
    PutBe32(bytes, at, 0x41425442);   // "ABTB"
    PutBe16(bytes, at + 4, level);
    PutBe16(bytes, at + 6, records);
    PutBe32(bytes, at + 8, left);
    PutBe32(bytes, at + 12, right);
}

// Writes one group's tree and returns it; nextBlock advances past the blocks it used.
XfsGroupTree BuildTree(XfsVolume& volume, uint32_t group, const std::vector<XfsRange>& extents,
                       const XfsLayout& layout)
{
    const uint32_t bs = layout.blockSize;
    // A leaf record is 8 bytes (start, count) after the header; an inner entry needs an 8-byte key
    // plus a 4-byte pointer. With 4096-byte blocks that gives (4096-16)/8 = 510 records and
    // (4096-16)/12 = 340 pointers.
    uint32_t maxRecords = (bs - 16) / 8;
    uint32_t maxPointers = (bs - 16) / 12;
    // A layout may lower these limits to force deeper trees; a value above what fits a block is
    // clamped to the block's capacity.
    uint32_t perLeaf = layout.recordsPerLeaf ? std::min(layout.recordsPerLeaf, maxRecords) : maxRecords;
    uint32_t perNode =
        layout.pointersPerNode ? std::min(layout.pointersPerNode, maxPointers) : maxPointers;
    uint32_t nextBlock = layout.firstTreeBlock;
    XfsGroupTree tree;
    std::vector<Child> level;
    // Ceiling division with at least one leaf, so an empty extent list still gives one empty leaf
    // as a one-level tree. For example, 1000 extents at 510 per leaf make 2 leaves.
    size_t leafCount = std::max<size_t>(1, (extents.size() + perLeaf - 1) / perLeaf);
    // All leaf blocks are numbered before any is written, so each leaf can name both of its
    // siblings.
    for (size_t i = 0; i < leafCount; i++)
        level.push_back({nextBlock++, extents.empty() ? 0 : extents[i * perLeaf].start});
    for (size_t i = 0; i < leafCount; i++) {
        uint64_t at = volume.BlockOffset(group, level[i].block);
        size_t first = i * perLeaf;
        size_t count = extents.empty() ? 0 : std::min<size_t>(perLeaf, extents.size() - first);
        PutTreeHeader(volume.bytes, at, 0, (uint16_t)count, i ? level[i - 1].block : 0xFFFFFFFF,
                      i + 1 < leafCount ? level[i + 1].block : 0xFFFFFFFF);
        for (size_t r = 0; r < count; r++) {
            PutBe32(volume.bytes, at + 16 + 8 * r, extents[first + r].start);
            PutBe32(volume.bytes, at + 20 + 8 * r, extents[first + r].count);
        }
        tree.leaves.push_back(level[i].block);
    }
    uint16_t height = 0;
    // Each pass puts up to perNode children under one new node until a single root remains. For
    // example, 5 leaves with perNode 2 give 3 nodes, then 2, then 1: height 3, so levels is 4.
    while (level.size() > 1) {
        height++;
        std::vector<Child> above;
        for (size_t i = 0; i < level.size(); i += perNode)
            above.push_back({nextBlock++, level[i].firstKey});
        for (size_t n = 0; n < above.size(); n++) {
            uint64_t at = volume.BlockOffset(group, above[n].block);
            size_t first = n * perNode;
            size_t count = std::min<size_t>(perNode, level.size() - first);
            PutTreeHeader(volume.bytes, at, height, (uint16_t)count,
                          n ? above[n - 1].block : 0xFFFFFFFF,
                          n + 1 < above.size() ? above[n + 1].block : 0xFFFFFFFF);
            for (size_t c = 0; c < count; c++) {
                PutBe32(volume.bytes, at + 16 + 8 * c, level[first + c].firstKey);
                PutBe32(volume.bytes, at + 20 + 8 * c, 1);
                // Pointers start after room for maxPointers keys, not perNode, so a lowered
                // perNode keeps the full-block layout of an inner node.
                PutBe32(volume.bytes, at + 16 + 8 * maxPointers + 4 * c, level[first + c].block);
            }
            tree.inner.push_back(above[n].block);
        }
        level = above;
    }
    tree.root = level[0].block;
    tree.levels = height + 1u;
    // Tree blocks run from firstTreeBlock up to nextBlock - 1. Any extent starting below nextBlock
    // is reported.
    for (const XfsRange& range : extents) {
        if (range.start < nextBlock)
            ADD_FAILURE() << "free extent over the tree blocks";
    }
    return tree;
}

// The log as mkfs.xfs leaves it: one record (cycle 1) holding the unmount operation,
// followed by blocks never written (cycle 0).
void PutCleanLog(std::vector<unsigned char>& bytes, uint64_t at)
{
    // The record header fills the first 512-byte sector and the operation's data the second.
    // Everything after stays zero.
    PutBe32(bytes, at + 0, 0xFEEDBABE);
    PutBe32(bytes, at + 4, 1);              // cycle
    PutBe32(bytes, at + 8, 2);              // version
    PutBe32(bytes, at + 12, 512);           // data length
    PutBe64(bytes, at + 16, 1ull << 32);    // lsn (1, 0)
    PutBe64(bytes, at + 24, 1ull << 32);    // tail lsn: the record itself
    PutBe32(bytes, at + 36, 0xFFFFFFFF);    // no previous record
    PutBe32(bytes, at + 40, 1);             // one operation
    PutBe32(bytes, at + 44, 0xB0C0D0D0);    // the data block's first word, kept here
    PutBe32(bytes, at + 300, 1);            // format
    PutBe32(bytes, at + 320, 32768);        // log buffer size
    PutBe32(bytes, at + 512, 1);            // the data block, stamped with the cycle
    PutBe32(bytes, at + 516, 8);
    bytes[at + 520] = 0xAA;                 // log client
    bytes[at + 521] = 0x20;                 // unmount
}

}  // namespace

XfsVolume XfsBuild(const XfsLayout& layout)
{
    XfsVolume volume;
    const uint32_t bs = layout.blockSize;
    // dblocks may be smaller than agblocks × agcount, which leaves the last group short. For
    // example, agblocks 1024, agcount 2 and dblocks 1500 give group 1 only 476 blocks.
    uint64_t dblocks = layout.dblocks ? layout.dblocks : (uint64_t)layout.agblocks * layout.agcount;
    volume.blockSize = bs;
    volume.agblocks = layout.agblocks;
    volume.bytes.assign(dblocks * bs, 0);
    volume.usedBlocks.assign(dblocks, true);
    // The smallest power of two not below agblocks: 1024 gives 10, and 1000 also gives 10.
    uint32_t agblklog = 0;
    while ((1ull << agblklog) < layout.agblocks)
        agblklog++;
    // By default the log takes the end of group 0: 1024 - 8 = block 1016.
    uint32_t logStart = layout.logStart ? layout.logStart : layout.agblocks - layout.logBlocks;
    volume.logOffset = volume.BlockOffset(0, logStart);
    if (layout.logBlocks > 0)
        PutCleanLog(volume.bytes, volume.logOffset);
    for (uint32_t g = 0; g < layout.agcount; g++) {
        uint64_t groupStart = (uint64_t)g * layout.agblocks;
        uint32_t groupBlocks = (uint32_t)std::min<uint64_t>(layout.agblocks, dblocks - groupStart);
        // Each group holds its superblock in sector 0, its AGF in sector 1 and its AGFL in sector
        // 3.
        uint64_t at = volume.BlockOffset(g, 0);
        // Superblock copy.
        PutBe32(volume.bytes, at + 0, 0x58465342);
        PutBe32(volume.bytes, at + 4, bs);
        PutBe64(volume.bytes, at + 8, dblocks);
        PutBe32(volume.bytes, at + 84, layout.agblocks);
        PutBe32(volume.bytes, at + 88, layout.agcount);
        PutBe16(volume.bytes, at + 100, 0xB4A4);   // version 4 with the usual feature bits
        PutBe16(volume.bytes, at + 102, 512);
        // The same log start goes into every group's copy.
        PutBe64(volume.bytes, at + 48, logStart);   // group 0: the block number as it is
        PutBe32(volume.bytes, at + 96, layout.logBlocks);
        volume.bytes[at + 124] = (unsigned char)agblklog;
        std::vector<XfsRange> extents =
            g < layout.freeExtents.size() ? layout.freeExtents[g] : std::vector<XfsRange>();
        XfsGroupTree tree = BuildTree(volume, g, extents, layout);
        // AGF: the by-size tree root is given a block of its own and never read.
        uint64_t agf = at + 512;
        PutBe32(volume.bytes, agf + 0, 0x58414746);
        PutBe32(volume.bytes, agf + 4, 1);
        PutBe32(volume.bytes, agf + 8, g);
        PutBe32(volume.bytes, agf + 12, groupBlocks);
        PutBe32(volume.bytes, agf + 16, tree.root);
        PutBe32(volume.bytes, agf + 20, layout.firstTreeBlock - 1);
        PutBe32(volume.bytes, agf + 28, tree.levels);
        PutBe32(volume.bytes, agf + 32, 1);
        // AGFL sector: empty list.
        PutBe32(volume.bytes, at + 1536, 0xFFFFFFFF);
        for (const XfsRange& range : extents) {
            if ((uint64_t)range.start + range.count > groupBlocks)
                ADD_FAILURE() << "free extent beyond its group";
            // Half-open intervals overlap. For example, a log at 1016..1023 and an extent at 1010
            // of 10 blocks give 1010 < 1024 and 1016 < 1020, so the extent is reported.
            if (g == 0 && range.start < logStart + layout.logBlocks && logStart < range.start + range.count)
                ADD_FAILURE() << "free extent over the log";
            // The dblocks bound stops an extent that runs past a short last group (already
            // reported) from indexing past usedBlocks.
            for (uint32_t b = range.start; b < range.start + range.count && groupStart + b < dblocks; b++)
                volume.usedBlocks[groupStart + b] = false;
        }
        volume.trees.push_back(tree);
    }
    return volume;
}
