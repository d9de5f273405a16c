/*
 * Reads and writes single bits of byte arrays; BitTestMsb counts from the high bit, so bit 9 tests
 * 0x40 of byte 1.
 */
#include "disklib/base/bitmap.h"

bool BitTest(u32 bit, const u8* bytes)
{
    return (bytes[bit / 8] & (1u << (bit % 8))) != 0;
}

bool BitTestMsb(u32 bit, const u8* bytes)
{
    return (bytes[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

void BitSet(u32 bit, u8* bytes, bool value)
{
    u8 mask = (u8)(1u << (bit % 8));
    if (value)
        bytes[bit / 8] |= mask;
    else
        bytes[bit / 8] &= (u8)~mask;
}
