// A growable array of fixed-size records, copied in and out by value.
#ifndef DISKLIB_BASE_RECORD_ARRAY_H
#define DISKLIB_BASE_RECORD_ARRAY_H

#include "disklib/base/sort.h"
#include "disklib/base/types.h"

struct RECORD_ARRAY {
    void* data;     // owned, from MemAlloc
    u32 recordSize;
    u32 count;
    u32 capacity;   // records the storage can hold
};

void RecordArrayInit(RECORD_ARRAY* array);
// Takes fresh storage for capacity records and drops the old ones; false leaves the
// array as it was (also when recordSize x capacity does not fit in 32 bits).
bool RecordArrayReserve(RECORD_ARRAY* array, u32 recordSize, u32 capacity);
// Fails on an array that was never reserved; doubles the storage before the last slot fills.
bool RecordArrayPush(RECORD_ARRAY* array, const void* record);
bool RecordArrayPop(RECORD_ARRAY* array);
void RecordArrayDestroy(RECORD_ARRAY* array);
// Address of record index (no bounds check beyond the caller's index < count).
void* RecordArrayAt(const RECORD_ARRAY* array, u32 index);
void RecordArraySort(RECORD_ARRAY* array, RECORD_COMPARE compare, void* user, RECORD_SWAP swap);
i32 RecordArraySearch(RECORD_ARRAY* array, const void* key, KEY_COMPARE compare, void* user);

#endif
