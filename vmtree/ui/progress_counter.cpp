/*
 * Formats the progress counter, scales 64-bit progress into the 32-bit range a bar takes, and
 * decides which worker reports reach the window by remembering the last one handed over.
 */
#include "vmtree/ui/progress_counter.h"

#include "disklib/base/formatter.h"

#include <cstdio>

bool MakeProgressCounterFormat(char* format)
{
    return TextTranslateFormat("%wu / %wu", format, PROGRESS_COUNTER_FORMAT_SIZE);
}

std::string FormatProgressCounter(const char* format, u64 done, u64 total)
{
    char text[64];
    int length = std::snprintf(text, sizeof text, format, (unsigned long long)done,
                               (unsigned long long)total);
    if (length < 0)
        return std::string();
    // snprintf returns the full length even after truncating, so the copy is clamped to the 63
    // bytes written.
    return std::string(text, (size_t)length < sizeof text ? (size_t)length : sizeof text - 1);
}

void ScaleProgressForBar(u64 done, u64 total, u32* barDone, u32* barTotal)
{
    // Example: total 2^33 and done 2^32 halve twice to 2^31 and 2^30, keeping the ratio.
    while (total > 0xFFFFFFFFu) {
        total >>= 1;
        done >>= 1;
    }
    *barTotal = (u32)total;
    *barDone = (u32)(done < total ? done : total);
}

namespace {

u64 BarStep(u64 done, u64 total)
{
    u32 barDone = 0;
    u32 barTotal = 0;
    ScaleProgressForBar(done, total, &barDone, &barTotal);
    // A zero total gives step 0 instead of dividing by zero; 300 of 600 gives step 100 of 200.
    return barTotal == 0 ? 0 : (u64)barDone * PROGRESS_BAR_STEPS / barTotal;
}

}  // namespace

void ProgressThrottleInit(PROGRESS_THROTTLE* throttle)
{
    throttle->started = false;
    throttle->total = 0;
    throttle->barStep = 0;
    throttle->handedAt = 0;
}

bool ProgressReportDue(PROGRESS_THROTTLE* throttle, u64 done, u64 total, u64 nowMicros)
{
    const u64 barStep = BarStep(done, total);
    // done >= total makes the final report, and any past the end, always due.
    const bool due = !throttle->started || done >= total || total != throttle->total ||
                     barStep != throttle->barStep ||
                     nowMicros - throttle->handedAt >= PROGRESS_HANDOVER_MICROS;
    if (due) {
        throttle->started = true;
        throttle->total = total;
        throttle->barStep = barStep;
        throttle->handedAt = nowMicros;
    }
    return due;
}
