#include "vmtree/durable/record_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "disklib/base/file_replace.h"
#include "vmtree/durable/state_folder.h"
#include "vmtree/support/capped_read.h"

namespace {

// More records of one key at once than this is no run of ours.
const int kMaxRecordsPerKey = 1000;
// A writer holds a temporary only while it writes it; a look holds a legacy lock's file only
// while it looks at the leftovers.
const int kPauseMs = 20;
const int kSoonMs = 2000;
// A record rewritten this often while it was being taken is held by a run that is writing.
const int kMaxReplacedWhileTaken = 100;
// Earlier versions held a record by this file beside it.
const char kLegacyLockEnding[] = ".lock";

std::string TemporaryOf(const std::string& name)
{
    return name + FILE_REPLACE_TEMP_SUFFIX;
}

bool NameTaken(int folderFd, const std::string& name)
{
    struct stat64 info;
    return fstatat64(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasEnding(const std::string& name, const std::string& ending)
{
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

void Pause()
{
    usleep(kPauseMs * 1000);
}

// The file under name in the open folder, opened and locked while the name holds it; -1 with
// errno EWOULDBLOCK when someone holds it, else as open or flock left it.
int LockName(int folderFd, const std::string& name)
{
    for (int replaced = 0; replaced < kMaxReplacedWhileTaken; ++replaced) {
        const int fd =
            openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (StateNameHolds(folderFd, name, fd))
            return fd;
        // A new version took the name meanwhile (or the name went): that one is the record.
        close(fd);
    }
    errno = EWOULDBLOCK;
    return -1;
}

// An earlier version's run or look holds the record by its lock's file.
bool LegacyLockHeld(int folderFd, const std::string& name)
{
    const std::string lockName = name + kLegacyLockEnding;
    const int fd =
        openat(folderFd, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Removes name from the open folder when nobody holds it; true when it went.
bool RemoveIfIdle(int folderFd, const std::string& name)
{
    const int fd = LockName(folderFd, name);
    if (fd < 0)
        return false;
    const bool removed = unlinkat(folderFd, name.c_str(), 0) == 0;
    close(fd);
    return removed;
}

// A new temporary under its name in the open folder, locked while the name holds it; a
// leftover nobody holds is removed first, one a writer holds waited for up to waitMs. -1 with
// errno set when it cannot be made (EEXIST: another writer holds the name).
int NewLockedTemporary(int folderFd, const std::string& temporary, int waitMs)
{
    for (int waited = 0, tries = 0; tries < kMaxReplacedWhileTaken; ++tries) {
        const int fd = openat(folderFd, temporary.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // A clearing that locked it first took it for a leftover and removed it.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StateNameHolds(folderFd, temporary, fd))
                return fd;
            close(fd);
            continue;
        }
        if (errno != EEXIST)
            return -1;
        if (RemoveIfIdle(folderFd, temporary))
            continue;
        if (waited >= waitMs)
            break;
        Pause();
        waited += kPauseMs;
    }
    errno = EEXIST;
    return -1;
}

bool WriteWhole(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += (size_t)written;
    }
    return fsync(fd) == 0;
}

// Puts text under name in the open folder in one step, a complete file or none, and only
// while nothing is under name; the record's descriptor, locked, when it is on the disk with
// its name, else -1 with errno set (EEXIST: the name is taken).
int PlaceNew(int folderFd, const std::string& name, const std::string& text)
{
    const std::string temporary = TemporaryOf(name);
    const int fd = NewLockedTemporary(folderFd, temporary, 0);
    if (fd < 0)
        return -1;
    bool placed = false;
    int error = 0;
    if (WriteWhole(fd, text)) {
        placed = linkat(folderFd, temporary.c_str(), folderFd, name.c_str(), 0) == 0;
        error = errno;
        if (!placed && error != EEXIST) {
            // No hard links here: the temporary's lock keeps every other run of ours from it.
            placed = !NameTaken(folderFd, name) &&
                     renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
            error = placed ? 0 : EEXIST;
        }
    } else {
        error = errno;
    }
    // The record's name is on the disk before anything relies on it; the temporary's second
    // name goes after, on the disk too before the record can go.
    if (placed && fsync(folderFd) != 0) {
        error = errno;
        unlinkat(folderFd, name.c_str(), 0);
        placed = false;
    }
    if (unlinkat(folderFd, temporary.c_str(), 0) == 0 && placed)
        fsync(folderFd);
    if (!placed) {
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The same for a kind made in place: made empty under name, locked, then written; a failed
// write takes the name away again.
int PlaceInPlace(int folderFd, const std::string& name, const std::string& text)
{
    const int fd = openat(folderFd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // A settling that locked it first found it empty, a kill's leftover, and removed it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StateNameHolds(folderFd, name, fd)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    if (WriteWhole(fd, text) && fsync(folderFd) == 0)
        return fd;
    const int error = errno;
    unlinkat(folderFd, name.c_str(), 0);
    close(fd);
    errno = error;
    return -1;
}

// The open folder is the one named folder.
bool IsFolderNamed(int folderFd, const std::string& folder)
{
    struct stat64 opened;
    struct stat64 named;
    return fstat64(folderFd, &opened) == 0 && lstat64(folder.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The record name a leftover of kind's folder belongs to (a temporary, an earlier version's
// lock's file) and whether it is a temporary; empty for any other name.
std::string RecordOfLeftover(const RECORD_KIND& kind, const std::string& name, bool* temporary)
{
    for (const char* ending : {kLegacyLockEnding, FILE_REPLACE_TEMP_SUFFIX}) {
        if (!HasEnding(name, ending))
            continue;
        const std::string record = name.substr(0, name.size() - strlen(ending));
        *temporary = ending != kLegacyLockEnding;
        if (IsStateRecordName(record, kind.ending))
            return record;
    }
    return std::string();
}

}  // namespace

CRecordFile::~CRecordFile()
{
    Release();
}

void CRecordFile::Release()
{
    if (fd_ >= 0)
        close(fd_);
    if (folderFd_ >= 0)
        close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
    name_.clear();
    path_.clear();
}

bool CRecordFile::Create(const RECORD_KIND& kind, const std::string& key,
                         const std::string& text, std::string* problem,
                         std::string* faultyFolder)
{
    std::string unused;
    if (problem == nullptr)
        problem = &unused;
    std::string unusedFolder;
    if (faultyFolder == nullptr)
        faultyFolder = &unusedFolder;
    *faultyFolder = StateSubfolderPath(kind.folder);
    Release();
    kind_ = kind;
    folderFd_ = OpenStateSubfolder(kind.folder, problem, faultyFolder);
    if (folderFd_ < 0)
        return false;
    const std::string start = StatePathDigest(key) + "-";
    int error = EEXIST;
    for (int n = 0; n < kMaxRecordsPerKey && fd_ < 0; ++n) {
        const std::string name = start + std::to_string(n) + kind.ending;
        // An earlier version's run may be placing a record under a name it locked.
        if (NameTaken(folderFd_, name) || NameTaken(folderFd_, name + kLegacyLockEnding))
            continue;
        fd_ = kind.madeInPlace ? PlaceInPlace(folderFd_, name, text)
                               : PlaceNew(folderFd_, name, text);
        error = errno;
        if (fd_ >= 0) {
            name_ = name;
            path_ = StateSubfolderPath(kind.folder) + "/" + name;
        } else if (error != EEXIST) {
            break;
        }
    }
    if (fd_ >= 0)
        return true;
    *problem = std::string("a record cannot be written in it: ") + strerror(error);
    Release();
    return false;
}

bool CRecordFile::Hold(const RECORD_KIND& kind, const std::string& path, int waitMs)
{
    Release();
    kind_ = kind;
    std::string folder;
    std::string name;
    SplitPath(path, &folder, &name);
    folderFd_ = OpenStateSubfolder(kind.folder, nullptr);
    if (folderFd_ < 0 || !IsFolderNamed(folderFd_, folder) || !NameTaken(folderFd_, name)) {
        Release();
        return false;
    }
    for (int waited = 0;; waited += kPauseMs) {
        fd_ = LockName(folderFd_, name);
        if (fd_ >= 0 && LegacyLockHeld(folderFd_, name)) {
            close(fd_);
            fd_ = -1;
            errno = EWOULDBLOCK;
        }
        // A name no run can lock (a link, a folder) is no run's record: it is taken as it
        // is, for the look to say what it is.
        const bool taken = fd_ >= 0 || (errno != EWOULDBLOCK && errno != ENOENT);
        if (taken) {
            name_ = name;
            path_ = path;
            return true;
        }
        if (errno == ENOENT || waited >= waitMs)
            break;
        Pause();
    }
    Release();
    return false;
}

bool CRecordFile::Rewrite(const std::string& text)
{
    if (fd_ < 0)
        return false;
    const std::string temporary = TemporaryOf(name_);
    const int fd = NewLockedTemporary(folderFd_, temporary, kSoonMs);
    if (fd < 0)
        return false;
    if (!WriteWhole(fd, text) ||
        renameat(folderFd_, temporary.c_str(), folderFd_, name_.c_str()) != 0) {
        unlinkat(folderFd_, temporary.c_str(), 0);
        close(fd);
        return false;
    }
    // The new version holds the lock now; the old one is no record any more.
    close(fd_);
    fd_ = fd;
    return fsync(folderFd_) == 0;
}

bool CRecordFile::Remove()
{
    if (path_.empty() || !RemoveRecordFile(path_))
        return false;
    Release();
    return true;
}

bool CRecordFile::Read(std::string* text) const
{
    return !path_.empty() && ReadRecordFile(path_, kind_.maxBytes, text);
}

std::vector<std::string> RecordFilesOf(const RECORD_KIND& kind,
                                       const std::vector<std::string>& keys)
{
    std::vector<std::string> paths;
    const std::string folder = StateSubfolderPath(kind.folder);
    DIR* listing = folder.empty() ? nullptr : opendir(folder.c_str());
    if (listing == nullptr)
        return paths;
    std::vector<std::string> starts;
    for (const std::string& key : keys)
        starts.push_back(StatePathDigest(key) + "-");
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        const bool ofKey = keys.empty() || std::any_of(starts.begin(), starts.end(),
                                                       [&name](const std::string& start) {
                                                           return name.compare(0, start.size(),
                                                                               start) == 0;
                                                       });
        if (ofKey && IsStateRecordName(name, kind.ending))
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        paths.push_back(folder + "/" + name);
    return paths;
}

void ForEachIdleRecord(const RECORD_KIND& kind,
                       const std::function<bool(const std::string& text)>& act)
{
    ClearRecordLeftovers(kind);
    for (const std::string& path : RecordFilesOf(kind, {})) {
        CRecordFile record;
        std::string text;
        if (record.Hold(kind, path, 0) && record.Read(&text) && act(text))
            record.Remove();
    }
}

void ClearRecordLeftovers(const RECORD_KIND& kind)
{
    const int folderFd = OpenStateSubfolder(kind.folder, nullptr);
    if (folderFd < 0)
        return;
    bool removed = false;
    for (const std::string& name : StateFolderNames(folderFd)) {
        bool temporary = false;
        const std::string record = RecordOfLeftover(kind, name, &temporary);
        // A temporary an earlier version's run is writing is held by the record's lock's file.
        if (!record.empty() && !(temporary && LegacyLockHeld(folderFd, record)))
            removed = RemoveIfIdle(folderFd, name) || removed;
    }
    if (removed)
        fsync(folderFd);
    close(folderFd);
}

bool RemoveRecordFile(const std::string& path)
{
    std::string folder;
    std::string name;
    SplitPath(path, &folder, &name);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return false;
    // unlinkat takes a link under the name away, never the file it points to.
    const bool removed = unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT;
    if (removed) {
        fsync(folderFd);
        // A rewrite cut short leaves its temporary; an earlier version its lock's file.
        RemoveIfIdle(folderFd, TemporaryOf(name));
        RemoveIfIdle(folderFd, name + kLegacyLockEnding);
    }
    close(folderFd);
    return removed;
}

bool ReadRecordFile(const std::string& path, size_t maxBytes, std::string* text)
{
    // The state folder is the user's own; still, nothing under a record's name is followed,
    // waited on or read without end.
    text->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat64 info;
    const bool read = fstat64(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_uid == geteuid() && ReadCapped(fd, maxBytes, text);
    close(fd);
    return read;
}
