#include "vmtree/durable/staged_moves.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vmtree/durable/file_identity.h"

namespace {

bool IsOwnRegularFile(int folderFd, const std::string& name)
{
    struct stat info;
    return fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// True when name in both open folders is one file now (two names of it; inode numbers of one
// mount compare).
bool IsOneFile(int firstFd, int secondFd, const std::string& name)
{
    struct stat first;
    struct stat second;
    return fstatat(firstFd, name.c_str(), &first, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(secondFd, name.c_str(), &second, AT_SYMLINK_NOFOLLOW) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The staged file takes its final name only when nothing is there: a second name (a rename
// where the file system has no hard links, after checking the name is free).
bool GiveFinalName(int stageFd, int finalFd, const std::string& name)
{
    if (linkat(stageFd, name.c_str(), finalFd, name.c_str(), 0) == 0)
        return true;
    // FAT and exFAT have no hard links at all; other failures are real ones.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return IsNameFree(finalFd, name) &&
           renameat(stageFd, name.c_str(), finalFd, name.c_str()) == 0;
}

}  // namespace

bool IsStagedFile(int folderFd, const STAGED_MOVE& move)
{
    return IsOwnRegularFile(folderFd, move.name) &&
           IdentityAt(folderFd, move.name) == move;
}

bool IsMovedFile(int stageFd, int finalFd, const STAGED_MOVE& move)
{
    return IsStagedFile(finalFd, move) &&
           (!IsStagedFile(stageFd, move) || IsOneFile(stageFd, finalFd, move.name));
}

bool IsNameFree(int folderFd, const std::string& name)
{
    struct stat info;
    return fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool FinishMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves)
{
    for (const STAGED_MOVE& move : moves)
        if (!IsMovedFile(stageFd, finalFd, move) &&
            (!IsStagedFile(stageFd, move) || !GiveFinalName(stageFd, finalFd, move.name)))
            return false;
    // Every final name on the disk before a staged name goes: the file keeps one either way.
    if (fsync(finalFd) != 0)
        return false;
    for (const STAGED_MOVE& move : moves)
        if (IsStagedFile(stageFd, move))
            unlinkat(stageFd, move.name.c_str(), 0);
    fsync(stageFd);
    return true;
}

void UndoMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves)
{
    for (auto move = moves.rbegin(); move != moves.rend(); ++move)
        if (IsMovedFile(stageFd, finalFd, *move))
            unlinkat(finalFd, move->name.c_str(), 0);
    fsync(finalFd);
}
