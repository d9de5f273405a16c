/*
 * Sorts and searches records reached only through caller callbacks, by index, so neither function
 * touches the records' memory. QuickSort partitions around a pivot that it follows by index as
 * swaps move it.
 */
#include "disklib/base/sort.h"

void QuickSort(void* context, i32 first, i32 last, RECORD_COMPARE compare, void* user,
               RECORD_SWAP swap)
{
    // Recurses into the left part and loops on the right, so the stack stays shallow
    // for the right-hand side.
    while (last > first) {
        i32 i = first;
        i32 j = last;
        i32 p = (i + j) / 2;
        for (;;) {
            // Needs no bound: comparing the pivot with itself gives 0, so i and j stop at p at the
            // latest.
            while (compare(context, i, p, user) < 0)
                i += 1;
            while (compare(context, p, j, user) < 0)
                j -= 1;
            if (i >= j)
                break;
            swap(context, i, j);
            if (p == i)
                p = j;
            else if (p == j)
                p = i;
            i += 1;
            j -= 1;
        }
        if (i - 1 > first)
            QuickSort(context, first, i - 1, compare, user, swap);
        if (j + 1 >= last)
            return;
        first = j + 1;
    }
}

i32 BinarySearch(void* base, u32 count, const void* key, KEY_COMPARE compare, void* user)
{
    if (count == 0)
        return -1;
    u32 low = 0;
    u32 high = count - 1;
    while (low < high) {
        u32 mid = low + (high - low) / 2;
        int c = compare(base, mid, key, user);
        if (c == 0)
            return (i32)mid;
        if (c < 0) {
            low = mid + 1;
        } else {
            // Keeps high from wrapping below 0; record 0 orders after the key here, so the final
            // check returns -1.
            if (mid == 0)
                break;
            high = mid - 1;
        }
    }
    if (compare(base, low, key, user) <= 0)
        return (i32)low;
    return (i32)low - 1;
}
