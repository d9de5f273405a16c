// Markers of the stream-optimized layout: one in front of every compressed grain, and
// sector-sized markers in front of grain tables, the directory, the footer and at the end.
#ifndef DISKLIB_VMDK_STREAM_MARKER_H
#define DISKLIB_VMDK_STREAM_MARKER_H

#include "disklib/base/types.h"

enum {
    VMDK_GRAIN_MARKER_BYTES = 12,
    VMDK_MARKER_END_OF_STREAM = 0,
    VMDK_MARKER_GRAIN_TABLE = 1,
    VMDK_MARKER_GRAIN_DIRECTORY = 2,
    VMDK_MARKER_FOOTER = 3
};

struct VMDK_GRAIN_MARKER {
    u64 lba;    // the grain's first sector within the extent
    u32 size;   // bytes of compressed data after the marker
};

struct VMDK_METADATA_MARKER {
    u64 value;  // sectors of metadata that follow
    u32 size;   // 0: tells a metadata marker from a grain marker
    u32 type;   // VMDK_MARKER_*
};

void VmdkGrainMarkerDecode(const void* bytes, VMDK_GRAIN_MARKER* out);
void VmdkGrainMarkerEncode(const VMDK_GRAIN_MARKER* marker, void* bytes);
// Decodes the first 16 bytes of a marker sector.
void VmdkMetadataMarkerDecode(const void* bytes, VMDK_METADATA_MARKER* out);
// Writes a whole 512-byte marker sector.
void VmdkMetadataMarkerEncode(u64 value, u32 type, void* sector);

#endif
