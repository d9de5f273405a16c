#include "vmtree/support/private_group.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One entry of either database is at most this large; a longer one is not read.
const size_t kMaxEntryBytes = 1 << 20;
// Accounts looked at, at most; a larger database is not read whole and proves nothing.
const long kMaxAccounts = 1000000;

bool UserHoldsGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    const int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups((size_t)count);
    const int held = getgroups(count, groups.data());
    for (int i = 0; i < held; ++i) {
        if (groups[(size_t)i] == gid)
            return true;
    }
    return false;
}

// The user's account entry's name and primary group; false when the user has no entry.
bool ReadUserAccount(std::string* name, gid_t* primary)
{
    std::vector<char> buffer(4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < kMaxEntryBytes)
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return false;
    *name = found->pw_name;
    *primary = found->pw_gid;
    return true;
}

// The members the group entry lists are the user alone, or none. A gid with no entry is the
// user's only as the user's primary group; false too when the entry cannot be read.
bool ListedMembersAreUserAlone(gid_t gid)
{
    std::vector<char> buffer(4096);
    struct group entry;
    struct group* found = nullptr;
    int error;
    while ((error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < kMaxEntryBytes)
        buffer.resize(buffer.size() * 2);
    std::string user;
    gid_t primary = getegid();
    const bool hasAccount = ReadUserAccount(&user, &primary);
    if (found == nullptr)
        return (error == 0 || error == ENOENT) && (gid == getegid() || gid == primary);
    for (char** member = found->gr_mem; *member != nullptr; ++member) {
        if (!hasAccount || user != *member)
            return false;
    }
    return true;
}

// No account but the user's has gid as its primary group. The enumeration's place is shared
// by the whole process: one walk at a time.
bool NoOtherAccountHasAsPrimary(gid_t gid)
{
    static std::mutex enumeration;
    std::lock_guard<std::mutex> hold(enumeration);
    std::vector<char> buffer(4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    bool alone = true;
    long seen = 0;
    setpwent();
    for (;;) {
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < kMaxEntryBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT && found == nullptr)
            break;
        if (error != 0 || found == nullptr || ++seen > kMaxAccounts) {
            alone = false;
            break;
        }
        if (found->pw_gid == gid && found->pw_uid != geteuid()) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone;
}

}  // namespace

bool GroupIsUsersAlone(gid_t gid)
{
    if (gid == 0)
        return true;
    return UserHoldsGroup(gid) && ListedMembersAreUserAlone(gid) &&
           NoOtherAccountHasAsPrimary(gid);
}
