// Reads the partitions of a disk the way the volume list does: count, fill, sort.
// Header-only so that the library symbols it uses resolve in the test's own link line.
#ifndef TESTS_SUPPORT_PARTITION_LIST_H
#define TESTS_SUPPORT_PARTITION_LIST_H

#include <gtest/gtest.h>

#include <vector>

#include "disklib/image/disk_handle.h"
#include "disklib/volume/partition_table.h"

// The partitions of the disk sorted by first sector; on an error *out is empty.
inline int ReadSortedPartitions(DISK_HANDLE* handle, std::vector<PARTITION_ENTRY>* out,
                                u32 maximum = 256)
{
    out->clear();
    u32 counted = 0;
    int result = MbrReadPartitions(handle, 0, maximum, &counted, NULL);
    if (result != DISK_OK) {
        return result;
    }
    std::vector<PARTITION_ENTRY> entries(counted + 1);
    u32 filled = 0;
    result = MbrReadPartitions(handle, 0, maximum, &filled, entries.data());
    EXPECT_EQ(counted, filled);
    if (result != DISK_OK) {
        return result;
    }
    PartitionEntriesSort(entries.data(), filled);
    out->assign(entries.begin(), entries.begin() + filled);
    return DISK_OK;
}

#endif
