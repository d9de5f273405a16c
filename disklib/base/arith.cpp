/*
 * Zero-run test and ceiling division: adding b - 1 lifts any remainder, so 7 over 2 gives 4.
 */
#include "disklib/base/arith.h"

bool IsAllZero(const u8* bytes, u32 length)
{
    for (u32 i = 0; i < length; i++) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

u32 DivRoundUp(u32 a, u32 b)
{
    return (a + b - 1) / b;
}

i64 DivRoundUp64(i64 a, i64 b)
{
    return (a + b - 1) / b;
}
