#include "vmtree/durable/staged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/move_journal.h"
#include "vmtree/durable/staged_moves.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

bool SameIdentity(const struct stat& first, const struct stat& second)
{
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Removes every entry of the open folder but folders (a link goes as a link); false when
// something is left.
bool EmptyFolder(int folderFd)
{
    int listFd = dup(folderFd);
    DIR* folder = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (folder == nullptr) {
        if (listFd >= 0)
            close(listFd);
        return false;
    }
    // The copy shares the position of folderFd, which an earlier walk left at the end.
    rewinddir(folder);
    bool cleared = true;
    while (dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        cleared = cleared && fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                  !S_ISDIR(info.st_mode) && unlinkat(folderFd, name.c_str(), 0) == 0;
    }
    closedir(folder);
    return cleared;
}

// Removes the folder name in parentFd only while that name still is the folder identity
// describes.
bool RemoveFolderIfSame(int parentFd, const std::string& name, const struct stat& identity)
{
    struct stat info;
    return fstatat(parentFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(info.st_mode) && SameIdentity(info, identity) &&
           unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

// Clears a leftover staging folder: a link or file under its name goes as itself, a folder
// is emptied through its own descriptor and removed.
bool ClearLeftover(const std::string& stage)
{
    struct stat info;
    if (lstat(stage.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return unlink(stage.c_str()) == 0;
    int fd = open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A staging folder another copy still holds is not a leftover.
    bool cleared = fstat(fd, &info) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   EmptyFolder(fd) && RemoveFolderIfSame(AT_FDCWD, stage, info);
    close(fd);
    return cleared;
}

// Syncs the staging folder's own file name; false when no regular file is there.
bool SyncStaged(int stageFd, const std::string& name, struct stat* info)
{
    int fd = openat(stageFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fstat(fd, info) == 0 && S_ISREG(info->st_mode) && fsync(fd) == 0;
    close(fd);
    return synced;
}

// Ends the moves a journal lists. A copy is the user's once its .vmx (moved last) has its
// final name: from then on no final name is removed, and only the names still missing are
// given when that .vmx is the copy's own. Before that no machine was ever opened from these
// names, and the whole copy or nothing of it is left: every file still at hand (the copy's,
// under its final name or staged with its final name free) is moved in, as each was complete
// and on the disk before the journal was written; anything else (a file gone or changed, a
// name taken by another file) undoes it, removing only final names that are the copy's files.
void SettleMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves)
{
    const STAGED_MOVE& vmx = moves.back();
    if (!IsNameFree(finalFd, vmx.name) || !IsStagedFile(stageFd, vmx)) {
        if (IsMovedFile(stageFd, finalFd, vmx))
            FinishMoves(stageFd, finalFd, moves);
        return;
    }
    bool atHand = true;
    for (const STAGED_MOVE& move : moves)
        atHand = atHand && (IsMovedFile(stageFd, finalFd, move) ||
                            (IsStagedFile(stageFd, move) && IsNameFree(finalFd, move.name)));
    if (!atHand || !FinishMoves(stageFd, finalFd, moves))
        UndoMoves(stageFd, finalFd, moves);
}

// Settles the staging folder name of the open final folder when it is one of this user's
// with a journal and no running copy holds it, then removes it. One of this user's left empty
// (a copy killed between removing its journal and its staging folder) is removed too.
void SettleStage(int finalFd, const std::string& name, bool* unsealed)
{
    int stageFd = openat(finalFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (stageFd < 0)
        return;
    struct stat info;
    std::vector<STAGED_MOVE> moves;
    if (fstat(stageFd, &info) == 0 && info.st_uid == geteuid() &&
        flock(stageFd, LOCK_EX | LOCK_NB) == 0) {
        if (ReadMoveJournal(stageFd, &moves, unsealed)) {
            SettleMoves(stageFd, finalFd, moves);
            EmptyFolder(stageFd);
        }
        // Only an empty folder goes: one with files but no journal of ours is not settled.
        RemoveFolderIfSame(finalFd, name, info);
        fsync(finalFd);
    }
    close(stageFd);
}

bool HasSuffix(const std::string& name, const std::string& suffix)
{
    return name.size() > suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

CStagedFiles::CStagedFiles(const std::wstring& folder, const std::wstring& vmxName)
    : folder_(folder), stage_(folder + L"/" + vmxName + Utf8ToWide(FILE_REPLACE_TEMP_SUFFIX))
{
}

CStagedFiles::~CStagedFiles()
{
    Discard();
}

bool CStagedFiles::Create()
{
    const std::string stage = WideToUtf8(stage_);
    if (stageFd_ >= 0 || !ClearLeftover(stage) || mkdir(stage.c_str(), 0700) != 0)
        return false;
    stageFd_ = open(stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    // The name may have been swapped between the mkdir and the open: only a folder of this
    // user is the one just made (another user cannot make one for it).
    if (stageFd_ < 0 || fstat(stageFd_, &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != geteuid() || flock(stageFd_, LOCK_EX | LOCK_NB) != 0) {
        if (stageFd_ >= 0)
            close(stageFd_);
        stageFd_ = -1;
        return false;
    }
    identity_ = info;
    return true;
}

std::wstring CStagedFiles::Staged(const std::wstring& path) const
{
    return stage_ + L"/" + FileNamePart(path);
}

void CStagedFiles::Remove(const std::wstring& path) const
{
    if (stageFd_ >= 0)
        unlinkat(stageFd_, WideToUtf8(FileNamePart(path)).c_str(), 0);
}

bool CStagedFiles::Holds(const std::wstring& path, FILE* file) const
{
    struct stat staged;
    struct stat opened;
    return stageFd_ >= 0 && file != nullptr &&
           fstatat(stageFd_, WideToUtf8(FileNamePart(path)).c_str(), &staged,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(fileno(file), &opened) == 0 && SameIdentity(staged, opened);
}

int CStagedFiles::OpenFinalFolder() const
{
    int finalFd = open(CUtf8Buffer(folder_).Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info;
    // The journal is found again only through the staging folder's own name.
    if (finalFd >= 0 &&
        (fstatat(finalFd, WideToUtf8(FileNamePart(stage_)).c_str(), &info,
                 AT_SYMLINK_NOFOLLOW) != 0 ||
         !SameIdentity(info, identity_))) {
        close(finalFd);
        finalFd = -1;
    }
    return finalFd;
}

bool CStagedFiles::MoveIntoPlace(const std::vector<std::wstring>& names)
{
    if (stageFd_ < 0)
        return false;
    std::vector<STAGED_MOVE> moves(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        struct stat info;
        moves[i].name = WideToUtf8(FileNamePart(names[i]));
        if (!SyncStaged(stageFd_, moves[i].name, &info))
            return false;
        moves[i].device = (u64)info.st_dev;
        moves[i].inode = (u64)info.st_ino;
        moves[i].size = (u64)info.st_size;
        moves[i].modifiedNs =
            (u64)info.st_mtim.tv_sec * 1000000000u + (u64)info.st_mtim.tv_nsec;
    }
    int finalFd = OpenFinalFolder();
    if (finalFd < 0)
        return false;
    // The journal and the staging folder's own name on the disk before the first move.
    bool moved = WriteMoveJournal(stageFd_, moves) && fsync(finalFd) == 0 &&
                 FinishMoves(stageFd_, finalFd, moves);
    if (!moved)
        UndoMoves(stageFd_, finalFd, moves);
    Discard();
    fsync(finalFd);
    close(finalFd);
    return moved;
}

void CStagedFiles::Discard()
{
    if (stageFd_ < 0)
        return;
    if (EmptyFolder(stageFd_))
        RemoveFolderIfSame(AT_FDCWD, WideToUtf8(stage_), identity_);
    close(stageFd_);
    stageFd_ = -1;
}

std::vector<std::wstring> SettleInterruptedCopies(const std::wstring& folder)
{
    std::vector<std::wstring> unsealedJournals;
    int finalFd = open(CUtf8Buffer(folder).Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int listFd = finalFd >= 0 ? dup(finalFd) : -1;
    DIR* listing = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0)
            close(listFd);
        if (finalFd >= 0)
            close(finalFd);
        return unsealedJournals;
    }
    std::vector<std::string> stages;
    while (dirent* item = readdir(listing))
        if (HasSuffix(item->d_name, FILE_REPLACE_TEMP_SUFFIX))
            stages.push_back(item->d_name);
    closedir(listing);
    for (const std::string& stage : stages) {
        bool unsealed = false;
        SettleStage(finalFd, stage, &unsealed);
        if (unsealed)
            unsealedJournals.push_back(folder + L"/" + Utf8ToWide(stage) + L"/" +
                                       Utf8ToWide(MOVE_JOURNAL_NAME));
    }
    close(finalFd);
    return unsealedJournals;
}
