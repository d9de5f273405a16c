// Extents of a fork that do not fit its fork data, from the extents-overflow B-tree.
#ifndef DISKLIB_VOLUME_FS_HFSPLUS_EXTENTS_OVERFLOW_H
#define DISKLIB_VOLUME_FS_HFSPLUS_EXTENTS_OVERFLOW_H

#include "disklib/base/record_array.h"
#include "disklib/volume/fs/hfsplus_reader.h"

// Appends the non-empty descriptors of an eight-extent record to extents (HFSPLUS_EXTENT
// records) and adds their blocks to *found; an extent beyond the volume is DISK_ERR_FORMAT.
int HfsPlusAppendExtents(const HFSPLUS_READER* reader, const HFSPLUS_EXTENT_DESCRIPTOR* descriptors,
                         RECORD_ARRAY* extents, u64* found);
// Appends the data-fork extents of fileId from fork block *found on, record after record
// along the leaf chain, until totalBlocks are found or the chain ends.
int HfsPlusCollectOverflowExtents(HFSPLUS_READER* reader, DISK_HANDLE* disk, u32 fileId,
                                  u32 totalBlocks, RECORD_ARRAY* extents, u64* found);

#endif
