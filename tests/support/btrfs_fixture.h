// btrfs volumes made by mkfs.btrfs from a folder, and the trees btrfs itself dumps for them.
#ifndef TESTS_SUPPORT_BTRFS_FIXTURE_H
#define TESTS_SUPPORT_BTRFS_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

// Makes a btrfs file system of sizeMiB in imagePath (created sparse) holding the tree of
// folder; extraOptions go to mkfs.btrfs (e.g. "-n 4096 -m single"). True on success.
bool MakeBtrfsImage(const std::string& imagePath, uint32_t sizeMiB, const std::string& folder,
                    const std::string& extraOptions);

struct BtrfsKeyRange {
    uint64_t start;
    uint64_t length;
    bool operator==(const BtrfsKeyRange& o) const { return start == o.start && length == o.length; }
};

// What `btrfs inspect-internal dump-tree` lists for an image.
struct BtrfsTreeDump {
    std::vector<BtrfsKeyRange> extentItems;   // EXTENT_ITEM keys (start, length), in order
    std::vector<BtrfsKeyRange> blockGroups;   // BLOCK_GROUP_ITEM keys
    uint32_t chunkItems = 0;                  // in the chunk tree
    uint32_t stripes = 0;                     // sum of their num_stripes
};

bool DumpBtrfsTrees(const std::string& imagePath, BtrfsTreeDump* out);

#endif
