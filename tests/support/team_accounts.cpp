#include "tests/support/team_accounts.h"

#include <grp.h>
#include <signal.h>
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
        _exit(write(channel[1], &result, sizeof result) == (ssize_t)sizeof result ? 0 : 1);
    }
    close(channel[1]);
    int result = -2;
    if (read(channel[0], &result, sizeof result) != (ssize_t)sizeof result)
        result = -2;
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return result;
}

bool MakeTeamFolder(const std::string& folder)
{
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
    while (read(report, &byte, 1) == 1)
        told += byte;
    close(report);
    return told;
}
