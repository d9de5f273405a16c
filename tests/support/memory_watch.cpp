#include "tests/support/memory_watch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/watchdog.h"

namespace {

// A "Vm...:" line of /proc/self/status in bytes (0 when missing).
uint64_t ProcessStatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    uint64_t kib = 0;
    while (status >> name) {
        if (name == field + ":" && status >> kib)
            return kib * 1024;
        status.ignore(4096, '\n');
    }
    return 0;
}

}  // namespace

void ExpectFinishesWithinMemory(unsigned seconds, uint64_t maxBytes,
                                const std::function<void()>& body)
{
    ExpectFinishesWithin(seconds, [&] {
        // A forked child's peak starts at its size, so the peak counts from here.
        const uint64_t start = ProcessStatusBytes("VmSize");
        ASSERT_GT(start, 0u);
        body();
        const uint64_t peak = ProcessStatusBytes("VmPeak");
        EXPECT_LE(peak - start, maxBytes) << "address space grew by " << (peak - start) / 1024
                                          << " KiB";
    });
}
