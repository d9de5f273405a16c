// Run lists of non-resident NTFS attributes.
#include "disklib/volume/fs/ntfs_reader.h"

namespace {

// count bytes little-endian (count at most 4).
u32 LoadLeBytes(const u8* bytes, u32 count)
{
    u32 value = 0;
    for (u32 i = 0; i < count; i++)
        value |= (u32)bytes[i] << (8 * i);
    return value;
}

}  // namespace

// Run list: a header byte h per run (h = 0 ends the list) with L = h & 0x0F bytes of
// cluster count and O = h >> 4 bytes of signed cluster offset from the previous run's
// first cluster following it. Offsets of four bytes wrap in 32 bits like the sum.
bool NtfsDecodeRunListWithHoles(const u8* bytes, u32 available, NTFS_RUN* runs, u32* index,
                                u32* holes)
{
    u32 at = 0;
    u32 next = *index;
    u32 previous = 0;
    *holes = 0;
    while (at < available) {
        u8 header = bytes[at++];
        if (header == 0) {
            *index = next;
            return true;
        }
        u32 lengthBytes = header & 0x0F;
        u32 offsetBytes = header >> 4;
        if (lengthBytes > 4 || offsetBytes > 4 || lengthBytes + offsetBytes > available - at)
            return false;
        u32 length = LoadLeBytes(bytes + at, lengthBytes);
        u32 offset = LoadLeBytes(bytes + at + lengthBytes, offsetBytes);
        if (offsetBytes > 0 && offsetBytes < 4 && (offset >> (8 * offsetBytes - 1)) != 0)
            offset |= 0xFFFFFFFFu << (8 * offsetBytes);  // sign extension
        at += lengthBytes + offsetBytes;
        u32 first = offsetBytes == 0 ? previous : previous + offset;
        if (offsetBytes == 0)
            (*holes)++;
        if (runs != NULL) {
            runs[next].firstCluster = first;
            runs[next].clusterCount = length;
        }
        previous = first;
        next++;
    }
    return false;
}

bool NtfsDecodeRunList(const u8* bytes, u32 available, NTFS_RUN* runs, u32* index)
{
    u32 holes = 0;
    return NtfsDecodeRunListWithHoles(bytes, available, runs, index, &holes);
}
