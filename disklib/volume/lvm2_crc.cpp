// The CRC-32 used by LVM2 labels and metadata-area headers: the reflected polynomial
// 0xEDB88320 taken four bits at a time, without the usual final inversion.
#include "disklib/volume/lvm2.h"

static const u32 kCrcNibbleTable[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4,
    0x4DB26158, 0x5005713C, 0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C,
    0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};

u32 LvmCrc32(u32 initial, const u8* data, u32 length)
{
    u32 crc = initial;
    for (u32 i = 0; i < length; ++i) {
        crc ^= data[i];
        crc = (crc >> 4) ^ kCrcNibbleTable[crc & 0xF];
        crc = (crc >> 4) ^ kCrcNibbleTable[crc & 0xF];
    }
    return crc;
}
