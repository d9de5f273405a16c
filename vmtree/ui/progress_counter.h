// What the progress dialog shows for one progress report, decided without a display.
#ifndef VMTREE_UI_PROGRESS_COUNTER_H
#define VMTREE_UI_PROGRESS_COUNTER_H

#include "disklib/base/types.h"

#include <string>

enum { PROGRESS_COUNTER_FORMAT_SIZE = 32 };

// Fills format (PROGRESS_COUNTER_FORMAT_SIZE bytes) with the counter format for the
// platform's printf family: two 64-bit unsigned numbers separated by " / ".
bool MakeProgressCounterFormat(char* format);

// The counter text: done and total in full, formatted with a format from
// MakeProgressCounterFormat.
std::string FormatProgressCounter(const char* format, u64 done, u64 total);

// The 32-bit values a progress bar takes: done and total halved together until total fits,
// so the bar keeps the proportion; done is held at total so it never wraps.
void ScaleProgressForBar(u64 done, u64 total, u32* barDone, u32* barTotal);

// Which reports of a worker go to the window. Each hand-over costs a round trip to the GUI
// thread and a repaint, so only those that show something new do: the first, the last, one
// with a new total, one that moves the bar by one of PROGRESS_BAR_STEPS steps (two pixels
// or so of the dialog's bar), and one at least every PROGRESS_HANDOVER_MICROS after the last
// hand-over, which keeps the counter moving. The others are answered by the worker.
enum { PROGRESS_HANDOVER_MICROS = 50000, PROGRESS_BAR_STEPS = 200 };
struct PROGRESS_THROTTLE {
    bool started;
    u64 total;
    u64 barStep;       // of the last report handed over
    u64 handedAt;      // microseconds, of the last report handed over
};
void ProgressThrottleInit(PROGRESS_THROTTLE* throttle);
// True when the report (done, total) at nowMicros goes to the window; it then becomes the
// last one handed over.
bool ProgressReportDue(PROGRESS_THROTTLE* throttle, u64 done, u64 total, u64 nowMicros);

#endif
