/*
 * A growable array of fixed-size records in one MemAlloc block. Reserve sets the record size and
 * first capacity and must come before Push; Destroy frees the block and empties the array. Sorting
 * and search go to QuickSort and BinarySearch over the raw block.
 */
#include "disklib/base/record_array.h"

#include <cstring>

#include "disklib/base/memory.h"

void RecordArrayInit(RECORD_ARRAY* array)
{
    array->data = NULL;
    array->recordSize = 0;
    array->count = 0;
    array->capacity = 0;
}

// Frees any earlier block, which drops its contents; count restarts at 0.
bool RecordArrayReserve(RECORD_ARRAY* array, u32 recordSize, u32 capacity)
{
    if (recordSize == 0 || capacity == 0)
        return false;
    void* storage = MemAllocArray(capacity, recordSize);
    if (storage == NULL)
        return false;
    MemFree(array->data);
    array->data = storage;
    array->recordSize = recordSize;
    array->capacity = capacity;
    array->count = 0;
    return true;
}

bool RecordArrayPush(RECORD_ARRAY* array, const void* record)
{
    if (array->data == NULL || array->capacity == 0)
        return false;
    // Grows once count + 1 reaches capacity: with capacity 4, pushing the fourth record first
    // doubles capacity to 8. The guard refuses any doubling that would pass the u32 range.
    if (array->count + 1 >= array->capacity) {
        if (array->capacity > UINT32_MAX / 2)
            return false;
        u32 newCapacity = array->capacity * 2;
        u8* storage = static_cast<u8*>(MemAllocArray(newCapacity, array->recordSize));
        if (storage == NULL)
            return false;
        memcpy(storage, array->data, (size_t)array->count * array->recordSize);
        MemFree(array->data);
        array->data = storage;
        array->capacity = newCapacity;
    }
    memcpy(RecordArrayAt(array, array->count), record, array->recordSize);
    array->count += 1;
    return true;
}

bool RecordArrayPop(RECORD_ARRAY* array)
{
    if (array->count == 0)
        return false;
    // Only the count drops; the record's bytes stay in place until a later push overwrites them.
    array->count -= 1;
    return true;
}

void RecordArrayDestroy(RECORD_ARRAY* array)
{
    MemFree(array->data);
    RecordArrayInit(array);
}

void* RecordArrayAt(const RECORD_ARRAY* array, u32 index)
{
    // The index is not compared with count here; callers keep it in range.
    return static_cast<u8*>(array->data) + (size_t)index * array->recordSize;
}

void RecordArraySort(RECORD_ARRAY* array, RECORD_COMPARE compare, void* user, RECORD_SWAP swap)
{
    // Bounds are inclusive, so an empty array passes a high index of -1.
    QuickSort(array->data, 0, (i32)array->count - 1, compare, user, swap);
}

i32 RecordArraySearch(RECORD_ARRAY* array, const void* key, KEY_COMPARE compare, void* user)
{
    return BinarySearch(array->data, array->count, key, compare, user);
}
