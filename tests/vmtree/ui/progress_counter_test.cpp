#include "vmtree/ui/progress_counter.h"

#include <gtest/gtest.h>

namespace {

std::string Counter(u64 done, u64 total)
{
    char format[PROGRESS_COUNTER_FORMAT_SIZE];
    EXPECT_TRUE(MakeProgressCounterFormat(format));
    return FormatProgressCounter(format, done, total);
}

TEST(ProgressCounter, ShowsBothNumbersInFull)
{
    EXPECT_EQ("5 / 10", Counter(5, 10));
    EXPECT_EQ("0 / 0", Counter(0, 0));
    EXPECT_EQ("12884901888 / 17179869184", Counter(3ull << 32, 4ull << 32));
    EXPECT_EQ("18446744073709551615 / 18446744073709551615", Counter(~0ull, ~0ull));
}

struct BarCase {
    const char* name;
    u64 done;
    u64 total;
    u32 barDone;
    u32 barTotal;
};

const BarCase BAR_CASES[] = {
    {"small totals pass unchanged", 5, 10, 5, 10},
    {"largest 32-bit total", 7, 0xFFFFFFFFu, 7, 0xFFFFFFFFu},
    {"2^32 halves once", 1ull << 31, 1ull << 32, 1u << 30, 1u << 31},
    {"four times 2^32: three halvings", 3ull << 32, 4ull << 32, 3u << 29, 1u << 31},
    {"largest 64-bit total", ~0ull >> 1, ~0ull, 0x7FFFFFFFu, 0xFFFFFFFFu},
    {"done above total is held at total", 1ull << 40, 10, 10, 10},
    {"done above a large total", ~0ull, 1ull << 33, 1u << 31, 1u << 31},
};

TEST(ProgressCounter, BarValuesKeepTheProportion)
{
    for (const BarCase& c : BAR_CASES) {
        u32 barDone = 1, barTotal = 1;
        ScaleProgressForBar(c.done, c.total, &barDone, &barTotal);
        EXPECT_EQ(c.barDone, barDone) << c.name;
        EXPECT_EQ(c.barTotal, barTotal) << c.name;
    }
}

}  // namespace
