// Deflate and inflate of single grains through zlib, with the library's allocator.
#ifndef DISKLIB_VMDK_GRAIN_CODEC_H
#define DISKLIB_VMDK_GRAIN_CODEC_H

#include <zlib.h>

#include "disklib/base/types.h"

// The allocation functions of every z_stream of the library.
void* VmdkZlibAlloc(void* opaque, u32 items, u32 size);
void VmdkZlibFree(void* opaque, void* address);

// Sets the allocation functions and initialises the stream once; it is reset per grain.
bool VmdkGrainInflaterInit(z_stream* stream);
bool VmdkGrainDeflaterInit(z_stream* stream);

// Inflates one grain's deflate data into out (capacity bytes). At least `required` bytes
// must come out: a whole grain, or only the sectors that exist for the last grain of an
// extent (other writers store that one short). *produced gets the byte count.
// DISK_OK or DISK_ERR_READ.
int VmdkGrainInflate(z_stream* stream, const u8* in, u32 inLength, u8* out, u32 capacity,
                     u32 required, u32* produced);

// Deflates length bytes into out (capacity bytes). DISK_OK; DISK_ERR_ARGUMENT when the
// output does not fit; DISK_ERR_READ on any other zlib failure.
int VmdkGrainDeflate(z_stream* stream, const u8* in, u32 length, u8* out, u32 capacity,
                     u32* produced);

#endif
