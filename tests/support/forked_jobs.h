// Independent slow cases run side by side: each in a forked worker process, as many at once as
// this process may use CPUs, and every failure a worker's checks record reported in the
// calling test as if the case had run here.
#ifndef TESTS_SUPPORT_FORKED_JOBS_H
#define TESTS_SUPPORT_FORKED_JOBS_H

#include <functional>

// The CPUs this process may run on (at least 1).
int UsableCpuCount();

// Runs job(0) .. job(count - 1), each in its own worker killed after seconds. A worker's
// failures are reported in index order once all have finished; a worker that dies or runs out
// of time fails the test. Nothing a job changes in memory reaches the caller, and a job must
// not use files another job uses: each worker gets its own XDG_STATE_HOME (a folder in the
// caller's) for the program's records.
void RunForkedJobs(int count, unsigned seconds, const std::function<void(int index)>& job);

#endif
