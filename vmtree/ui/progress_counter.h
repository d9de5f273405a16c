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

#endif
