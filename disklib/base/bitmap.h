// Bit access in plain byte arrays; bit n lives in byte n / 8. No bounds are checked:
// the caller sizes the map.
#ifndef DISKLIB_BASE_BITMAP_H
#define DISKLIB_BASE_BITMAP_H

#include "disklib/base/types.h"

// Least-significant-first: bit n has value 1 << (n mod 8).
bool BitTest(u32 bit, const u8* bytes);
// Most-significant-first: bit n has value 0x80 >> (n mod 8).
bool BitTestMsb(u32 bit, const u8* bytes);
void BitSet(u32 bit, u8* bytes, bool value);

#endif
