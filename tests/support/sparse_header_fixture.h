// Sparse extent headers for tests that build extent files byte by byte.
#ifndef TESTS_SUPPORT_SPARSE_HEADER_FIXTURE_H
#define TESTS_SUPPORT_SPARSE_HEADER_FIXTURE_H

#include <cstring>

#include "disklib/vmdk/sparse_header.h"

// A header in host order that passes the signature test: version 1, flags 3, grains of 128
// sectors, 512 entries per table, an embedded descriptor of descriptorSize sectors at sector 1
// (none when 0), and the given layout.
inline VMDK_SPARSE_HEADER TestSparseHeader(u64 capacity, u64 descriptorSize, u64 rgdOffset,
                                           u64 gdOffset, u64 overHead)
{
    VMDK_SPARSE_HEADER h;
    std::memset(&h, 0, sizeof(h));
    h.magic = VMDK_SPARSE_MAGIC;
    h.version = 1;
    h.flags = 3;
    h.capacity = capacity;
    h.grainSize = 128;
    h.descriptorOffset = descriptorSize != 0 ? 1 : 0;
    h.descriptorSize = descriptorSize;
    h.numGTEsPerGT = 512;
    h.rgdOffset = rgdOffset;
    h.gdOffset = gdOffset;
    h.overHead = overHead;
    h.singleEndLineChar = 0x0A;
    h.nonEndLineChar = 0x20;
    h.doubleEndLineChar1 = 0x0D;
    h.doubleEndLineChar2 = 0x0A;
    return h;
}

#endif
