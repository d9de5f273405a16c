/*
 * Checks the helpers behind a progress display: a counter text built from a format that
 * MakeProgressCounterFormat prepares, the scaling of 64-bit counts into the 32-bit values a bar
 * takes, and a throttle that decides which worker reports are handed over. The throttle keeps its
 * state in a PROGRESS_THROTTLE, which ProgressThrottleInit sets up before the first
 * ProgressReportDue call.
 */
#include "vmtree/ui/progress_counter.h"

#include <gtest/gtest.h>

namespace {

// Builds the format in a buffer of PROGRESS_COUNTER_FORMAT_SIZE bytes and expects that to succeed
// before formatting "done / total".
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
    // Counts past 32 bits are shown whole, neither truncated nor scaled.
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

// Both values are halved together until the total fits in 32 bits, which keeps their ratio; for
// 3·2^32 of 4·2^32, three halvings give 3·2^29 of 2^31. A done count above the total is first
// lowered to the total, so ~0 done of 2^33 becomes 2^31 of 2^31.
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
        // The outputs start at 1, so a case that left them unset would fail.
        u32 barDone = 1, barTotal = 1;
        ScaleProgressForBar(c.done, c.total, &barDone, &barTotal);
        EXPECT_EQ(c.barDone, barDone) << c.name;
        EXPECT_EQ(c.barTotal, barTotal) << c.name;
    }
}

// A copy of 65,536 grains in quick succession hands over a few hundred reports, not 65,536:
// the first, each step of the bar, and the last; a slow worker hands over every 50 ms.
TEST(ProgressCounter, ThrottleHandsOverWhatShowsSomethingNew)
{
    const struct {
        const char* name;
        u64 total;
        u64 reports;
        u64 microsPerReport;
        u64 expected;
    } cases[] = {
        {"fast, many reports", 65536, 65536, 1, PROGRESS_BAR_STEPS + 1},
        {"fast, few reports", 10, 10, 1, 11},
        {"slow and even", 1u << 30, 20, 60000, 21},
        {"zero total: every report is complete", 0, 3, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PROGRESS_THROTTLE throttle;
        ProgressThrottleInit(&throttle);
        u64 handed = 0;
        u64 now = 1000;
        // Each case sends reports+1 reports, from 0 up to the total in equal shares, with the
        // clock moving on by the given microseconds each time. 65,536 fast reports hand over the
        // first plus one per bar step. 20 reports 60 ms apart all pass the 50 ms clock. With a
        // total of 0, every report counts as complete.
        for (u64 i = 0; i <= c.reports; ++i, now += c.microsPerReport)
            handed += ProgressReportDue(&throttle, c.total == 0 ? 0 : c.total * i / c.reports,
                                        c.total, now);
        EXPECT_EQ(handed, c.expected);
    }
    // Within a step of the bar: only the 50 ms clock, a new total or the last report hand over.
    PROGRESS_THROTTLE throttle;
    ProgressThrottleInit(&throttle);
    // Starting from time 0, a report 49,999 µs later within the same step is held back, and one at
    // exactly 50,000 µs passes. One a µs after that is held again, a changed total passes at once,
    // and the report equal to the total passes.
    EXPECT_TRUE(ProgressReportDue(&throttle, 0, 1000000, 0));
    EXPECT_FALSE(ProgressReportDue(&throttle, 10, 1000000, 49999));
    EXPECT_TRUE(ProgressReportDue(&throttle, 20, 1000000, 50000));
    EXPECT_FALSE(ProgressReportDue(&throttle, 30, 1000000, 50001));
    EXPECT_TRUE(ProgressReportDue(&throttle, 30, 2000000, 50002));
    EXPECT_TRUE(ProgressReportDue(&throttle, 2000000, 2000000, 50003));
}

}  // namespace
