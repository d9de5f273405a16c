// Turns the sector counts of a range query into calls of a PROGRESS_CALLBACK.
#include "disklib/image/disk_handle.h"

bool ImageProgressAddCount(u32 count, void* context)
{
    IMAGE_PROGRESS_CONTEXT* progress = static_cast<IMAGE_PROGRESS_CONTEXT*>(context);
    progress->processed += count;
    u64 done = static_cast<u64>(progress->start) + progress->processed;
    return ProgressReport(progress->callback, done, progress->total, progress->user);
}

IMAGE_PROGRESS_FUNCTION ImageProgressAdaptor()
{
    return ImageProgressAddCount;
}
