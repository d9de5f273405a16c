// A long disk operation as the code that runs it behind a progress display takes it: the node
// operations hand it over without knowing the window that shows the progress.
#ifndef VMTREE_SUPPORT_PROGRESS_WORKER_H
#define VMTREE_SUPPORT_PROGRESS_WORKER_H

#include "disklib/base/types.h"

// Runs on the worker thread; passes progress and progressContext unchanged to the disk
// library and returns its result (as a rule a disk-library result code).
typedef int (*PROGRESS_WORKER)(void* parameter, PROGRESS_CALLBACK progress,
                               void* progressContext);

#endif
