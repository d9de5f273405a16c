// Percent progress of a file copy, reported to the caller's callback.
#include "disklib/vmdk/vmdk_chain.h"

#include <cstdint>

namespace {

const u32 kFull = 100;

// done x 100 / total without overflow; an empty file (total 0) is complete.
u32 Percent(u64 done, u64 total)
{
    if (total == 0 || done >= total) {
        return kFull;
    }
    if (done <= UINT64_MAX / kFull) {
        return (u32)(done * kFull / total);
    }
    // Only reached for totals above 2^57 bytes, where total / 100 is far from 0.
    return (u32)(done / (total / kFull));
}

}  // namespace

bool VmdkProgressPercent(u64 done, u64 total, void* context)
{
    const PROGRESS_PERCENT_CONTEXT* percent = static_cast<const PROGRESS_PERCENT_CONTEXT*>(context);
    if (percent == NULL) {
        return true;
    }
    return ProgressReport(percent->callback, Percent(done, total), kFull, percent->user);
}
