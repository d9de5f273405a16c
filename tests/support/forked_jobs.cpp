#include "tests/support/forked_jobs.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// CTest runs the tests of one program side by side, each in a process of its own, with the
// program's state folder: a look also clears the leftovers of other trees' records there, so
// the folder changes a kill matrix counts would depend on what its neighbours left. Each
// process keeps its records in a folder of its own.
struct OwnStateFolderPerProcess {
    OwnStateFolderPerProcess()
    {
        if (const char* state = getenv("XDG_STATE_HOME")) {
            const std::string own = std::string(state) + "/process-" + std::to_string(getpid());
            setenv("XDG_STATE_HOME", own.c_str(), 1);
        }
    }
} g_ownStateFolder;

// In a worker: each failure written to a file as file, line and message, each ended by NUL.
class FailureRecorder : public ::testing::EmptyTestEventListener {
public:
    explicit FailureRecorder(const std::string& path) : out_(path, std::ios::binary) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed())
            return;
        out_ << (result.file_name() ? result.file_name() : "") << '\0' << result.line_number()
             << '\0' << result.message() << '\0';
        out_.flush();
    }

private:
    std::ofstream out_;
};

[[noreturn]] void RunWorker(const std::string& failures, unsigned seconds,
                            const std::function<void(int)>& job, int index)
{
    alarm(seconds);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // The caller prints what the worker found; the worker ends without gtest's teardown.
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new FailureRecorder(failures));
    // The program's records of changes under way are files too: each worker keeps its own.
    if (const char* state = getenv("XDG_STATE_HOME")) {
        const std::string own = std::string(state) + "/job-" + std::to_string(index);
        setenv("XDG_STATE_HOME", own.c_str(), 1);
    }
    job(index);
    fflush(stdout);
    _exit(0);
}

void ReportFailures(const std::string& path)
{
    std::string text = ReadFileText(path);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(text.substr(start, end - start));
    for (size_t i = 0; i + 2 < fields.size(); i += 3)
        ADD_FAILURE_AT(fields[i].empty() ? "unknown" : fields[i].c_str(),
                       std::atoi(fields[i + 1].c_str()))
            << fields[i + 2];
}

pid_t WaitForAnyChild(int* status)
{
    pid_t waited;
    do {
        waited = waitpid(-1, status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited;
}

}  // namespace

int UsableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

void RunForkedJobs(int count, unsigned seconds, const std::function<void(int index)>& job)
{
    TempDir reports;
    const auto failures = [&](int index) { return reports.File(std::to_string(index)); };
    const int width = UsableCpuCount();
    std::map<pid_t, int> running;
    std::vector<int> ends(count, -1);
    int next = 0;
    while (next < count || !running.empty()) {
        if (next < count && (int)running.size() < width) {
            // Output still buffered would be printed twice, once by each process.
            fflush(stdout);
            fflush(stderr);
            pid_t worker = fork();
            ASSERT_GE(worker, 0) << "fork failed";
            if (worker == 0)
                RunWorker(failures(next), seconds, job, next);
            running[worker] = next++;
            continue;
        }
        int status = 0;
        pid_t waited = WaitForAnyChild(&status);
        ASSERT_GT(waited, 0) << "a worker was lost";
        auto found = running.find(waited);
        if (found == running.end())
            continue;
        ends[found->second] = status;
        running.erase(found);
    }
    for (int index = 0; index < count; ++index) {
        SCOPED_TRACE("case " + std::to_string(index));
        ReportFailures(failures(index));
        const int status = ends[index];
        EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            << "still running after " << seconds << " s";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the worker died";
    }
}
