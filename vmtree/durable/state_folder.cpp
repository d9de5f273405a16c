/*
 * Finds and opens the user's state folder and its subfolders, and supplies the naming, listing and
 * clock helpers that records in them use. OpenStateSubfolder takes the root from StateRoot and
 * opens it by a kept way. It then goes down through OpenPrivateChild to "vek" and to the
 * subfolder, each step opened relative to the descriptor of the step before. OpenPrivateChild
 * makes a missing folder and hands it to OpenPrivateFolder for the owner and mode checks. Each
 * failure goes through a STATE_FAULT, which fills the caller's two optional strings and returns
 * -1.
 */
#include "vmtree/durable/state_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vmtree/support/held_fd.h"
#include "vmtree/support/trusted_way.h"

namespace {

// HOME counts only when absolute; otherwise the effective user's password entry is used, and the
// result is empty when neither gives a folder.
std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const struct passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// A relative XDG_STATE_HOME is passed over like an unset one; an empty result makes
// StateSubfolderPath empty and OpenStateSubfolder report no known home folder.
std::string StateRoot()
{
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return state;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state";
}

void SetProblem(std::string* problem, const std::string& text)
{
    if (problem != nullptr)
        *problem = text;
}

// What the state folder's check found wrong: the folder at fault and what is wrong with it.
struct STATE_FAULT {
    std::string* folder;
    std::string* what;

    // Sets errno to EPERM and returns -1, so a caller can return the result straight away as a
    // failed descriptor.
    int Found(const std::string& at, const std::string& text) const
    {
        SetProblem(folder, at);
        SetProblem(what, text);
        errno = EPERM;
        return -1;
    }
};

// Why the name in the open folder is no folder to open.
std::string NoFolderBecause(int parentFd, const char* name)
{
    struct stat info;
    if (fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
        return S_ISLNK(info.st_mode) ? "a link stands in its place"
                                     : "a file stands in its place, not a folder";
    return std::string("it cannot be opened: ") + strerror(errno);
}

// A folder of this user that no one else can write, opened without following a link.
int OpenPrivateFolder(int parentFd, const std::string& path, const char* name,
                      const STATE_FAULT& fault)
{
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fault.Found(path, NoFolderBecause(parentFd, name));
    struct stat info;
    const char* wrong = nullptr;
    // 022 is the group and other write bits; all of 0700 must be set, since the folder is read,
    // written and entered.
    if (fstat(fd, &info) != 0)
        wrong = "it cannot be read";
    else if (info.st_uid != geteuid())
        wrong = "it belongs to another user";
    else if ((info.st_mode & 022) != 0)
        wrong = "others can write in it";
    else if ((info.st_mode & 0700) != 0700)
        wrong = "its owner may not read, write or enter it";
    if (wrong == nullptr)
        return fd;
    close(fd);
    return fault.Found(path, wrong);
}

// The folder name in the open folder at parentPath, made private to the user where it is
// missing (on the disk before it is used), then opened as OpenPrivateFolder opens it. Nothing
// is made or opened in a folder where another account could take the name, move it away or
// put something in its place.
int OpenPrivateChild(int parentFd, const std::string& parentPath, const char* name,
                     const STATE_FAULT& fault)
{
    const std::string path = parentPath + "/" + name;
    struct stat info;
    // A missing name is not a fault here; any other failure to look it up is.
    const bool there = fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT)
        return fault.Found(path, std::string("it cannot be read: ") + strerror(errno));
    // The parent is checked before anything is made in it, and a non-empty reason blames the
    // parent's path, not the child's.
    const std::string why = WhyNameNotKept(parentFd, there ? &info : nullptr);
    if (!why.empty())
        return fault.Found(parentPath, why);
    if (!there) {
        // The parent is synced so the new folder is on the disk before anything is put in it.
        // EEXIST means another process made it meanwhile, and it is then checked like a folder
        // that was already there.
        if (mkdirat(parentFd, name, 0700) == 0) {
            if (fsync(parentFd) != 0)
                return fault.Found(parentPath,
                                   std::string("it cannot be synced: ") + strerror(errno));
        } else if (errno != EEXIST) {
            return fault.Found(path, std::string("it cannot be made: ") + strerror(errno));
        }
    }
    return OpenPrivateFolder(parentFd, path, name, fault);
}

}  // namespace

std::string StateSubfolderPath(const char* subfolder)
{
    const std::string root = StateRoot();
    return root.empty() ? std::string() : root + "/vek/" + subfolder;
}

int OpenStateSubfolder(const char* subfolder, std::string* problem, std::string* faultyFolder)
{
    const STATE_FAULT fault = {faultyFolder, problem};
    const std::string root = StateRoot();
    if (root.empty())
        return fault.Found(std::string(), "no home folder is known");
    std::string atFault;
    std::string what;
    // Each level is opened relative to the descriptor of the one above, so the path strings serve
    // only to reach the root and to name faults.
    CHeldFd rootFd(OpenFolderByKeptWay(root, &atFault, &what));
    if (rootFd.Get() < 0)
        return fault.Found(atFault, what);
    CHeldFd vekFd(OpenPrivateChild(rootFd.Get(), root, "vek", fault));
    if (vekFd.Get() < 0)
        return -1;
    return OpenPrivateChild(vekFd.Get(), root + "/vek", subfolder, fault);
}

std::string StatePathDigest(const std::string& path)
{
    // FNV-1a over the bytes; the 64-bit result becomes 16 hex digits, most significant nibble
    // first (shifts 60, 56, down to 0).
    u64 hash = 14695981039346656037ull;
    for (unsigned char c : path)
        hash = (hash ^ c) * 1099511628211ull;
    static const char kDigits[] = "0123456789abcdef";
    std::string digest;
    for (int shift = 60; shift >= 0; shift -= 4)
        digest += kDigits[(hash >> shift) & 15];
    return digest;
}

bool IsStateRecordName(const std::string& name, const char* ending)
{
    const size_t endingSize = strlen(ending);
    // With ending ".j", "0123456789abcdef-7.j" passes, "0123456789abcdef-.j" is one character too
    // short, and "0123456789ABCDEF-7.j" fails on the capitals.
    if (name.size() < 16 + 2 + endingSize || name[16] != '-' ||
        name.compare(name.size() - endingSize, endingSize, ending) != 0)
        return false;
    for (size_t i = 0; i < name.size() - endingSize; ++i)
        if (i != 16 && !(i < 16 ? strchr("0123456789abcdef", name[i]) != nullptr
                                : name[i] >= '0' && name[i] <= '9'))
            return false;
    return true;
}

bool StateNameHolds(int folderFd, const std::string& name, int fd)
{
    struct stat named;
    struct stat opened;
    return fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

std::vector<std::string> StateFolderNames(int folderFd)
{
    std::vector<std::string> names;
    // fdopendir takes over the descriptor and closedir closes it, so a fresh one for "." is opened
    // to leave folderFd open for the caller.
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0)
            close(listFd);
        return names;
    }
    while (const dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    return names;
}

u64 ChangeClockNow()
{
    struct timespec now;
    // 0 when the clock cannot be read.
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return 0;
    return (u64)now.tv_sec * 1000000000u + (u64)now.tv_nsec;
}
