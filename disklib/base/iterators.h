// Walks over byte ranges in steps that never cross a unit (block, grain, cluster) boundary.
#ifndef DISKLIB_BASE_ITERATORS_H
#define DISKLIB_BASE_ITERATORS_H

#include "disklib/base/types.h"

// Position of one step: the unit, where the step begins in it and its byte count. start and length
// keep the whole range as given.
struct UNIT_ITERATOR {
    u32 unitIndex;
    u32 offsetInUnit;
    u32 stepLength;
    u32 unitSize;
    u64 start;
    u64 length;
    u64 remaining;
};

// The same walk, with 32-bit start, length and remaining.
struct UNIT_ITERATOR32 {
    u32 unitIndex;
    u32 offsetInUnit;
    u32 stepLength;
    u32 unitSize;
    u32 start;
    u32 length;
    u32 remaining;
};

// Cuts total into steps of at most chunkSize, without unit alignment. done counts the bytes before
// the current step, and steps counts the Next calls.
struct CHUNK_ITERATOR32 {
    u32 steps;
    u32 stepLength;
    u32 done;
    u32 total;
    u32 remaining;
    u32 chunkSize;
};

void UnitIteratorInit(UNIT_ITERATOR* it, u32 unitSize, u64 start, u64 length);
bool UnitIteratorHasMore(const UNIT_ITERATOR* it);
void UnitIteratorNext(UNIT_ITERATOR* it);

void UnitIterator32Init(UNIT_ITERATOR32* it, u32 unitSize, u32 start, u32 length);
bool UnitIterator32HasMore(const UNIT_ITERATOR32* it);
void UnitIterator32Next(UNIT_ITERATOR32* it);

void ChunkIterator32Init(CHUNK_ITERATOR32* it, u32 chunkSize, u32 total);
bool ChunkIterator32HasMore(const CHUNK_ITERATOR32* it);
void ChunkIterator32Next(CHUNK_ITERATOR32* it);

#endif
