/*
 * Lists the paths to try for a program name and starts it as a detached grandchild process.
 * ProgramCandidates splits searchPath at each ':', and StartProgram tries the candidates in that
 * order.
 */
#include "shell/program_launch.h"

#include <cerrno>
#include <cstdlib>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> ProgramCandidates(const std::string& program,
                                           const std::string& searchPath)
{
    if (program.empty()) return {};
    // Example: "vm" with "/bin::/usr/bin" gives "/bin/vm", "vm", "/usr/bin/vm"; an empty
    // searchPath gives just "vm".
    if (program.find('/') != std::string::npos) return {program};
    std::vector<std::string> candidates;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = searchPath.find(':', start);
        std::string folder = searchPath.substr(start, end == std::string::npos ? end : end - start);
        candidates.push_back(folder.empty() ? program : folder + "/" + program);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return candidates;
}

bool StartProgram(const std::string& program, const std::string& argument)
{
    // Everything the child needs is built before fork: after it only fork, execve and
    // _exit run, which are safe in a child of a threaded process.
    const char* path = std::getenv("PATH");
    const std::vector<std::string> candidates =
        ProgramCandidates(program, path ? path : "/usr/local/bin:/bin:/usr/bin");
    std::vector<const char*> files;
    // The pointers stay valid because candidates is const and lives until the function returns,
    // after the child has been collected.
    for (const std::string& candidate : candidates) files.push_back(candidate.c_str());
    char* const argv[] = {const_cast<char*>(program.c_str()),
                          const_cast<char*>(argument.c_str()), nullptr};

    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (fork() == 0) {
            // execve returns only on failure, so the loop goes on to the next candidate.
            for (const char* file : files) execve(file, argv, environ);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    // Retried on EINTR so the intermediate child, which ends at once, is always collected; its
    // status is not used.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
