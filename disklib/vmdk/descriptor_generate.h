// The description of a VMDK disk to create, and the generator of a new base disk's descriptor.
#ifndef DISKLIB_VMDK_DESCRIPTOR_GENERATE_H
#define DISKLIB_VMDK_DESCRIPTOR_GENERATE_H

#include "disklib/vmdk/descriptor.h"

enum {
    VMDK_NEW_NAME_BYTES = 4096,
    VMDK_NEW_EXTENT_SPARSE = 0,
    VMDK_NEW_EXTENT_FLAT = 1,
    VMDK_NEW_EXTENT_VMFS = 2
};

struct VMDK_NEW_EXTENT {
    char name[VMDK_NEW_NAME_BYTES];   // terminated UTF-8 file name; empty: the creator names it
    u32 sectors;
};

// One block: this fixed part followed by extentCount VMDK_NEW_EXTENT records (reach them with
// VmdkNewDiskExtents). Allocate with VmdkNewDiskParamAlloc, free with MemFree.
struct VMDK_NEW_DISK_PARAM {
    u32 policy;              // how a copy uses a VMDK source's descriptor
    u32 split;               // several extent files with a separate descriptor file
    u32 extentKind;          // VMDK_NEW_EXTENT_*
    u32 compressed;          // sparse grains stored compressed
    u32 streamOptimized;     // the stream-optimized layout of a single sparse file
    i32 adapterType;         // VMDK_ADAPTER_* (-1 not given)
    i32 hwVersionIndex;      // virtualHWVersion index (-1 not given)
    u32 descriptorEncoding;  // 0 no "encoding" line, 1 Shift_JIS, 2 UTF-8
    u32 extentCount;
};

// MemAlloc of the fixed part and n extent records, extentCount = n, nothing else initialised;
// NULL when memory is exhausted or n is above VMDK_MAX_EXTENTS.
VMDK_NEW_DISK_PARAM* VmdkNewDiskParamAlloc(u32 n);
// A MemAlloc'ed copy of the fixed part and its extent records, or NULL.
VMDK_NEW_DISK_PARAM* VmdkNewDiskParamCopy(const VMDK_NEW_DISK_PARAM* param);
// The extent records that follow the fixed part.
VMDK_NEW_EXTENT* VmdkNewDiskExtents(VMDK_NEW_DISK_PARAM* param);
const VMDK_NEW_EXTENT* VmdkNewDiskExtents(const VMDK_NEW_DISK_PARAM* param);

// Writes the descriptor of a new base disk into out in outEnc (UTF-8 or Shift_JIS) and returns
// its length in bytes (no terminator written); 0 on any failure: out too small, a disk that is
// not split with other than one extent, a name that could not be read back (quote, line break),
// extent sizes beyond u32 sectors in total, an encoding other than UTF-8 and Shift_JIS, or a
// text that would not parse. The "encoding" line always matches outEnc: Shift_JIS text always
// says so; UTF-8 text has no line for descriptor encoding 0 and "UTF-8" otherwise.
u32 VmdkGenerateDescriptor(char* out, u32 capacity, const VMDK_NEW_DISK_PARAM* param,
                           const DISK_GEOMETRY* geometry, TEXT_ENCODING outEnc);

#endif
