// XFS volumes made by mkfs.xfs from a folder (through a prototype file), and the free
// space that xfs_db reports for them.
#ifndef TESTS_SUPPORT_XFS_FIXTURE_H
#define TESTS_SUPPORT_XFS_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

// Makes an XFS file system of sizeMiB in imagePath (created sparse) holding the tree of
// folder; extraOptions go to mkfs.xfs (e.g. "-m crc=0 -b size=4096"). True on success.
bool MakeXfsImage(const std::string& imagePath, uint32_t sizeMiB, const std::string& folder,
                  const std::string& extraOptions);

struct XfsFreeSpace {
    uint32_t blockSize = 0;
    uint32_t agblocks = 0;
    uint32_t agcount = 0;
    uint64_t dblocks = 0;
    std::vector<bool> freeBlocks;       // by volume block, per `xfs_db freesp -d`
    std::vector<bool> freeListBlocks;   // the blocks held on each group's free list (AGFL)
};

// Reads geometry, free extents and free-list blocks of an image with xfs_db -r.
bool ReadXfsFreeSpace(const std::string& imagePath, XfsFreeSpace* out);

#endif
