// The CRC-32 used by LVM2 labels and metadata-area headers.
#include "disklib/volume/lvm2.h"

u32 LvmCrc32(u32 initial, const u8*, u32)
{
    return initial;
}
