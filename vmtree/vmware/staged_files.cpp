#include "vmtree/vmware/staged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmware/new_machine.h"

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

// Removes the folder at path only while that name still is the folder identity describes.
bool RemoveFolderIfSame(const std::string& path, const struct stat& identity)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           SameIdentity(info, identity) && rmdir(path.c_str()) == 0;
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
    bool cleared = fstat(fd, &info) == 0 && EmptyFolder(fd) && RemoveFolderIfSame(stage, info);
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

// The staged file name takes the name to only when nothing is there: a second name, then the
// staged one removed (a rename where the file system has no hard links, after checking the
// name is free).
bool MoveWithoutReplacing(int stageFd, const std::string& name, const std::string& to)
{
    if (linkat(stageFd, name.c_str(), AT_FDCWD, to.c_str(), 0) == 0)
        return unlinkat(stageFd, name.c_str(), 0) == 0;
    // FAT and exFAT have no hard links at all; other failures are real ones.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    struct stat info;
    return lstat(to.c_str(), &info) != 0 && errno == ENOENT &&
           renameat(stageFd, name.c_str(), AT_FDCWD, to.c_str()) == 0;
}

// Removes path only while it still is the file identity describes.
void RemoveIfSame(const std::string& path, const struct stat& identity)
{
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && SameIdentity(info, identity))
        unlink(path.c_str());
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
        info.st_uid != geteuid()) {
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

bool CStagedFiles::MoveIntoPlace(const std::vector<std::wstring>& names)
{
    if (stageFd_ < 0)
        return false;
    std::vector<struct stat> staged(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        if (!SyncStaged(stageFd_, WideToUtf8(FileNamePart(names[i])), &staged[i]))
            return false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!MoveWithoutReplacing(stageFd_, WideToUtf8(FileNamePart(names[i])),
                                  WideToUtf8(names[i]))) {
            for (size_t done = 0; done < i; ++done)
                RemoveIfSame(WideToUtf8(names[done]), staged[done]);
            return false;
        }
    }
    FileSyncPath(CUtf8Buffer(folder_).Data());
    Discard();
    return true;
}

void CStagedFiles::Discard()
{
    if (stageFd_ < 0)
        return;
    if (EmptyFolder(stageFd_))
        RemoveFolderIfSame(WideToUtf8(stage_), identity_);
    close(stageFd_);
    stageFd_ = -1;
}
