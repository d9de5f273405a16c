// Two accounts of one group sharing a folder, for tests that race another account against the
// user: as root, a forked child becomes either account (no account entry needed) with every
// capability gone, so what it may do is what the accounts' ids and the files' modes allow.
#ifndef TESTS_SUPPORT_TEAM_ACCOUNTS_H
#define TESTS_SUPPORT_TEAM_ACCOUNTS_H

#include <sys/types.h>

#include <functional>
#include <string>

const uid_t TEAM_USER_ID = 61001;
const uid_t TEAM_OTHER_ID = 61002;
const gid_t TEAM_GROUP_ID = 61000;

// True when this process may act as the accounts (it runs as root).
bool CanActAsTeamAccounts();

// In a forked child: the account id (its own group as primary, the team's besides), with the
// capabilities gone with root. False when any step failed.
bool BecomeTeamAccount(uid_t id);

// Runs work in a forked child as the account, XDG_STATE_HOME set to state when not empty, and
// returns what work returned; -2 when the child could not become the account or died.
int RunAsTeamAccount(uid_t id, const std::string& state, const std::function<int()>& work);

// A forked child that becomes the account id (as BecomeTeamAccount), runs prepare when given,
// then exchanges the names a and b (RENAME_EXCHANGE) over and over until killed. Returned once
// it made its first exchange; -1 when it could not (the file system may not offer it).
pid_t StartExchangingAs(uid_t id, const std::string& a, const std::string& b,
                        const std::function<bool()>& prepare = std::function<bool()>());

// Makes folder (its parents must exist) as the team's shared folder: root:team, mode 2775.
bool MakeTeamFolder(const std::string& folder);

// Hands path (and, with recursive, everything below it) to the account as owner and group.
bool GiveToTeamAccount(const std::string& path, uid_t id, bool recursive);

// Ends the racing account's child (killed, waited for) and returns everything it told on the
// pipe's read end report, which is closed.
std::string StopRacingAccount(pid_t child, int report);

#endif
