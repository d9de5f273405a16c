// A settings file that cannot be read, moved aside before a new one takes its place.
#include "shell/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#include "vmtree/support/wide_text.h"

namespace {

// Names tried before giving up: far more than anyone keeps.
const int kMaxKeptNames = 1000;

// rename that never replaces: EEXIST when to is taken. Where the file system cannot refuse
// by itself, a look first (nothing else writes the program's folder while it starts).
bool RenameNotReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool KeepUnreadableSettingsFile(const std::wstring& executableDirectory, std::wstring* keptPath)
{
    if (executableDirectory.empty())
        return false;
    const std::string path = WideToUtf8(executableDirectory + L"vek.dat");
    for (int number = 1; number <= kMaxKeptNames; ++number) {
        const std::string kept =
            path + ".unreadable" + (number == 1 ? std::string() : "-" + std::to_string(number));
        if (RenameNotReplacing(path, kept)) {
            *keptPath = Utf8ToWide(kept);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}
