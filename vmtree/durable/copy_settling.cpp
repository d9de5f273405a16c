#include "vmtree/durable/copy_settling.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vmtree/durable/copy_record.h"
#include "vmtree/durable/file_identity.h"
#include "vmtree/durable/folder_clearing.h"
#include "vmtree/durable/staged_moves.h"
#include "vmtree/support/wide_text.h"

namespace {

// What the staging folder's name holds.
enum STAGE_FOUND { STAGE_OURS, STAGE_GONE, STAGE_UNKNOWN };

u64 ChangedNs(const struct stat& info)
{
    return (u64)info.st_ctim.tv_sec * 1000000000u + (u64)info.st_ctim.tv_nsec;
}

// True when info, of the folder under the staging name, is the folder the copy made.
bool IsCopysFolder(const struct stat& info, const MOVE_JOURNAL& journal, bool stableInodes)
{
    const u64 slack = stableInodes ? 0 : FILE_TIME_TOLERANCE_NS;
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        ChangedNs(info) + slack < journal.sinceNs)
        return false;
    // The device number is not compared: the drive may be attached again under another one
    // after the power loss the record is for (file_identity.h).
    return !journal.made || !stableInodes || (u64)info.st_ino == journal.folderInode;
}

// The staging folder name of the open final folder, opened and locked, when it is the copy's
// own; -1 otherwise, *found telling whether something else (or nothing) is there.
int OpenCopysStage(int finalFd, const std::string& name, const MOVE_JOURNAL& journal,
                   STAGE_FOUND* found)
{
    const int fd = openat(finalFd, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *found = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? STAGE_GONE
                                                                        : STAGE_UNKNOWN;
        return -1;
    }
    struct stat info;
    *found = STAGE_UNKNOWN;
    // Before its identity was recorded the copy had made its folder at most: one that holds
    // anything was put under the name by someone else.
    if (fstat(fd, &info) == 0)
        *found = !IsCopysFolder(info, journal, FolderHasStableInodes(fd)) ||
                         (!journal.made && !FolderIsEmpty(fd))
                     ? STAGE_GONE
                 : flock(fd, LOCK_EX | LOCK_NB) == 0                     ? STAGE_OURS
                                                                         : STAGE_UNKNOWN;
    if (*found == STAGE_OURS)
        return fd;
    close(fd);
    return -1;
}

// Ends the moves a journal lists. A copy is the user's once its .vmx (moved last) has its
// final name: from then on no final name is removed, and only the names still missing are
// given when that .vmx is the copy's own. Before that no machine was ever opened from these
// names, and the whole copy or nothing of it is left: every file still at hand (the copy's,
// under its final name or staged with its final name free) is moved in, as each was complete
// and on the disk before the journal listed it; anything else (a file gone or changed, a name
// taken by another file, the staging folder gone) undoes it, removing only final names that
// are the copy's files.
void SettleMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves)
{
    const STAGED_MOVE& vmx = moves.back();
    if (IsMovedFile(stageFd, finalFd, vmx)) {
        FinishMoves(stageFd, finalFd, moves);
        return;
    }
    if (stageFd >= 0 && (!IsNameFree(finalFd, vmx.name) || !IsStagedFile(stageFd, vmx)))
        return;
    bool atHand = stageFd >= 0;
    for (const STAGED_MOVE& move : moves)
        atHand = atHand && (IsMovedFile(stageFd, finalFd, move) ||
                            (IsStagedFile(stageFd, move) && IsNameFree(finalFd, move.name)));
    if (!atHand || !FinishMoves(stageFd, finalFd, moves))
        UndoMoves(stageFd, finalFd, moves);
}

// Settles the copy of journal into the open final folder, its staging folder's name there
// name; true when nothing of it is left to settle.
bool SettleIn(int finalFd, const std::string& name, const MOVE_JOURNAL& journal)
{
    STAGE_FOUND found;
    const int stageFd = OpenCopysStage(finalFd, name, journal, &found);
    if (found == STAGE_UNKNOWN)
        return false;
    if (!journal.moves.empty())
        SettleMoves(stageFd, finalFd, journal.moves);
    bool removed = true;
    if (stageFd >= 0) {
        struct stat identity;
        removed = fstat(stageFd, &identity) == 0 && EmptyFolder(stageFd) &&
                  RemoveFolderIfSame(finalFd, name, identity);
        close(stageFd);
    }
    // The final folder's names on the disk before the record goes.
    fsync(finalFd);
    return removed;
}

// Settles the copy of journal when its final folder is there (and is only, when given).
bool SettleCopy(const MOVE_JOURNAL& journal, const struct stat* only)
{
    const size_t slash = journal.stage.rfind('/');
    const std::string finalFolder = slash == 0 ? "/" : journal.stage.substr(0, slash);
    // A final folder missing now may be on a drive not attached: its record waits for it.
    const int finalFd = open(finalFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (finalFd < 0)
        return false;
    struct stat info;
    bool settled = false;
    if (only == nullptr || (fstat(finalFd, &info) == 0 && SameDeviceAndInode(info, *only)))
        settled = SettleIn(finalFd, journal.stage.substr(slash + 1), journal);
    close(finalFd);
    return settled;
}

}  // namespace

void SettleInterruptedCopies(const std::wstring& folder)
{
    struct stat only;
    if (stat(WideToUtf8(folder).c_str(), &only) != 0)
        return;
    SettleCopyRecords([&only](const MOVE_JOURNAL& journal) { return SettleCopy(journal, &only); });
}

void SettleInterruptedCopies()
{
    SettleCopyRecords([](const MOVE_JOURNAL& journal) { return SettleCopy(journal, nullptr); });
}
