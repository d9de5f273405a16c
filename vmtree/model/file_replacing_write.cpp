#include "vmtree/model/file_replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/file_replace.h"
#include "vmtree/support/held_fd.h"
#include "vmtree/support/resolved_path.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_text.h"

namespace {

// Each write hands the file layer at most this many bytes (its lengths are u32).
const size_t WRITE_CHUNK = 1u << 30;

// The folder a save writes in, held open as the trusted walk reached it (a link at the file's
// own name followed, one to nothing not), and the file's name in it. Every name the save
// makes, renames or removes is taken in this folder, whatever the path shows meanwhile.
struct SAVE_PLACE {
    SAVE_PLACE() : folder(-1) {}
    CHeldFd folder;
    std::string way;   // the folder's path as walked, for the records and the check
    std::string name;

    std::string PathOf(const std::string& file) const
    {
        return way == "/" ? "/" + file : way + "/" + file;
    }
};

bool WriteAll(FILE* file, const std::string& content)
{
    for (size_t offset = 0; offset < content.size(); offset += WRITE_CHUNK) {
        u32 length = (u32)std::min(WRITE_CHUNK, content.size() - offset);
        if (!FileWriteAt(file, offset, length, content.data() + offset))
            return false;
    }
    return true;
}

// The old file's permissions and, where the system allows it, its owner pass to the new
// content; a failure here costs only those and does not stop the save.
void CopyAccess(int fd, const struct stat64& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not the owner and not privileged: the new file keeps the saving user's.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        // Kept at the creation mode.
    }
}

bool SameFile(const struct stat64& a, const struct stat64& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name in the held folder still stands for the file made (made: what fstat told of it).
bool NameHolds(const SAVE_PLACE& place, const std::string& name, const struct stat64& made)
{
    struct stat64 named;
    return fstatat64(place.folder.Get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(named, made);
}

// Removes the file the save made, only while its name still stands for it.
void RemoveMade(const SAVE_PLACE& place, const std::string& name, const struct stat64& made)
{
    if (NameHolds(place, name, made))
        unlinkat(place.folder.Get(), name.c_str(), 0);
}

// Names taken (leftovers of saves cut short, anyone's files) are passed, never reused or
// removed: so many names are tried that no count of leftovers makes a write fail.
const int kTemporaryNames = 10000;

// Tells the change under way of the temporary just made, by its path: the record gets the
// identity the path shows, which must be the file made.
bool TellMade(const SAVE_PLACE& place, const std::string& temporary, const struct stat64& made)
{
    const std::string path = place.PathOf(temporary);
    struct stat64 named;
    return FileTellMade(path.c_str()) && lstat64(path.c_str(), &named) == 0 &&
           SameFile(named, made);
}

// Created exclusively in the held folder, so that no link or file that someone else put under
// the temporary name is followed, reused or removed: a name that is taken is left as it is and
// the next one tried. *temporary is the name made, *made what fstat tells of it.
FILE* CreateTemporary(const SAVE_PLACE& place, const struct stat64* old, std::string* temporary,
                      struct stat64* made, int* error)
{
    int fd = -1;
    for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
        *temporary = TemporaryNameFor(place.name, n);
        fd = openat(place.folder.Get(), temporary->c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0 || fstat64(fd, made) != 0) {
        *error = errno;
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    if (old != nullptr)
        CopyAccess(fd, *old);
    FILE* file = fdopen(fd, "wb");
    // Known as the change's own before the first byte of the tree goes in.
    if (file == nullptr || !TellMade(place, *temporary, *made)) {
        *error = file == nullptr ? errno : EIO;
        if (file != nullptr)
            FileClose(file);
        else
            close(fd);
        RemoveMade(place, *temporary, *made);
        return nullptr;
    }
    return file;
}

bool NoTemporaryPossible(int error)
{
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// What stat tells of the file under the name now, for the check; null when nothing is there.
const struct stat64* StatOf(const SAVE_PLACE& place, struct stat64* info)
{
    return fstatat64(place.folder.Get(), place.name.c_str(), info, 0) == 0 ? info : nullptr;
}

// Written through the descriptor the file was made with, and on the disk.
bool WriteThrough(FILE* file, const std::string& content, struct stat64* written)
{
    const bool complete = WriteAll(file, content) && fflush(file) == 0 &&
                          (fsync(fileno(file)) == 0 || errno == EINVAL) &&
                          fstat64(fileno(file), written) == 0;
    return FileClose(file) && complete;
}

bool CommitTemporary(const SAVE_PLACE& place, FILE* file, const std::string& temporary,
                     const struct stat64& made, const std::string& content,
                     const REPLACE_CHECK& check, struct stat64* written)
{
    // The content must be on the disk before the name points at it, or a power loss right
    // after the rename could leave an empty file where the old one was. The rename keeps the
    // new file's inode and modification time.
    struct stat64 old;
    if (WriteThrough(file, content, written) &&
        (!check || check(place.PathOf(place.name), StatOf(place, &old))) &&
        NameHolds(place, temporary, made) &&
        renameat(place.folder.Get(), temporary.c_str(), place.folder.Get(),
                 place.name.c_str()) == 0) {
        fsync(place.folder.Get());
        return true;
    }
    RemoveMade(place, temporary, made);
    return false;
}

// Opens the file to be written in place. The folder may be another user's, who can put
// anything under the name at any moment: no link is followed, only a regular file is
// written, and a file is made only where nothing stands under the name. *opened is the
// file opened; null when it was made.
int OpenInPlace(const SAVE_PLACE& place, const REPLACE_CHECK& check, struct stat64* info,
                const struct stat64** opened)
{
    const int folder = place.folder.Get();
    const std::string target = place.PathOf(place.name);
    struct stat64 name;
    if (fstatat64(folder, place.name.c_str(), &name, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT || (check && !check(target, nullptr)))
            return -1;
        *opened = nullptr;
        return openat(folder, place.name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    // A FIFO planted under the name must not hold the open until a reader comes.
    CHeldFd fd(openat(folder, place.name.c_str(),
                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The check looks at the file opened, not at whatever the name shows by now.
    if (fd.Get() < 0 || fstat64(fd.Get(), info) != 0 || !S_ISREG(info->st_mode) ||
        (check && !check(target, info)))
        return -1;
    const int status = fcntl(fd.Get(), F_GETFL);
    if (status < 0 || fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return -1;
    *opened = info;
    return fd.Release();
}

// The one write that goes into the existing file: no temporary can be made beside it.
bool WriteInPlace(const SAVE_PLACE& place, const std::string& content,
                  const REPLACE_CHECK& check, struct stat64* written)
{
    struct stat64 info;
    const struct stat64* opened = nullptr;
    const int fd = OpenInPlace(place, check, &info, &opened);
    if (fd < 0)
        return false;
    // Cut only now, through the descriptor: the open itself could not tell what it cut.
    if (opened != nullptr && ftruncate64(fd, 0) != 0) {
        close(fd);
        return false;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    return WriteThrough(file, content, written);
}

// The save's folder, walked to by the trusted way: false when the walk failed or stopped at a
// link another account could have put there (the write would reach a file of the user's that
// is no file of this program's).
bool OpenSavePlace(const std::wstring& path, SAVE_PLACE* place)
{
    std::string plantedLink;
    place->folder.Reset(OpenFolderOfFileByTrustedWay(AbsolutePath(WideToUtf8(path)), &place->way,
                                                     &place->name, &plantedLink));
    return place->folder.Get() >= 0;
}

// What stands under the name, whose access the new file takes; null when nothing does, or a
// link to nothing that the rename replaces. Anything but a file is for the check to refuse,
// or for the rename to fail on.
bool OldFileOf(const SAVE_PLACE& place, struct stat64* info, const struct stat64** old)
{
    *old = nullptr;
    if (fstatat64(place.folder.Get(), place.name.c_str(), info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISLNK(info->st_mode))
        *old = info;
    return true;
}

} // namespace

bool WriteFileReplacing(const std::wstring& path, const std::string& content,
                        const REPLACE_CHECK& check, struct stat64* written)
{
    struct stat64 unused;
    if (written == nullptr)
        written = &unused;
    SAVE_PLACE place;
    struct stat64 info;
    const struct stat64* old = nullptr;
    if (!OpenSavePlace(path, &place) || !OldFileOf(place, &info, &old))
        return false;
    // A file its owner made read-only stays protected: the rename would not ask.
    if (old != nullptr &&
        faccessat(place.folder.Get(), place.name.c_str(), W_OK, 0) != 0)
        return false;
    std::string temporary;
    struct stat64 made;
    int error = 0;
    FILE* file = CreateTemporary(place, old, &temporary, &made, &error);
    if (file != nullptr)
        return CommitTemporary(place, file, temporary, made, content, check, written);
    if (!NoTemporaryPossible(error))
        return false;
    return WriteInPlace(place, content, check, written);
}

std::string TemporaryNameFor(const std::string& target, int n)
{
    const std::string first = target + FILE_REPLACE_TEMP_SUFFIX;
    return n == 0 ? first : first + "." + std::to_string(n);
}

std::vector<std::string> FreeTemporaryNames(const std::string& target, size_t count)
{
    std::vector<std::string> names;
    for (int n = 0; n < kTemporaryNames && names.size() < count; ++n) {
        const std::string name = TemporaryNameFor(target, n);
        struct stat64 info;
        if (lstat64(name.c_str(), &info) != 0 && errno == ENOENT)
            names.push_back(name);
    }
    return names;
}
