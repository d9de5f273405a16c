// Bridges from the handle's dispatch to the objects of the VMDK and KTR kinds, which
// live in their own modules. Each takes the handle's impl pointer.
#ifndef DISKLIB_IMAGE_IMAGE_KINDS_H
#define DISKLIB_IMAGE_IMAGE_KINDS_H

#include "disklib/image/disk_handle.h"

// Allocates, initialises and opens the kind's object into *impl (MemAlloc, freed by
// ImageClose after the kind's close). On failure nothing is left allocated.
int ImageVmdkOpen(void** impl, const char* path, bool readOnly, int parentMode);
void ImageVmdkClose(void* impl);
void ImageVmdkGetGeometry(const void* impl, DISK_GEOMETRY* out);
int ImageVmdkRead(void* impl, u64 offset, u32 length, void* buffer);
int ImageVmdkWrite(void* impl, u64 offset, u32 length, const void* buffer);
int ImageVmdkIsRangeUnused(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                           u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                           void* progressContext);
bool ImageVmdkIsSelfContained(const void* impl);
bool ImageVmdkHasParent(const void* impl);
int ImageVmdkIsRangeUnallocated(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                                u32 sectorCount, u8* hole);

int ImageKtrOpen(void** impl, const char* path, bool readOnly);
void ImageKtrClose(void* impl);
void ImageKtrGetGeometry(const void* impl, DISK_GEOMETRY* out);
int ImageKtrRead(void* impl, u64 offset, u32 length, void* buffer);
int ImageKtrWrite(void* impl, u64 offset, u32 length, const void* buffer);
int ImageKtrIsRangeZero(void* impl, u32 firstSector, u32 sectorCount, u8* unused);

#endif
