// KTR images: a raw disk image (the sectors of a disk, possibly behind a header) described
// by a small text file beside it, the image path with its extension replaced by ".ktr".
// The descriptor holds six tokens separated by blanks: a word starting with "KTR", then the
// byte offset of sector 0, total sectors, heads, sectors per track and bytes per sector.
#ifndef DISKLIB_IMAGE_KTR_IMAGE_H
#define DISKLIB_IMAGE_KTR_IMAGE_H

#include <cstdio>

#include "disklib/base/text_view_types.h"
#include "disklib/image/disk_handle.h"

enum {
    KTR_DESCRIPTOR_MAX_BYTES = 256,
    // The library addresses disks in 512-byte sectors; other sector sizes are refused.
    KTR_SECTOR_BYTES = 512,
    KTR_SCRATCH_BYTES = 2097152,
    KTR_SCRATCH_SECTORS = KTR_SCRATCH_BYTES / KTR_SECTOR_BYTES
};

struct KTR_IMAGE {
    FILE* dataFile;
    u32 dataOffset;          // byte of the data file at which sector 0 starts
    DISK_GEOMETRY geometry;
    u8* scratch;             // KTR_SCRATCH_BYTES, for the zero query
};

// No file open, no buffer.
void KtrImageInit(KTR_IMAGE* image);
// Reads the descriptor beside imagePath and opens the image: 0, DISK_ERR_ARGUMENT (no
// descriptor, or its path too long), DISK_ERR_SIZE / DISK_ERR_READ (descriptor unreadable),
// DISK_ERR_FORMAT (descriptor malformed), or the codes of KtrImageOpenData.
int KtrImageOpen(KTR_IMAGE* image, const char* imagePath, bool readOnly);
// Opens the data file with a known layout: DISK_ERR_OPEN (file does not open),
// DISK_ERR_ARGUMENT (a zero geometry value), DISK_ERR_UNSUPPORTED (sectors other than 512
// bytes), DISK_ERR_SIZE, DISK_ERR_FORMAT (file shorter than the geometry says),
// DISK_ERR_NO_MEMORY. On failure the image is closed again.
int KtrImageOpenData(KTR_IMAGE* image, const char* imagePath, bool readOnly, u32 dataOffset,
                     const DISK_GEOMETRY* geometry);
// Closes the file, frees the buffer and clears the object.
void KtrImageClose(KTR_IMAGE* image);
void KtrImageGetGeometry(const KTR_IMAGE* image, DISK_GEOMETRY* out);
// Byte ranges of the disk: DISK_ERR_ARGUMENT beyond its end, DISK_ERR_READ / DISK_ERR_WRITE
// for an incomplete transfer.
int KtrImageRead(KTR_IMAGE* image, u64 offset, u32 length, void* buffer);
int KtrImageWrite(KTR_IMAGE* image, u64 offset, u32 length, const void* buffer);
// *unused = 1 when every sector of the range is all zero, else 0.
int KtrImageIsRangeZero(KTR_IMAGE* image, u32 firstSector, u32 sectorCount, u8* unused);

// The descriptor's path for an image path: folder and base name followed by ".ktr",
// terminated. False when it does not fit the buffer.
bool KtrDescriptorPath(const char* imagePath, TEXT_BUFFER* out);
// Parses descriptor text (UTF-8, ending at its first NUL or its end): 0 or DISK_ERR_FORMAT.
int KtrDescriptorParse(const TEXT_VIEW* text, u32* dataOffset, DISK_GEOMETRY* geometry);

#endif
