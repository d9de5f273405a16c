// The restart loop: runs again only on the restart code, each time with the command line as
// the program received it.
#include "shell/restart_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RunWithRestarts, EveryRunGetsAFreshCopyOfTheCommandLine)
{
    char a0[] = "vek", a1[] = "-display", a2[] = ":7", a3[] = "rest";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    const std::vector<int> results = {RESTART_EXIT_CODE, RESTART_EXIT_CODE, 0};
    std::vector<std::vector<std::string>> seen;
    size_t run = 0;
    int result = RunWithRestarts(4, argv, [&](int argc, char** args) {
        std::vector<std::string> line;
        for (int i = 0; i < argc; ++i) line.push_back(args[i]);
        EXPECT_EQ(nullptr, args[argc]);
        seen.push_back(line);
        // What the toolkit does with its options: takes them out of the vector.
        args[1] = args[3];
        args[2] = nullptr;
        return results[run++];
    });
    EXPECT_EQ(0, result);
    ASSERT_EQ(3u, seen.size());
    for (const auto& line : seen)
        EXPECT_EQ((std::vector<std::string>{"vek", "-display", ":7", "rest"}), line);
    EXPECT_STREQ("-display", argv[1]);  // the program's own vector is never changed
}

TEST(RunWithRestarts, AnyOtherResultEndsTheLoop)
{
    char a0[] = "vek";
    char* argv[] = {a0, nullptr};
    for (int code : {0, 1, 1364, 1366, -1}) {
        int runs = 0;
        EXPECT_EQ(code, RunWithRestarts(1, argv, [&](int, char**) {
            ++runs;
            return runs == 1 ? RESTART_EXIT_CODE : code;
        }));
        EXPECT_EQ(2, runs);
    }
}

}  // namespace
