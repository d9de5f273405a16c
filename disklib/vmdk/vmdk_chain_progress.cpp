// Percent progress of a file copy, reported to the caller's callback.
#include "disklib/vmdk/vmdk_chain.h"

namespace {

const u32 kFull = 100;

// done x 100 / total without overflow; an empty file (total 0) is complete.
u32 Percent(u64 done, u64 total)
{
    if (total == 0 || done >= total) {
        return kFull;
    }
    return (u32)((unsigned __int128)done * kFull / total);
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
