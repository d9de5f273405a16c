// Small arithmetic shared by the readers and the extent code.
#ifndef DISKLIB_BASE_ARITH_H
#define DISKLIB_BASE_ARITH_H

#include "disklib/base/types.h"

// True when every byte is 0 (also for length 0).
bool IsAllZero(const u8* bytes, u32 length);
// (a + b - 1) / b; callers guarantee b > 0 and that the sum fits.
u32 DivRoundUp(u32 a, u32 b);
i64 DivRoundUp64(i64 a, i64 b);

// Byte range [offset, offset + length) inside size bytes, checked without wrapping.
inline bool RangeFits(u64 offset, u64 length, u64 size)
{
    return offset <= size && length <= size - offset;
}

#endif
