// Whether an XFS volume's internal log is clean: its last record is an unmount record.
#ifndef DISKLIB_VOLUME_FS_XFS_LOG_H
#define DISKLIB_VOLUME_FS_XFS_LOG_H

#include "disklib/base/types.h"
#include "disklib/volume/fs/xfs_format.h"

struct DISK_HANDLE;

// DISK_OK when the log ends in an unmount record, written only after everything the log
// held was on disk: the free-space trees on disk are then current. A mounted volume, one left after a crash, an
// external log or a log this check cannot follow gives DISK_ERR_STRUCTURE: blocks that only
// a pending transaction allocates would otherwise look free.
int XfsCheckLogClean(DISK_HANDLE* disk, u32 firstSector, u32 sectorCount,
                     const XFS_SUPERBLOCK* superblock);

#endif
