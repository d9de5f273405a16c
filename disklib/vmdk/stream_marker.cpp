#include "disklib/vmdk/stream_marker.h"

#include <cstring>

#include "disklib/base/byte_order.h"

// Grain marker, in front of a compressed grain (the whole padded with zeros to sectors):
//
//   offset size field
//      0    8  lba    first sector of the grain within the extent
//      8    4  size   bytes of deflate data that follow the marker
//     12    -  data
void VmdkGrainMarkerDecode(const void* bytes, VMDK_GRAIN_MARKER* out)
{
    const u8* b = static_cast<const u8*>(bytes);
    out->lba = LoadLe64(b);
    out->size = LoadLe32(b + 8);
}

void VmdkGrainMarkerEncode(const VMDK_GRAIN_MARKER* marker, void* bytes)
{
    u8* b = static_cast<u8*>(bytes);
    StoreLe64(b, marker->lba);
    StoreLe32(b + 8, marker->size);
}

// Metadata marker, a sector of its own:
//
//   offset size field
//      0    8  value  sectors of metadata that follow (footer: 1, end of stream: 0)
//      8    4  size   0
//     12    4  type   0 end of stream, 1 grain table, 2 grain directory, 3 footer
//     16  496  zeros
void VmdkMetadataMarkerDecode(const void* bytes, VMDK_METADATA_MARKER* out)
{
    const u8* b = static_cast<const u8*>(bytes);
    out->value = LoadLe64(b);
    out->size = LoadLe32(b + 8);
    out->type = LoadLe32(b + 12);
}

void VmdkMetadataMarkerEncode(u64 value, u32 type, void* sector)
{
    u8* b = static_cast<u8*>(sector);
    std::memset(b, 0, 512);
    StoreLe64(b, value);
    StoreLe32(b + 8, 0);
    StoreLe32(b + 12, type);
}
