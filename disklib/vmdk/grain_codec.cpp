#include "disklib/vmdk/grain_codec.h"

#include <cstring>

#include "disklib/base/memory.h"

void* VmdkZlibAlloc(void* opaque, u32 items, u32 size)
{
    (void)opaque;
    return MemAllocArray(items, size);
}

void VmdkZlibFree(void* opaque, void* address)
{
    (void)opaque;
    MemFree(address);
}

namespace {

void PrepareStream(z_stream* stream)
{
    std::memset(stream, 0, sizeof(*stream));
    stream->zalloc = VmdkZlibAlloc;
    stream->zfree = VmdkZlibFree;
    stream->opaque = Z_NULL;
}

} // namespace

bool VmdkGrainInflaterInit(z_stream* stream)
{
    PrepareStream(stream);
    return inflateInit(stream) == Z_OK;
}

bool VmdkGrainDeflaterInit(z_stream* stream)
{
    PrepareStream(stream);
    // Level 1 as ever; the larger hash table (memory level 9, 256 KiB more per stream)
    // finds matches faster. The output is the same zlib format.
    return deflateInit2(stream, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
}

int VmdkGrainInflate(z_stream* stream, const u8* in, u32 inLength, u8* out, u32 capacity,
                     u32 required, u32* produced)
{
    if (inflateReset(stream) != Z_OK)
        return DISK_ERR_READ;
    stream->next_in = const_cast<u8*>(in);
    stream->avail_in = inLength;
    stream->next_out = out;
    stream->avail_out = capacity;
    int result = inflate(stream, Z_FINISH);
    u32 count = capacity - stream->avail_out;
    // Z_BUF_ERROR: the output is full, or the input ended early; either is fine once
    // everything that is needed has come out.
    if (result != Z_STREAM_END && result != Z_BUF_ERROR)
        return DISK_ERR_READ;
    if (count < required)
        return DISK_ERR_READ;
    *produced = count;
    return DISK_OK;
}

int VmdkGrainDeflate(z_stream* stream, const u8* in, u32 length, u8* out, u32 capacity,
                     u32* produced)
{
    if (deflateReset(stream) != Z_OK)
        return DISK_ERR_READ;
    stream->next_in = const_cast<u8*>(in);
    stream->avail_in = length;
    stream->next_out = out;
    stream->avail_out = capacity;
    int result = deflate(stream, Z_FINISH);
    if (result == Z_OK)
        return DISK_ERR_ARGUMENT;
    if (result != Z_STREAM_END)
        return DISK_ERR_READ;
    *produced = capacity - stream->avail_out;
    return DISK_OK;
}
