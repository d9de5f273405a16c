/*
 * Splits a byte range into steps that each stay inside one fixed-size unit, and separately splits
 * a total into fixed-size chunks. Callers Init, loop while HasMore reading the step fields, then
 * call Next. Only the first unit step can begin mid-unit.
 */
#include "disklib/base/iterators.h"

namespace {

// The minimum never exceeds the u32 first argument callers pass, so narrowing keeps the value.
u32 MinStep(u64 a, u64 b)
{
    return (u32)(a < b ? a : b);
}

} // namespace

void UnitIteratorInit(UNIT_ITERATOR* it, u32 unitSize, u64 start, u64 length)
{
    it->unitSize = unitSize;
    it->start = start;
    it->length = length;
    // unitSize must be nonzero. Example: unitSize 512, start 1000, length 100 gives unit 1, offset
    // 488 and a first step of 24 bytes.
    it->unitIndex = (u32)(start / unitSize);
    it->offsetInUnit = (u32)(start % unitSize);
    it->stepLength = MinStep(unitSize - it->offsetInUnit, length);
    it->remaining = length;
}

bool UnitIteratorHasMore(const UNIT_ITERATOR* it)
{
    return it->remaining != 0;
}

void UnitIteratorNext(UNIT_ITERATOR* it)
{
    it->unitIndex += 1;
    it->offsetInUnit = 0;
    // Continuing the example: remaining becomes 76 and the next step covers 76 bytes of unit 2.
    // One more Next leaves remaining and stepLength at 0, ending the walk.
    it->remaining -= it->stepLength;
    it->stepLength = MinStep(it->unitSize, it->remaining);
}

void UnitIterator32Init(UNIT_ITERATOR32* it, u32 unitSize, u32 start, u32 length)
{
    it->unitSize = unitSize;
    it->start = start;
    it->length = length;
    it->unitIndex = start / unitSize;
    it->offsetInUnit = start % unitSize;
    it->stepLength = MinStep(unitSize - it->offsetInUnit, length);
    it->remaining = length;
}

bool UnitIterator32HasMore(const UNIT_ITERATOR32* it)
{
    return it->remaining != 0;
}

void UnitIterator32Next(UNIT_ITERATOR32* it)
{
    it->unitIndex += 1;
    it->offsetInUnit = 0;
    it->remaining -= it->stepLength;
    it->stepLength = MinStep(it->unitSize, it->remaining);
}

void ChunkIterator32Init(CHUNK_ITERATOR32* it, u32 chunkSize, u32 total)
{
    it->steps = 0;
    it->done = 0;
    it->total = total;
    it->chunkSize = chunkSize;
    it->remaining = total;
    it->stepLength = MinStep(chunkSize, total);
}

bool ChunkIterator32HasMore(const CHUNK_ITERATOR32* it)
{
    return it->remaining != 0;
}

void ChunkIterator32Next(CHUNK_ITERATOR32* it)
{
    it->done += it->stepLength;
    it->steps += 1;
    it->remaining -= it->stepLength;
    it->stepLength = MinStep(it->chunkSize, it->remaining);
}
