// A disk of a given geometry that holds only zeros: the source of an empty child disk.
// Its object is a copy of the geometry.
#ifndef DISKLIB_IMAGE_ZERO_DISK_H
#define DISKLIB_IMAGE_ZERO_DISK_H

#include "disklib/image/disk_handle.h"

void ZeroDiskClose(DISK_GEOMETRY* geometry);
int ZeroDiskRead(u64 offset, u32 length, void* buffer);
int ZeroDiskWrite(u64 offset, u32 length, const void* buffer);

#endif
