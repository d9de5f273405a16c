// Starting a program as a process of its own, without a shell and without waiting for it.
#ifndef SHELL_PROGRAM_LAUNCH_H
#define SHELL_PROGRAM_LAUNCH_H

#include <string>
#include <vector>

// Where program is looked for: itself when it holds a '/', otherwise each folder of
// searchPath (colon-separated; an empty entry is the current folder) joined with it.
std::vector<std::string> ProgramCandidates(const std::string& program,
                                           const std::string& searchPath);

// Starts program with the argument vector {program, argument}, looked up through PATH and
// inheriting the environment. The program runs as a grandchild: the child forks it and ends
// at once, and is collected here, so the started program belongs to init and no process is
// left behind as a zombie. Between fork and exec only async-signal-safe calls run; when no
// candidate can be executed the grandchild ends with 127. False only when the first fork
// fails; a program that cannot be started is not reported.
bool StartProgram(const std::string& program, const std::string& argument);

#endif
