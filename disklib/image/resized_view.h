// A disk shown with another number of sectors than its parent handle has: the part
// beyond the parent's end reads as zeros and drops writes.
#ifndef DISKLIB_IMAGE_RESIZED_VIEW_H
#define DISKLIB_IMAGE_RESIZED_VIEW_H

#include "disklib/image/disk_handle.h"

struct RESIZED_VIEW {
    DISK_HANDLE* parent;
    u8 ownsParent;                  // 1: closing the view closes and MemFrees the parent
    DISK_GEOMETRY parentGeometry;   // taken from the parent when the view was made
    u32 virtualSectors;             // the size the view reports
};

void ResizedViewClose(RESIZED_VIEW* view);
void ResizedViewGetGeometry(const RESIZED_VIEW* view, DISK_GEOMETRY* out);
int ResizedViewRead(RESIZED_VIEW* view, u64 offset, u32 length, void* buffer);
int ResizedViewWrite(RESIZED_VIEW* view, u64 offset, u32 length, const void* buffer);
int ResizedViewIsRangeUnused(RESIZED_VIEW* view, const VOLUME_LIST* volumes, u32 firstSector,
                             u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                             void* progressContext);

#endif
