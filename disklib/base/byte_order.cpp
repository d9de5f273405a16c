/*
 * Converts integers between host order and little- or big-endian byte layouts. Wider swaps are
 * built from narrower ones, and the LeToHost and HostToLe forms swap only when a runtime probe
 * finds a big-endian host. Load and Store assemble or split values byte by byte, so they need no
 * alignment and no probe.
 */
#include "disklib/base/byte_order.h"

namespace {

bool HostIsLittleEndian()
{
    // The low byte of 1 comes first in memory only on a little-endian host.
    const u16 probe = 1;
    const u8* bytes = reinterpret_cast<const u8*>(&probe);
    return bytes[0] == 1;
}

} // namespace

u16 ByteSwap16(u16 value)
{
    return (u16)((value >> 8) | (value << 8));
}

u32 ByteSwap32(u32 value)
{
    return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) |
           ((value & 0x00FF0000u) >> 8) | ((value & 0xFF000000u) >> 24);
}

u64 ByteSwap64(u64 value)
{
    // The swapped low half becomes the high half: 0x0102030405060708 gives 0x0807060504030201.
    return ((u64)ByteSwap32((u32)value) << 32) | ByteSwap32((u32)(value >> 32));
}

u16 LeToHost16(u16 value) { return HostIsLittleEndian() ? value : ByteSwap16(value); }
u32 LeToHost32(u32 value) { return HostIsLittleEndian() ? value : ByteSwap32(value); }
u64 LeToHost64(u64 value) { return HostIsLittleEndian() ? value : ByteSwap64(value); }
// A byte swap is its own inverse, so converting to little-endian is the same operation as
// converting from it.
u16 HostToLe16(u16 value) { return LeToHost16(value); }
u32 HostToLe32(u32 value) { return LeToHost32(value); }

u16 LoadLe16(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    // Bytes 0x34, 0x12 give 0x1234.
    return (u16)(b[0] | (b[1] << 8));
}

u32 LoadLe32(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
}

u64 LoadLe64(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return (u64)LoadLe32(b) | ((u64)LoadLe32(b + 4) << 32);
}

u16 LoadBe16(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return (u16)((b[0] << 8) | b[1]);
}

u32 LoadBe32(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return ((u32)b[0] << 24) | ((u32)b[1] << 16) | ((u32)b[2] << 8) | (u32)b[3];
}

u64 LoadBe64(const void* bytes)
{
    const u8* b = static_cast<const u8*>(bytes);
    return ((u64)LoadBe32(b) << 32) | LoadBe32(b + 4);
}

void StoreLe16(void* bytes, u16 value)
{
    u8* b = static_cast<u8*>(bytes);
    b[0] = (u8)value;
    b[1] = (u8)(value >> 8);
}

void StoreLe32(void* bytes, u32 value)
{
    u8* b = static_cast<u8*>(bytes);
    for (int i = 0; i < 4; i++)
        b[i] = (u8)(value >> (8 * i));
}

void StoreLe64(void* bytes, u64 value)
{
    u8* b = static_cast<u8*>(bytes);
    StoreLe32(b, (u32)value);
    StoreLe32(b + 4, (u32)(value >> 32));
}
