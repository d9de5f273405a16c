// The chunk mapping of a btrfs volume: the system chunks in the superblock, then the
// chunk tree read through them.
#ifndef DISKLIB_VOLUME_FS_BTRFS_CHUNK_MAP_H
#define DISKLIB_VOLUME_FS_BTRFS_CHUNK_MAP_H

#include "disklib/volume/fs/btrfs_reader.h"

// Sorts BTRFS_CHUNK_MAPPING records by logical start, then physical start.
void BtrfsSortMappings(RECORD_ARRAY* mappings);
// The chunks of sys_chunk_array (first stripes) into systemMap, sorted; none is an error.
int BtrfsParseSysChunkArray(BTRFS_READER* reader, DISK_HANDLE* disk, u32 sectorCount,
                            RECORD_ARRAY* systemMap);
// Walks the chunk tree through systemMap into the reader's chunk map and stripe list.
int BtrfsLoadChunkTree(BTRFS_READER* reader, DISK_HANDLE* disk, u32 sectorCount,
                       const RECORD_ARRAY* systemMap);

#endif
