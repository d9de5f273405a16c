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

namespace {

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const struct passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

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

// Makes folder (its parent exists) when it is missing, and puts the new name on the disk.
bool MakeFolder(const std::string& folder, std::string* problem)
{
    if (mkdir(folder.c_str(), 0700) == 0) {
        const std::string parent = folder.substr(0, folder.rfind('/'));
        const int fd = open(parent.empty() ? "/" : parent.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0)
            close(fd);
        if (!synced)
            SetProblem(problem, std::string("it cannot be synced: ") + strerror(errno));
        return synced;
    }
    if (errno == EEXIST)
        return true;
    SetProblem(problem, std::string("it cannot be made: ") + strerror(errno));
    return false;
}

// Every folder of path from the top down, made where missing.
bool MakeFolders(const std::string& path, std::string* problem)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (!MakeFolder(path.substr(0, slash), problem))
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// A folder of this user that no one else can write, opened without following a link.
int OpenPrivateFolder(int parentFd, const char* name, std::string* problem)
{
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        SetProblem(problem, errno == ENOTDIR || errno == ELOOP
                                ? "it is not a folder (a file or a link stands there)"
                                : std::string("it cannot be opened: ") + strerror(errno));
        return -1;
    }
    struct stat info;
    const char* wrong = nullptr;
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
    SetProblem(problem, wrong);
    close(fd);
    return -1;
}

}  // namespace

std::string StateSubfolderPath(const char* subfolder)
{
    const std::string root = StateRoot();
    return root.empty() ? std::string() : root + "/vek/" + subfolder;
}

int OpenStateSubfolder(const char* subfolder, std::string* problem)
{
    const std::string root = StateRoot();
    if (root.empty()) {
        SetProblem(problem, "no home folder is known");
        return -1;
    }
    const std::string vek = root + "/vek";
    if (!MakeFolders(StateSubfolderPath(subfolder), problem))
        return -1;
    const int vekFd = OpenPrivateFolder(AT_FDCWD, vek.c_str(), problem);
    if (vekFd < 0)
        return -1;
    const int fd = OpenPrivateFolder(vekFd, subfolder, problem);
    close(vekFd);
    return fd;
}

std::string StatePathDigest(const std::string& path)
{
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
    if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
        return 0;
    return (u64)now.tv_sec * 1000000000u + (u64)now.tv_nsec;
}
