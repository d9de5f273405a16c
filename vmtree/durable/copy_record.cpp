#include "vmtree/durable/copy_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "disklib/base/file_replace.h"
#include "vmtree/durable/state_folder.h"

const char COPY_RECORDS_FOLDER[] = "copies";

namespace {

const char kRecordEnding[] = ".copy";
const int kMaxRecordsPerStage = 1000;

std::string RecordName(const std::string& stage, int n)
{
    return StatePathDigest(stage) + "-" + std::to_string(n) + kRecordEnding;
}

bool IsRecordName(const std::string& name)
{
    return IsStateRecordName(name, kRecordEnding);
}

std::string TemporaryOf(const std::string& name)
{
    return name + FILE_REPLACE_TEMP_SUFFIX;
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

// A new file name in the open folder, locked before anything else can rely on it; -1 with
// errno set when it cannot be made (EEXIST: the name is taken).
int CreateLocked(int folderFd, const std::string& name)
{
    const int fd = openat(folderFd, name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        const int error = errno;
        unlinkat(folderFd, name.c_str(), 0);
        close(fd);
        errno = error;
        return -1;
    }
    // A settling that locked it first found it empty, a kill's leftover, and removed it: the
    // name is no longer this file.
    if (fd >= 0 && !StateNameHolds(folderFd, name, fd)) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// The record name of the open folder opened and locked when it is a record of this user that
// no running copy holds; -1 otherwise.
int OpenIdleRecord(int folderFd, const std::string& name)
{
    const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (u64)info.st_size > MOVE_JOURNAL_MAX_BYTES || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        !StateNameHolds(folderFd, name, fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadRecord(int fd, MOVE_JOURNAL* journal)
{
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t got = read(fd, block, sizeof(block));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() + (size_t)got > MOVE_JOURNAL_MAX_BYTES)
            return false;
        if (got == 0)
            return ParseMoveJournal(text, journal);
        text.append(block, (size_t)got);
    }
}

std::vector<std::string> RecordNames(int folderFd)
{
    std::vector<std::string> names;
    for (const std::string& name : StateFolderNames(folderFd))
        if (IsRecordName(name))
            names.push_back(name);
    return names;
}

void RemoveRecord(int folderFd, const std::string& name)
{
    unlinkat(folderFd, name.c_str(), 0);
    // A temporary a killed rewrite left.
    struct stat info;
    if (fstatat(folderFd, TemporaryOf(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        unlinkat(folderFd, TemporaryOf(name).c_str(), 0);
    fsync(folderFd);
}

}  // namespace

CCopyRecord::~CCopyRecord()
{
    Close();
}

void CCopyRecord::Close()
{
    if (fd_ >= 0)
        close(fd_);
    if (folderFd_ >= 0)
        close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
}

bool CCopyRecord::Begin(const std::string& stage, std::string* problem)
{
    std::string unused;
    if (problem == nullptr)
        problem = &unused;
    Close();
    journal_ = MOVE_JOURNAL();
    journal_.stage = stage;
    journal_.sinceNs = ChangeClockNow();
    if (!IsValidMoveJournal(journal_)) {
        *problem = "the copy's folder cannot be named in a record";
        return false;
    }
    faultyFolder_ = StateSubfolderPath(COPY_RECORDS_FOLDER);
    folderFd_ = OpenStateSubfolder(COPY_RECORDS_FOLDER, problem, &faultyFolder_);
    for (int n = 0; folderFd_ >= 0 && fd_ < 0 && n < kMaxRecordsPerStage; ++n) {
        name_ = RecordName(stage, n);
        fd_ = CreateLocked(folderFd_, name_);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ >= 0 && WriteWhole(fd_, SerializeMoveJournal(journal_)) && fsync(folderFd_) == 0)
        return true;
    if (folderFd_ >= 0) {
        *problem = std::string("no record can be written in it: ") + std::strerror(errno);
        if (fd_ >= 0)
            unlinkat(folderFd_, name_.c_str(), 0);
    }
    Close();
    return false;
}

bool CCopyRecord::Write(const MOVE_JOURNAL& journal)
{
    if (fd_ < 0 || journal.stage != journal_.stage || !IsValidMoveJournal(journal))
        return false;
    const std::string temporary = TemporaryOf(name_);
    int fd = CreateLocked(folderFd_, temporary);
    if (fd < 0 && errno == EEXIST && unlinkat(folderFd_, temporary.c_str(), 0) == 0)
        fd = CreateLocked(folderFd_, temporary);
    if (fd < 0)
        return false;
    if (!WriteWhole(fd, SerializeMoveJournal(journal)) ||
        renameat(folderFd_, temporary.c_str(), folderFd_, name_.c_str()) != 0) {
        unlinkat(folderFd_, temporary.c_str(), 0);
        close(fd);
        return false;
    }
    // The new version holds the lock now; the old one is no record any more.
    close(fd_);
    fd_ = fd;
    journal_ = journal;
    return fsync(folderFd_) == 0;
}

bool CCopyRecord::End()
{
    const bool ended = fd_ >= 0 && unlinkat(folderFd_, name_.c_str(), 0) == 0 &&
                       fsync(folderFd_) == 0;
    Close();
    return ended;
}

void SettleCopyRecords(const std::function<bool(const MOVE_JOURNAL&)>& settle)
{
    const int folderFd = OpenStateSubfolder(COPY_RECORDS_FOLDER, nullptr);
    if (folderFd < 0)
        return;
    for (const std::string& name : RecordNames(folderFd)) {
        const int fd = OpenIdleRecord(folderFd, name);
        if (fd < 0)
            continue;
        // Empty: a copy killed before it wrote its record, which had nothing to settle.
        struct stat info;
        MOVE_JOURNAL journal;
        if ((fstat(fd, &info) == 0 && info.st_size == 0) ||
            (ReadRecord(fd, &journal) && settle(journal)))
            RemoveRecord(folderFd, name);
        close(fd);
    }
    close(folderFd);
}
