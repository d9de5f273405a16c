#include "vmtree/durable/staged_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/folder_clearing.h"
#include "vmtree/durable/staged_moves.h"
#include "vmtree/support/resolved_path.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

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

// True when other accounts may add, remove or rename names in the open folder.
bool OthersMayChange(int folderFd)
{
    struct stat info;
    return fstat(folderFd, &info) != 0 || info.st_uid != geteuid() ||
           (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

CStagedFiles::CStagedFiles(const std::wstring& folder, const std::wstring& vmxName)
    : folder_(folder), stage_(folder + L"/" + vmxName + Utf8ToWide(FILE_REPLACE_TEMP_SUFFIX))
{
}

CStagedFiles::~CStagedFiles()
{
    Discard();
    if (folderFd_ >= 0)
        close(folderFd_);
}

STAGE_RESULT CStagedFiles::Create(std::string* problem)
{
    if (stageFd_ >= 0 || folderFd_ >= 0)
        return STAGE_FAILED;
    const std::string stage = WideToUtf8(stage_);
    const std::string name = WideToUtf8(FileNamePart(stage_));
    std::string link;
    folderFd_ = OpenFolderByTrustedWay(AbsolutePath(WideToUtf8(folder_)), true, &link);
    if (folderFd_ < 0) {
        if (link.empty())
            return STAGE_FAILED;
        *problem = link;
        return STAGE_PLANTED_LINK;
    }
    struct stat info;
    if (fstatat(folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return STAGE_NAME_TAKEN;
    if (errno != ENOENT)
        return STAGE_FAILED;
    if (!record_.Begin(AbsolutePath(stage), problem))
        return STAGE_NOT_RECORDED;
    if (mkdirat(folderFd_, name.c_str(), 0700) != 0) {
        const bool taken = errno == EEXIST;
        record_.End();
        return taken ? STAGE_NAME_TAKEN : STAGE_FAILED;
    }
    if (OpenMade()) {
        if (HoldStageView() || !OthersMayChange(folderFd_))
            return STAGE_MADE;
        Discard();
        return STAGE_NOT_HELD;
    }
    // What the name holds now is for the settling to tell apart, by the record.
    Discard();
    return STAGE_FAILED;
}

bool CStagedFiles::HoldStageView()
{
    const std::string view = "/proc/self/fd/" + std::to_string(stageFd_);
    struct stat info;
    const bool held = stat(view.c_str(), &info) == 0 && SameDeviceAndInode(info, identity_);
    heldStage_ = held ? Utf8ToWide(view) : stage_;
    return held;
}

bool CStagedFiles::OpenMade()
{
    stageFd_ = openat(folderFd_, WideToUtf8(FileNamePart(stage_)).c_str(),
                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    MOVE_JOURNAL journal = record_.Journal();
    journal.made = true;
    journal.folderDevice = (u64)info.st_dev;
    journal.folderInode = (u64)info.st_ino;
    return record_.Write(journal);
}

std::wstring CStagedFiles::Staged(const std::wstring& path) const
{
    return (heldStage_.empty() ? stage_ : heldStage_) + L"/" + FileNamePart(path);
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
           fstat(fileno(file), &opened) == 0 && SameDeviceAndInode(staged, opened);
}

int CStagedFiles::OpenFinalFolder() const
{
    int finalFd = fcntl(folderFd_, F_DUPFD_CLOEXEC, 0);
    struct stat info;
    // The moves are made only while the staging folder still has its own name.
    if (finalFd >= 0 &&
        (fstatat(finalFd, WideToUtf8(FileNamePart(stage_)).c_str(), &info,
                 AT_SYMLINK_NOFOLLOW) != 0 ||
         !SameDeviceAndInode(info, identity_))) {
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
    MOVE_JOURNAL journal = record_.Journal();
    journal.moves = moves;
    // The moves recorded and the staging folder's own name on the disk before the first move.
    bool moved = record_.Write(journal) && fsync(finalFd) == 0 &&
                 FinishMoves(stageFd_, finalFd, moves);
    if (!moved)
        UndoMoves(stageFd_, finalFd, moves);
    close(finalFd);
    Discard();
    return moved;
}

void CStagedFiles::Discard()
{
    if (stageFd_ < 0)
        return;
    const std::string name = WideToUtf8(FileNamePart(stage_));
    if (EmptyFolder(stageFd_))
        RemoveFolderIfSame(folderFd_, name, identity_);
    close(stageFd_);
    stageFd_ = -1;
    heldStage_.clear();
    fsync(folderFd_);
    // A staging folder of the copy still under its name is left to the settling.
    struct stat info;
    if (fstatat(folderFd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameDeviceAndInode(info, identity_))
        record_.End();
}
