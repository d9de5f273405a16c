// Sorting and searching over anything addressable by index.
#ifndef DISKLIB_BASE_SORT_H
#define DISKLIB_BASE_SORT_H

#include "disklib/base/types.h"

// Negative when record a orders before record b, 0 when equal, positive otherwise.
typedef int (*RECORD_COMPARE)(void* context, i32 a, i32 b, void* user);
typedef void (*RECORD_SWAP)(void* context, i32 a, i32 b);
// Negative when record index orders before the key, 0 on a match, positive after it.
typedef int (*KEY_COMPARE)(void* base, u32 index, const void* key, void* user);

// Sorts records first..last (inclusive) ascending; equal records keep no order.
void QuickSort(void* context, i32 first, i32 last, RECORD_COMPARE compare, void* user,
               RECORD_SWAP swap);

// Index of a record equal to the key, else of the last record ordering before it,
// else -1 (also for no records).
i32 BinarySearch(void* base, u32 count, const void* key, KEY_COMPARE compare, void* user);

#endif
