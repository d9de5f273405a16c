/*
 * Runs body in a forked child with an alarm set, then reads the child's exit status to fail the
 * test on a timeout or a failure inside body.
 */
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

void ExpectFinishesWithin(unsigned seconds, const std::function<void()>& body)
{
    // Output still buffered would be printed twice, once by each process.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        alarm(seconds);
        body();
        fflush(stdout);
        // _exit leaves the child without running the copied process's exit handlers; the exit code
        // carries the child's failures back.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    pid_t waited;
    do {
        // A signal can interrupt the wait, so it is retried.
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ASSERT_EQ(waited, child);
    ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        << "still running after " << seconds << " s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the body failed (see the child's output above)";
}
