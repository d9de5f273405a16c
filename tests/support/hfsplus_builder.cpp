/*
 * Lays out an HFS+ image in memory: it first marks used blocks, then builds and writes the
 * extents-overflow B-tree, then derives the allocation bitmap from that usage and writes it
 * through the allocation file's own extents. The mark lambda is the only place blocks become used.
 * Every region (headers, allocation file, tree and data) is marked before the bitmap is computed,
 * so the bitmap matches usedBlocks. Integers are stored big-endian through PutBe16 and PutBe32.
 * Failures are reported with ADD_FAILURE and building continues.
 */
#include "tests/support/hfsplus_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Orders keys by file ID, then fork type, then start block; the leaf records are sorted in this
// order, and index keys follow it.
struct Key {
    uint32_t fileId;
    uint8_t forkType;
    uint32_t startBlock;
    bool operator<(const Key& o) const
    {
        if (fileId != o.fileId)
            return fileId < o.fileId;
        if (forkType != o.forkType)
            return forkType < o.forkType;
        return startBlock < o.startBlock;
    }
};

struct LeafRecord {
    Key key;
    std::vector<HfsPlusRange> extents;   // up to eight
};

// A node number paired with the first key under it, used to build the index level above.
struct NodeRef {
    uint32_t node;
    Key firstKey;
};

// A leaf record is a 12-byte key followed by eight 8-byte descriptors (start, count); an index
// record is a key followed by a 4-byte child node number.
const uint32_t kLeafRecordSize = 12 + 64;
const uint32_t kIndexRecordSize = 12 + 4;

void PutKey(std::vector<unsigned char>& bytes, uint64_t at, const Key& key)
{
    // Key length 10 counts the bytes after the length field: fork type, pad byte, file ID and
    // start block.
    PutBe16(bytes, at, 10);
    bytes[at + 2] = key.forkType;
    bytes[at + 3] = 0;
    PutBe32(bytes, at + 4, key.fileId);
    PutBe32(bytes, at + 8, key.startBlock);
}

// Writes the 14-byte node descriptor; bytes 12 and 13 are left as they are, which is zero in a
// fresh buffer.
void PutDescriptor(std::vector<unsigned char>& bytes, uint64_t at, int8_t kind, uint8_t height,
                   uint16_t records, uint32_t fLink, uint32_t bLink)
{
    PutBe32(bytes, at + 0, fLink);
    PutBe32(bytes, at + 4, bLink);
    bytes[at + 8] = (unsigned char)kind;
    bytes[at + 9] = height;
    PutBe16(bytes, at + 10, records);
}

// Writes the record offsets (and the free-space offset) backwards from the node's end.
void PutOffsets(std::vector<unsigned char>& bytes, uint64_t node, uint32_t nodeSize,
                const std::vector<uint32_t>& offsets, uint32_t freeOffset)
{
    // Offset i goes at nodeSize-2-2i: with node size 512 and two records, the offsets sit at 510
    // and 508 and the free-space offset at 506.
    for (size_t i = 0; i < offsets.size(); i++)
        PutBe16(bytes, node + nodeSize - 2 - 2 * i, (uint16_t)offsets[i]);
    PutBe16(bytes, node + nodeSize - 2 - 2 * offsets.size(), (uint16_t)freeOffset);
}

void PutForkData(std::vector<unsigned char>& bytes, uint64_t at, uint64_t logicalSize,
                 uint32_t clumpSize, uint32_t totalBlocks, const std::vector<HfsPlusRange>& slots)
{
    // The 64-bit logical size is stored as its high word, then its low word.
    PutBe32(bytes, at + 0, (uint32_t)(logicalSize >> 32));
    PutBe32(bytes, at + 4, (uint32_t)logicalSize);
    PutBe32(bytes, at + 8, clumpSize);
    PutBe32(bytes, at + 12, totalBlocks);
    // Always writes eight descriptors, filling the unused ones with zero start and count.
    for (size_t i = 0; i < 8; i++) {
        HfsPlusRange range = i < slots.size() ? slots[i] : HfsPlusRange{0, 0};
        PutBe32(bytes, at + 16 + 8 * i, range.start);
        PutBe32(bytes, at + 20 + 8 * i, range.count);
    }
}

}  // namespace

uint64_t HfsPlusVolume::NodeOffset(uint32_t node) const
{
    // Nodes are packed back to back from the tree's first block: block size 4096, start 10, node 3
    // and node size 512 give 40960+1536=42496.
    return (uint64_t)extentsFileStart * blockSize + (uint64_t)node * nodeSize;
}

HfsPlusVolume HfsPlusBuild(const HfsPlusLayout& layout)
{
    HfsPlusVolume volume;
    const uint32_t bs = layout.blockSize;
    const uint32_t total = layout.totalBlocks;
    const uint32_t nodeSize = layout.nodeSize;
    volume.blockSize = bs;
    volume.nodeSize = nodeSize;
    // Buffer starts all zero, so fields and regions not written below read as zero.
    volume.bytes.assign((size_t)bs * total, 0);
    volume.usedBlocks.assign(total, false);
    auto mark = [&](uint32_t start, uint32_t count) {
        // The sum is done in 64 bits so start+count cannot wrap around and slip past this check.
        if ((uint64_t)start + count > total) {
            ADD_FAILURE() << "range " << start << "+" << count << " beyond the volume";
            return;
        }
        for (uint32_t b = start; b < start + count; b++)
            volume.usedBlocks[b] = true;
    };
    // Boot blocks and volume header at the start, the alternate header at the end.
    uint32_t headerBlocks = (1536 + bs - 1) / bs;
    // 1536 bytes cover the first 1024 bytes plus the 512-byte header at 1024: 512-byte blocks mark
    // blocks 0 to 2, 4096-byte blocks only block 0.
    mark(0, headerBlocks);
    // tailStart is the block holding byte total*bs-1024: with 4096-byte blocks that is the last
    // block, with 512-byte blocks the last two.
    uint32_t tailStart = (uint32_t)(((uint64_t)total * bs - 1024) / bs);
    mark(tailStart, total - tailStart);

    // Allocation file.
    uint32_t bitmapBytes = (total + 7) / 8;
    // One bit per block, rounded up to whole bytes and then whole blocks: 1024 blocks need 128
    // bytes, which is one 4096-byte block.
    uint32_t neededBlocks = (bitmapBytes + bs - 1) / bs;
    std::vector<HfsPlusRange> allocation = layout.allocationExtents;
    if (allocation.empty())
        allocation.push_back({headerBlocks, neededBlocks});
    uint32_t allocationBlocks = 0;
    uint32_t allocationEnd = 0;
    for (const HfsPlusRange& range : allocation) {
        mark(range.start, range.count);
        allocationBlocks += range.count;
        allocationEnd = std::max(allocationEnd, range.start + range.count);
    }
    if (allocationBlocks < neededBlocks)
        ADD_FAILURE() << "allocation file too small";

    // Descriptor sequence of the allocation fork: the first eight slots are the fork data,
    // the rest go into the overflow tree.
    std::vector<HfsPlusRange> sequence = allocation;
    // The default index lies past any list, so nothing is inserted; an inserted zero-count
    // descriptor shifts later extents and can push one into the overflow tree.
    if (layout.zeroDescriptorBefore < sequence.size())
        sequence.insert(sequence.begin() + layout.zeroDescriptorBefore, HfsPlusRange{0, 0});
    std::vector<HfsPlusRange> forkSlots(sequence.begin(),
                                        sequence.begin() + std::min<size_t>(8, sequence.size()));
    std::vector<LeafRecord> records;
    uint32_t forkBlock = 0;
    for (const HfsPlusRange& range : forkSlots)
        forkBlock += range.count;
    // Each overflow record takes the next eight descriptors and is keyed by the fork blocks before
    // it: ten one-block extents give one record at start block 8 holding two extents.
    for (size_t i = 8; i < sequence.size(); i += 8) {
        LeafRecord record{{6, 0, forkBlock}, {}};
        for (size_t j = i; j < sequence.size() && j < i + 8; j++) {
            record.extents.push_back(sequence[j]);
            forkBlock += sequence[j].count;
        }
        records.push_back(record);
    }
    for (uint32_t j = 0; j < layout.otherFileRecords; j++) {
        // Even j gives file ID 5 at start blocks 0, 20, 40 and so on; odd j gives IDs 17, 19 and
        // so on at start 0, so these records sort on both sides of the allocation file's records.
        Key key = (j % 2 == 0) ? Key{5, 0, j * 10} : Key{16 + j, 0, 0};
        records.push_back({key, {}});
    }
    // Sorted into key order, so the leaf chain and every index level ascend.
    std::sort(records.begin(), records.end(),
              [](const LeafRecord& a, const LeafRecord& b) { return a.key < b.key; });

    // Node numbers: 0 header, then leaves, then index levels bottom-up.
    uint32_t perLeaf = std::max<uint32_t>(1, layout.recordsPerLeaf);
    // The index records that fit after the descriptor and the free-space offset, each with its own
    // 2-byte offset, never fewer than two: node size 512 gives 496/18 = 27.
    uint32_t perIndex = std::max<uint32_t>(2, (nodeSize - 14 - 2) / (kIndexRecordSize + 2));
    // Ceiling division; zero records give zero leaves and no index levels.
    uint32_t leafCount = (uint32_t)((records.size() + perLeaf - 1) / perLeaf);
    std::vector<std::vector<NodeRef>> levels;
    // Node 0 is the header node, so numbering starts at 1.
    uint32_t nextNode = 1;
    std::vector<NodeRef> level;
    for (uint32_t i = 0; i < leafCount; i++) {
        level.push_back({nextNode, records[i * perLeaf].key});
        volume.leafNodes.push_back(nextNode++);
    }
    levels.push_back(level);
    bool forceIndex = layout.indexAboveSingleLeaf && leafCount == 1;
    // Each pass puts one new node over every perIndex nodes of the level below, until a single
    // root remains; forceIndex adds one index node over a lone leaf.
    while (levels.back().size() > 1 || forceIndex) {
        forceIndex = false;
        std::vector<NodeRef> above;
        const std::vector<NodeRef>& below = levels.back();
        for (size_t i = 0; i < below.size(); i += perIndex) {
            above.push_back({nextNode, below[i].firstKey});
            volume.indexNodes.push_back(nextNode++);
        }
        levels.push_back(above);
    }
    uint32_t usedNodes = nextNode;
    uint32_t treeBlocks = layout.extentsFileBlocks;
    // By default the file gets whole blocks for every used node: 5 nodes of 512 bytes fit in one
    // 4096-byte block.
    if (treeBlocks == 0)
        treeBlocks = std::max<uint32_t>(1, (uint32_t)(((uint64_t)usedNodes * nodeSize + bs - 1) / bs));
    uint32_t treeStart = layout.extentsFileStart ? layout.extentsFileStart : allocationEnd;
    mark(treeStart, treeBlocks);
    volume.extentsFileStart = treeStart;
    // Counts all nodes the file can hold, used and free, as reported in the header record.
    uint32_t totalNodes = (uint32_t)((uint64_t)treeBlocks * bs / nodeSize);
    if (totalNodes < usedNodes)
        ADD_FAILURE() << "extents file too small for the tree";
    bool hasRecords = !records.empty();
    // With no records, root and depth stay 0, which denotes an empty tree.
    volume.rootNode = hasRecords ? levels.back()[0].node : 0;
    volume.treeDepth = hasRecords ? (uint32_t)levels.size() : 0;

    // Leaves, chained in key order.
    for (uint32_t i = 0; i < leafCount; i++) {
        uint64_t node = volume.NodeOffset(volume.leafNodes[i]);
        uint32_t first = i * perLeaf;
        uint32_t count = std::min<uint32_t>(perLeaf, (uint32_t)records.size() - first);
        // The descriptor, the records, their offsets and the free-space offset must all fit in one
        // node.
        if (14 + count * kLeafRecordSize + 2 * (count + 1) > nodeSize)
            ADD_FAILURE() << "too many records for the node size";
        uint32_t fLink = i + 1 < leafCount ? volume.leafNodes[i + 1] : 0;
        uint32_t bLink = i > 0 ? volume.leafNodes[i - 1] : 0;
        PutDescriptor(volume.bytes, node, -1, 1, (uint16_t)count, fLink, bLink);
        std::vector<uint32_t> offsets;
        uint32_t at = 14;
        for (uint32_t r = first; r < first + count; r++) {
            offsets.push_back(at);
            PutKey(volume.bytes, node + at, records[r].key);
            for (size_t e = 0; e < records[r].extents.size(); e++) {
                PutBe32(volume.bytes, node + at + 12 + 8 * e, records[r].extents[e].start);
                PutBe32(volume.bytes, node + at + 16 + 8 * e, records[r].extents[e].count);
            }
            at += kLeafRecordSize;
        }
        // at now points just past the last record, which is where free space begins.
        PutOffsets(volume.bytes, node, nodeSize, offsets, at);
    }
    // Index levels: each record holds the first key of its child and the child's number.
    for (size_t lv = 1; lv < levels.size(); lv++) {
        const std::vector<NodeRef>& below = levels[lv - 1];
        const std::vector<NodeRef>& here = levels[lv];
        for (size_t n = 0; n < here.size(); n++) {
            uint64_t node = volume.NodeOffset(here[n].node);
            size_t first = n * perIndex;
            size_t count = std::min<size_t>(perIndex, below.size() - first);
            uint32_t fLink = n + 1 < here.size() ? here[n + 1].node : 0;
            uint32_t bLink = n > 0 ? here[n - 1].node : 0;
            // Index nodes are kind 0; their height is their level number plus one, since leaves
            // are height 1.
            PutDescriptor(volume.bytes, node, 0, (uint8_t)(lv + 1), (uint16_t)count, fLink, bLink);
            std::vector<uint32_t> offsets;
            uint32_t at = 14;
            for (size_t c = first; c < first + count; c++) {
                offsets.push_back(at);
                PutKey(volume.bytes, node + at, below[c].firstKey);
                PutBe32(volume.bytes, node + at + 12, below[c].node);
                at += kIndexRecordSize;
            }
            PutOffsets(volume.bytes, node, nodeSize, offsets, at);
        }
    }
    // Header node: header record, user data record, map record.
    uint64_t header = volume.NodeOffset(0);
    // Header node: kind 1, height 0, three records.
    PutDescriptor(volume.bytes, header, 1, 0, 3, 0, 0);
    uint64_t rec = header + 14;
    // Header record: depth, root, leaf record count, first and last leaf, node size, maximum key
    // length, then total and free nodes; clump size goes at 32 and attributes at 38.
    PutBe16(volume.bytes, rec + 0, (uint16_t)volume.treeDepth);
    PutBe32(volume.bytes, rec + 2, volume.rootNode);
    PutBe32(volume.bytes, rec + 6, (uint32_t)records.size());
    PutBe32(volume.bytes, rec + 10, hasRecords ? volume.leafNodes.front() : 0);
    PutBe32(volume.bytes, rec + 14, hasRecords ? volume.leafNodes.back() : 0);
    PutBe16(volume.bytes, rec + 18, (uint16_t)nodeSize);
    PutBe16(volume.bytes, rec + 20, 10);
    PutBe32(volume.bytes, rec + 22, totalNodes);
    PutBe32(volume.bytes, rec + 26, totalNodes - usedNodes);
    PutBe32(volume.bytes, rec + 32, bs);
    PutBe32(volume.bytes, rec + 38, 2);   // big keys
    // The map record follows the 106-byte header record and the 128-byte user-data record. Nodes
    // are marked used one bit each, high bit first, stopping 8 bytes before the node's end, where
    // the four offsets sit.
    uint32_t mapStart = 14 + 106 + 128;
    for (uint32_t n = 0; n < usedNodes && n / 8 < nodeSize - mapStart - 8; n++)
        volume.bytes[header + mapStart + n / 8] |= (unsigned char)(0x80 >> (n % 8));
    // A free-space offset of nodeSize-8 means the map record reaches up to the offset table.
    PutOffsets(volume.bytes, header, nodeSize, {14, 14 + 106, mapStart}, nodeSize - 8);

    // File data.
    for (const HfsPlusRange& range : layout.dataExtents) {
        mark(range.start, range.count);
        // (b*7+i)|1 makes every data byte nonzero and varies it from block to block.
        for (uint64_t b = range.start; b < (uint64_t)range.start + range.count && b < total; b++)
            for (uint32_t i = 0; i < bs; i++)
                volume.bytes[b * bs + i] = (unsigned char)((b * 7 + i) | 1);
    }
    // Allocation file content, written through its extents in fork order.
    std::vector<unsigned char> bitmap((size_t)allocationBlocks * bs, 0);
    // The bitmap spans the whole allocation file, so bytes past the last block's bit stay zero;
    // bit b is bit 7-(b%8) of byte b/8.
    uint32_t freeBlocks = 0;
    for (uint32_t b = 0; b < total; b++) {
        if (volume.usedBlocks[b])
            bitmap[b / 8] |= (unsigned char)(0x80 >> (b % 8));
        else
            freeBlocks++;
    }
    size_t written = 0;
    // Copied extent by extent in fork order, so the bitmap runs across scattered extents as one
    // stream.
    for (const HfsPlusRange& range : allocation) {
        std::copy(bitmap.begin() + written, bitmap.begin() + written + (size_t)range.count * bs,
                  volume.bytes.begin() + (size_t)range.start * bs);
        written += (size_t)range.count * bs;
    }
    // Volume header and its alternate copy.
    std::vector<unsigned char> vh(512, 0);
    // Signature and version follow signatureHfsx.
    PutBe16(vh, 0, layout.signatureHfsx ? 0x4858 : 0x482B);
    PutBe16(vh, 2, layout.signatureHfsx ? 5 : 4);
    PutBe32(vh, 4, layout.attributes);
    PutBe32(vh, 8, 0x31302E30);   // "10.0"
    PutBe32(vh, 40, bs);
    PutBe32(vh, 44, total);
    // The free count comes from usedBlocks, so it agrees with the bitmap.
    PutBe32(vh, 48, freeBlocks);
    PutBe32(vh, 56, bs);
    PutBe32(vh, 60, bs);
    PutBe32(vh, 64, 16);
    // The allocation fork lists at most eight descriptors, and the rest are in the tree; both
    // forks' logical sizes are whole blocks.
    PutForkData(vh, 112, (uint64_t)allocationBlocks * bs, bs, allocationBlocks, forkSlots);
    PutForkData(vh, 192, (uint64_t)treeBlocks * bs, bs, treeBlocks, {{treeStart, treeBlocks}});
    // Primary header at byte 1024, alternate copy 1024 bytes before the end.
    std::copy(vh.begin(), vh.end(), volume.bytes.begin() + 1024);
    std::copy(vh.begin(), vh.end(), volume.bytes.end() - 1024);
    return volume;
}
