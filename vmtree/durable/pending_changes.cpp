#include "vmtree/durable/pending_changes.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/commit_marker.h"
#include "vmtree/support/wide_text.h"

namespace {

const char kMagic[] = "VEK pending change 1\n";
const char kEntryEnding[] = ".pending";
// A path and the magic: anything larger is no entry of ours.
const size_t kMaxEntryBytes = 8192;

std::string HomeFolder()
{
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const struct passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// The list's folder: in the state folder ($XDG_STATE_HOME, else ~/.local/state).
std::string ListFolder()
{
    const char* state = getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/vek/pending";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/state/vek/pending";
}

// Every folder of path from the top down, made private to the user where missing.
bool MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// The list's folder, opened without following a link at its own name; made private to the
// user when it is missing. -1 when it cannot be, or is not the user's own.
int OpenListFolder(bool make)
{
    const std::string folder = ListFolder();
    if (folder.empty() || (make && !MakeFolders(folder)))
        return -1;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || info.st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

// One file per marker, named after a digest of its path (FNV-1a); its text says which.
std::string EntryName(const std::string& markerPath)
{
    u64 hash = 14695981039346656037ull;
    for (unsigned char c : markerPath) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string name;
    for (int shift = 60; shift >= 0; shift -= 4)
        name += kDigits[(hash >> shift) & 15];
    return name + kEntryEnding;
}

std::string EntryText(const std::string& markerPath)
{
    return kMagic + markerPath + "\n";
}

// The entry's text: only a regular file of the user, read without blocking, capped.
bool ReadEntry(int folderFd, const std::string& name, std::string* text)
{
    const int fd = openat(folderFd, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                (size_t)info.st_size <= kMaxEntryBytes;
    if (read) {
        text->resize((size_t)info.st_size);
        read = pread(fd, &(*text)[0], text->size(), 0) == (ssize_t)text->size();
    }
    close(fd);
    return read;
}

// The marker path an entry names; empty when it is no entry of ours (one cut short while
// written: its marker was never written either, as the entry is on the disk before it).
std::string MarkerOfEntry(const std::string& text)
{
    const size_t magic = sizeof(kMagic) - 1;
    if (text.size() < magic + 3 || text.compare(0, magic, kMagic) != 0 || text.back() != '\n' ||
        text[magic] != '/')
        return std::string();
    const std::string path = text.substr(magic, text.size() - magic - 1);
    return path.find('\n') == std::string::npos ? path : std::string();
}

bool IsEntryName(const char* name)
{
    const std::string text = name;
    const size_t ending = sizeof(kEntryEnding) - 1;
    return text.size() > ending && text.compare(text.size() - ending, ending, kEntryEnding) == 0;
}

void AddPath(PENDING_FILES* files, const std::string& path)
{
    files->paths.insert(path);
    struct stat64 info;
    if (lstat64(path.c_str(), &info) == 0)
        files->files.insert({(u64)info.st_dev, (u64)info.st_ino});
}

// The marker an entry of the list names; empty when the entry is none of ours.
std::string MarkerOfListedEntry(int folderFd, const char* name)
{
    std::string text;
    return ReadEntry(folderFd, name, &text) ? MarkerOfEntry(text) : std::string();
}

// What one listed marker needs: nothing when it is gone or cannot be read (one that cannot
// be read is never acted on either).
void AddMarkerFiles(int folderFd, const char* name, PENDING_FILES* files)
{
    const std::string markerPath = MarkerOfListedEntry(folderFd, name);
    COMMIT_MARKER marker;
    if (markerPath.empty() || !ReadCommitMarker(Utf8ToWide(markerPath), &marker))
        return;
    for (const COMMIT_PAIR& pair : marker.pairs) {
        AddPath(files, pair.temporary);
        AddPath(files, pair.target + FILE_REPLACE_DELETE_SUFFIX);
    }
}

}  // namespace

bool PENDING_FILES::Holds(const std::string& path) const
{
    if (paths.count(path) != 0)
        return true;
    struct stat64 info;
    return lstat64(path.c_str(), &info) == 0 &&
           files.count({(u64)info.st_dev, (u64)info.st_ino}) != 0;
}

bool EnterPendingChange(const std::string& markerPath)
{
    const int folderFd = OpenListFolder(true);
    if (folderFd < 0)
        return false;
    const std::string name = EntryName(markerPath);
    const std::string want = EntryText(markerPath);
    std::string text;
    bool entered = ReadEntry(folderFd, name, &text) && text == want;
    if (!entered) {
        // A leftover under the name (an entry cut short, another marker of the same digest
        // long gone) is replaced.
        struct stat info;
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            unlinkat(folderFd, name.c_str(), 0);
        entered = FileWriteNewAt(folderFd, name.c_str(), 0600, want.data(), (u32)want.size()) &&
                  fsync(folderFd) == 0;
    }
    close(folderFd);
    return entered;
}

void LeavePendingChange(const std::string& markerPath)
{
    const int folderFd = OpenListFolder(false);
    if (folderFd < 0)
        return;
    const std::string name = EntryName(markerPath);
    std::string text;
    if (ReadEntry(folderFd, name, &text) && text == EntryText(markerPath) &&
        unlinkat(folderFd, name.c_str(), 0) == 0)
        fsync(folderFd);
    close(folderFd);
}

namespace {

// Calls visit(folderFd, name) for each entry of the list.
template <typename VISIT>
void ForEachEntry(const VISIT& visit)
{
    const int folderFd = OpenListFolder(false);
    if (folderFd < 0)
        return;
    const int listFd = dup(folderFd);
    DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (list == nullptr && listFd >= 0)
        close(listFd);
    while (list != nullptr) {
        const struct dirent* entry = readdir(list);
        if (entry == nullptr)
            break;
        if (IsEntryName(entry->d_name))
            visit(folderFd, entry->d_name);
    }
    if (list != nullptr)
        closedir(list);
    close(folderFd);
}

// An entry whose marker is gone and was not written in the last hour (a run that ended
// between the marker's removal and leaving the list, or whose tree's folder is gone): no run
// still writes it.
bool IsStale(int folderFd, const char* name)
{
    const std::string markerPath = MarkerOfListedEntry(folderFd, name);
    struct stat64 info;
    if (markerPath.empty() || lstat64(markerPath.c_str(), &info) == 0 || errno != ENOENT)
        return false;
    struct stat entry;
    return fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           entry.st_mtime + 3600 < time(nullptr);
}

}  // namespace

PENDING_FILES PendingChangeFiles()
{
    PENDING_FILES files;
    ForEachEntry([&](int folderFd, const char* name) { AddMarkerFiles(folderFd, name, &files); });
    return files;
}

void ForgetStalePendingChanges()
{
    ForEachEntry([](int folderFd, const char* name) {
        if (IsStale(folderFd, name))
            unlinkat(folderFd, name, 0);
    });
}
