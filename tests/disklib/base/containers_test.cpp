// Iterators, bitmaps, record arrays, sorting and searching, small arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "disklib/base/arith.h"
#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/iterators.h"
#include "disklib/base/memory.h"
#include "disklib/base/record_array.h"

namespace {

// One step of a unit iterator: the unit index, the offset inside that unit and the step's length.
// operator== lets EXPECT_EQ compare whole vectors of steps.
struct Step {
    u32 unit, offset, length;
    bool operator==(const Step& o) const
    {
        return unit == o.unit && offset == o.offset && length == o.length;
    }
};

// Records every step the 64-bit iterator yields over [start, start + length). An empty result
// means the iterator had no step at all, as happens for length 0.
std::vector<Step> Walk64(u32 unitSize, u64 start, u64 length)
{
    std::vector<Step> steps;
    UNIT_ITERATOR it;
    for (UnitIteratorInit(&it, unitSize, start, length); UnitIteratorHasMore(&it); UnitIteratorNext(&it))
        steps.push_back({it.unitIndex, it.offsetInUnit, it.stepLength});
    return steps;
}

// Does the same walk with the 32-bit iterator, so both variants can be checked against one
// expected list.
std::vector<Step> Walk32(u32 unitSize, u32 start, u32 length)
{
    std::vector<Step> steps;
    UNIT_ITERATOR32 it;
    for (UnitIterator32Init(&it, unitSize, start, length); UnitIterator32HasMore(&it);
         UnitIterator32Next(&it))
        steps.push_back({it.unitIndex, it.offsetInUnit, it.stepLength});
    return steps;
}

TEST(UnitIterator, StepsNeverCrossUnits)
{
    // Worked numbers: unit 0 gives 65536 - 1000 = 64536 bytes. Units 1 and 2 are whole (131072
    // bytes). The rest, 200000 - 64536 - 131072 = 4392, falls in unit 3.
    std::vector<Step> expected = {{0, 1000, 64536}, {1, 0, 65536}, {2, 0, 65536}, {3, 0, 4392}};
    EXPECT_EQ(Walk64(65536, 1000, 200000), expected);
    EXPECT_EQ(Walk32(65536, 1000, 200000), expected);
    // A range inside one unit comes out as a single step of its full length.
    EXPECT_EQ(Walk64(512, 10, 20), (std::vector<Step>{{0, 10, 20}}));
    EXPECT_TRUE(Walk64(512, 10, 0).empty());
}

TEST(UnitIterator, HandlesOffsetsPast4GiB)
{
    // The start lies 100 bytes past a unit boundary above 2^32. The unit index (5 << 32) / 65536 =
    // 327680 still fits a u32 even though the byte offset does not. A full unit's length from
    // there splits into 65436 + 100.
    std::vector<Step> steps = Walk64(65536, (5ull << 32) + 100, 65536);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].unit, (u32)((5ull << 32) / 65536));
    EXPECT_EQ(steps[0].length + steps[1].length, 65536u);
}

TEST(ChunkIterator32, WalksInChunks)
{
    CHUNK_ITERATOR32 it;
    std::vector<std::pair<u32, u32>> seen;
    // Each step is min(100, remaining) bytes, with done being the bytes before it: 250 gives 100,
    // 100, 50 at 0, 100, 200. steps counts all three.
    for (ChunkIterator32Init(&it, 100, 250); ChunkIterator32HasMore(&it); ChunkIterator32Next(&it))
        seen.push_back({it.done, it.stepLength});
    EXPECT_EQ(seen, (std::vector<std::pair<u32, u32>>{{0, 100}, {100, 100}, {200, 50}}));
    EXPECT_EQ(it.steps, 3u);
}

TEST(Bitmap, BothBitOrders)
{
    // Bit 9 is byte 1 in both arrays. It is 0x02 when counted from the least significant bit and
    // 0x40 when counted from the most significant. So each array answers true only to the matching
    // test.
    u8 lsb[2] = {0x00, 0x02};
    u8 msb[2] = {0x00, 0x40};
    EXPECT_TRUE(BitTest(9, lsb));
    EXPECT_FALSE(BitTest(8, lsb));
    EXPECT_TRUE(BitTestMsb(9, msb));
    EXPECT_FALSE(BitTestMsb(9, lsb));
    u8 map[2] = {0xFF, 0xFF};
    // Clearing bit 9 touches only byte 1's 0x02 bit: 0xFF becomes 0xFD, and byte 0 stays 0xFF.
    BitSet(9, map, false);
    EXPECT_EQ(map[0], 0xFF);
    EXPECT_EQ(map[1], 0xFD);
    BitSet(9, map, true);
    EXPECT_EQ(map[1], 0xFF);
}

TEST(Arith, RoundingAndZeroTest)
{
    // Division rounding up: 8/8 stays 1, while 9/8 becomes 2. Zero stays zero.
    EXPECT_EQ(DivRoundUp(0, 8), 0u);
    EXPECT_EQ(DivRoundUp(1, 8), 1u);
    EXPECT_EQ(DivRoundUp(8, 8), 1u);
    EXPECT_EQ(DivRoundUp(9, 8), 2u);
    EXPECT_EQ(DivRoundUp64(9, 8), 2);
    // A zero-length range counts as all zero, even with a null pointer.
    EXPECT_TRUE(IsAllZero(nullptr, 0));
    u8 bytes[4] = {0, 0, 0, 1};
    EXPECT_TRUE(IsAllZero(bytes, 3));
    EXPECT_FALSE(IsAllZero(bytes, 4));
    // In the last call the sum of the first two arguments, 5 + (UINT64_MAX - 2), wraps past 2^64.
    // It must be refused rather than compared after wrapping.
    EXPECT_TRUE(RangeFits(10, 0, 10));
    EXPECT_FALSE(RangeFits(11, 0, 10));
    EXPECT_FALSE(RangeFits(5, UINT64_MAX - 2, 10));
}

TEST(ByteOrder, ExplicitLoadsAndSwaps)
{
    const u8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Little-endian loads take byte 0 as least significant, and big-endian loads take it as most
    // significant. Storing the 64-bit value back must reproduce the same 8 bytes.
    EXPECT_EQ(LoadLe32(bytes), 0x04030201u);
    EXPECT_EQ(LoadLe64(bytes), 0x0807060504030201ull);
    EXPECT_EQ(LoadBe32(bytes), 0x01020304u);
    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    u8 out[8];
    StoreLe64(out, 0x0807060504030201ull);
    EXPECT_EQ(0, memcmp(out, bytes, 8));
}

TEST(Memory, SizeProductsAreChecked)
{
    u32 product = 0;
    // 65536 * 65535 = 4294901760 still fits a u32. 65536 * 65536 = 2^32 does not, so both the
    // checked product and the array allocation refuse it.
    EXPECT_TRUE(MemSizeMul(65536, 65535, &product));
    EXPECT_FALSE(MemSizeMul(65536, 65536, &product));
    EXPECT_EQ(MemAllocArray(0x10000, 0x10000), nullptr);
}

// Compares two records by index into the u32 array passed as context. It returns -1/0/1 by
// comparison rather than by subtraction, so large u32 values cannot produce a wrong sign. The last
// parameter is unused.
int CompareU32(void* context, i32 a, i32 b, void*)
{
    u32* v = static_cast<u32*>(context);
    return v[a] < v[b] ? -1 : (v[a] > v[b] ? 1 : 0);
}

// Swaps two records in place. RecordArraySort orders the data only through this callback.
void SwapU32(void* context, i32 a, i32 b)
{
    u32* v = static_cast<u32*>(context);
    std::swap(v[a], v[b]);
}

// Compares the record at index with the u32 key, returning -1/0/1.
int CompareKey(void* base, u32 index, const void* key, void*)
{
    u32 value = static_cast<u32*>(base)[index];
    u32 k = *static_cast<const u32*>(key);
    return value < k ? -1 : (value > k ? 1 : 0);
}

TEST(RecordArray, GrowsBeforeTheLastSlotFills)
{
    RECORD_ARRAY array;
    RecordArrayInit(&array);
    u32 value = 7;
    // Until Reserve gives the array a record size, a push has nothing to go by and must fail.
    EXPECT_FALSE(RecordArrayPush(&array, &value)) << "a never-reserved array must refuse pushes";
    ASSERT_TRUE(RecordArrayReserve(&array, sizeof(u32), 32));
    for (u32 i = 0; i < 31; i++)
        ASSERT_TRUE(RecordArrayPush(&array, &i));
    EXPECT_EQ(array.capacity, 32u);
    // This 32nd push would fill the last of 32 slots, so capacity doubles to 64 at that point.
    ASSERT_TRUE(RecordArrayPush(&array, &value));
    EXPECT_EQ(array.capacity, 64u);
    EXPECT_EQ(array.count, 32u);
    EXPECT_EQ(*static_cast<u32*>(RecordArrayAt(&array, 30)), 30u);
    EXPECT_TRUE(RecordArrayPop(&array));
    EXPECT_EQ(array.count, 31u);
    // 0x10000 * 0x10000 bytes is 2^32, which overflows the size.
    EXPECT_FALSE(RecordArrayReserve(&array, 0x10000, 0x10000)) << "overflowing size must fail";
    EXPECT_EQ(array.count, 31u) << "a failed reserve leaves the array as it was";
    RecordArrayDestroy(&array);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_FALSE(RecordArrayPop(&array));
}

TEST(RecordArray, SortsAndSearches)
{
    // The fixed seed makes every round reproducible. Up to 199 values drawn from 0..49 force
    // duplicates, n may be 0, and the initial reserve of 4 forces growth during the pushes.
    std::mt19937 random(42);
    for (int round = 0; round < 50; round++) {
        RECORD_ARRAY array;
        RecordArrayInit(&array);
        ASSERT_TRUE(RecordArrayReserve(&array, sizeof(u32), 4));
        std::vector<u32> values;
        int n = (int)(random() % 200);
        for (int i = 0; i < n; i++) {
            u32 v = random() % 50;
            values.push_back(v);
            ASSERT_TRUE(RecordArrayPush(&array, &v));
        }
        RecordArraySort(&array, CompareU32, nullptr, SwapU32);
        std::sort(values.begin(), values.end());
        for (int i = 0; i < n; i++)
            ASSERT_EQ(*static_cast<u32*>(RecordArrayAt(&array, i)), values[i]);
        RecordArrayDestroy(&array);
    }
}

TEST(BinarySearch, FindsTheLastRecordNotAfterTheKey)
{
    u32 records[3] = {10, 20, 30};
    struct Case {
        u32 key;
        i32 expected;
    } cases[] = {{20, 1}, {25, 1}, {35, 2}, {5, -1}, {10, 0}, {30, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(BinarySearch(records, 3, &c.key, CompareKey, nullptr), c.expected) << c.key;
    u32 key = 1;
    // With no records the answer is -1, whatever the key.
    EXPECT_EQ(BinarySearch(records, 0, &key, CompareKey, nullptr), -1);
}

} // namespace
