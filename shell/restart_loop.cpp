/*
 * Repeats run, each time with a fresh null-terminated copy of argv, until it returns anything but
 * RESTART_EXIT_CODE.
 */
#include "shell/restart_loop.h"

#include <vector>

int RunWithRestarts(int argc, char** argv, const APPLICATION_RUN& run)
{
    int result;
    do {
        std::vector<char*> arguments(argv, argv + argc);
        arguments.push_back(nullptr);
        result = run(argc, arguments.data());
    } while (result == RESTART_EXIT_CODE);
    return result;
}
