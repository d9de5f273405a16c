// The outer life cycle of the program: one run of the window after another for as long as a
// run asks for a restart (the font change does, so that every window is built anew).
#ifndef SHELL_RESTART_LOOP_H
#define SHELL_RESTART_LOOP_H

#include <functional>

// The value a run returns when it must be run again.
constexpr int RESTART_EXIT_CODE = 1365;

typedef std::function<int(int argc, char** argv)> APPLICATION_RUN;

// Calls run until it returns something else than RESTART_EXIT_CODE and returns that. Each
// call gets a fresh copy of argv (argc entries and the null after them): the toolkit takes
// the options it understands out of the vector it is given, and every run must see the
// command line as the program received it.
int RunWithRestarts(int argc, char** argv, const APPLICATION_RUN& run);

#endif
