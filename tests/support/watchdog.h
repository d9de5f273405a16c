// A bound on a test's waiting: the body runs in a forked child that SIGALRM ends after a few
// seconds, so that a call that blocks fails the test instead of hanging the whole run.
#ifndef TESTS_SUPPORT_WATCHDOG_H
#define TESTS_SUPPORT_WATCHDOG_H

#include <functional>

// Runs body in a child process killed after seconds; a failure inside body (the child prints
// it) or the kill fails the calling test. Nothing body changes in memory reaches the caller.
void ExpectFinishesWithin(unsigned seconds, const std::function<void()>& body);

#endif
