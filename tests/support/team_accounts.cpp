/*
 * Runs test work as a team account in forked children. BecomeTeamAccount switches groups and then
 * ids. RunAsTeamAccount passes work's result back through a pipe. StartExchangingAs leaves a child
 * swapping two names until StopRacingAccount kills it.
 */
#include "tests/support/team_accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

bool CanActAsTeamAccounts()
{
    return geteuid() == 0;
}

bool BecomeTeamAccount(uid_t id)
{
    const gid_t groups[] = {TEAM_GROUP_ID};
    // setgroups and setresgid need root, which setresuid gives up, so they come first; the geteuid
    // check confirms the switch.
    return setgroups(1, groups) == 0 && setresgid(id, id, id) == 0 &&
           setresuid(id, id, id) == 0 && geteuid() == id;
}

int RunAsTeamAccount(uid_t id, const std::string& state, const std::function<int()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -2;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return -2;
    }
    if (child == 0) {
        close(channel[0]);
        int result = -2;
        if (BecomeTeamAccount(id)) {
            if (!state.empty())
                setenv("XDG_STATE_HOME", state.c_str(), 1);
            result = work();
        }
        // The exit status only tells whether the result reached the pipe; the parent uses the
        // value it reads.
        _exit(write(channel[1], &result, sizeof result) == (ssize_t)sizeof result ? 0 : 1);
    }
    // With the parent's write end closed, the read sees end of file instead of blocking if the
    // child dies without writing.
    close(channel[1]);
    int result = -2;
    if (read(channel[0], &result, sizeof result) != (ssize_t)sizeof result)
        result = -2;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

pid_t StartExchangingAs(uid_t id, const std::string& a, const std::string& b,
                        const std::function<bool()>& prepare)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // Failing before the write makes the parent's read see end of file, so it returns -1.
        if (!BecomeTeamAccount(id) || (prepare && !prepare()) ||
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
            _exit(1);
        const char one = 1;
        if (write(ready[1], &one, 1) != 1)
            _exit(1);
        for (;;)
            renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    close(ready[1]);
    char one = 0;
    const bool started = read(ready[0], &one, 1) == 1;
    close(ready[0]);
    if (started)
        return child;
    waitpid(child, nullptr, 0);
    return -1;
}

bool MakeTeamFolder(const std::string& folder)
{
    // The set-group-id bit in 02775 gives new entries in the folder the team group.
    return mkdir(folder.c_str(), 0755) == 0 && chown(folder.c_str(), 0, TEAM_GROUP_ID) == 0 &&
           chmod(folder.c_str(), 02775) == 0;
}

bool GiveToTeamAccount(const std::string& path, uid_t id, bool recursive)
{
    const std::string ids = std::to_string(id) + ":" + std::to_string(id);
    return RunCommand(std::string("chown ") + (recursive ? "-R " : "") + ids + " " +
                      ShellQuote(path)) == 0;
}

std::string StopRacingAccount(pid_t child, int report)
{
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string told;
    char byte;
    // Reads until end of file, so no other process may still hold the pipe's write end open.
    while (read(report, &byte, 1) == 1)
        told += byte;
    close(report);
    return told;
}
