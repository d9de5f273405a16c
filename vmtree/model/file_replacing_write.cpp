#include "vmtree/model/file_replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/file_replace.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_text.h"

namespace {

// Each write hands the file layer at most this many bytes (its lengths are u32).
const size_t WRITE_CHUNK = 1u << 30;

// The file a save replaces: the one a link at path finally names, else path itself. A link
// to nothing is replaced itself: following it would make a file wherever it points (a
// planted link could name any file the user may write). False: path cannot be resolved.
bool ResolveTarget(const std::string& path, std::string* target)
{
    *target = path;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return true;
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return errno == ENOENT;
    *target = resolved;
    free(resolved);
    return true;
}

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
void CopyAccess(int fd, const struct stat& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not the owner and not privileged: the new file keeps the saving user's.
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        // Kept at the creation mode.
    }
}

// Names taken (leftovers of saves cut short, anyone's files) are passed, never reused or
// removed: so many names are tried that no count of leftovers makes a write fail.
const int kTemporaryNames = 10000;

// Created exclusively, so that no link or file that someone else put under the temporary
// name is followed, reused or removed: a name that is taken is left as it is and the next one
// tried. *temporary is the name made.
FILE* CreateTemporary(std::string* temporary, const std::string& target, int* error)
{
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    int fd = -1;
    for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
        *temporary = TemporaryNameFor(target, n);
        fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    if (exists)
        CopyAccess(fd, old);
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        *error = errno;
        close(fd);
        FileRemove(temporary->c_str());
        return nullptr;
    }
    // Known as the change's own before the first byte of the tree goes in.
    if (!FileTellMade(temporary->c_str())) {
        *error = EIO;
        FileClose(file);
        FileRemove(temporary->c_str());
        return nullptr;
    }
    return file;
}

bool NoTemporaryPossible(int error)
{
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// What stat tells of the file at target now, for the check; null when nothing is there.
const struct stat64* StatOf(const std::string& target, struct stat64* info)
{
    return stat64(target.c_str(), info) == 0 ? info : nullptr;
}

bool CommitTemporary(FILE* file, const std::string& temporary, const std::string& target,
                     const std::string& content, const REPLACE_CHECK& check,
                     struct stat64* written)
{
    // The rename keeps the new file's inode and modification time.
    bool complete = WriteAll(file, content) && fstat64(fileno(file), written) == 0;
    bool closed = FileClose(file);
    struct stat64 old;
    // The content must be on the disk before the name points at it, or a power loss right
    // after the rename could leave an empty file where the old one was.
    if (complete && closed && FileSyncPath(temporary.c_str()) &&
        (!check || check(target, StatOf(target, &old))) &&
        FileRename(temporary.c_str(), target.c_str())) {
        FileSyncFolderOf(target.c_str());
        return true;
    }
    FileRemove(temporary.c_str());
    return false;
}

// Opens the file to be written in place. The folder may be another user's, who can put
// anything under the name at any moment: no link is followed, only a regular file is
// written, and a file is made only where nothing stands under the name. *opened is the
// file opened; null when it was made.
int OpenInPlace(const std::string& target, const REPLACE_CHECK& check, struct stat64* info,
                const struct stat64** opened)
{
    struct stat64 name;
    if (lstat64(target.c_str(), &name) != 0) {
        if (errno != ENOENT || (check && !check(target, nullptr)))
            return -1;
        *opened = nullptr;
        return open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    const int fd = FileOpenRegularFd(target.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    // The check looks at the file opened, not at whatever the name shows by now.
    if (fstat64(fd, info) != 0 || (check && !check(target, info))) {
        close(fd);
        return -1;
    }
    *opened = info;
    return fd;
}

// The one write that goes into the existing file: no temporary can be made beside it.
bool WriteInPlace(const std::string& target, const std::string& content,
                  const REPLACE_CHECK& check, struct stat64* written)
{
    struct stat64 info;
    const struct stat64* opened = nullptr;
    const int fd = OpenInPlace(target, check, &info, &opened);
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
    bool done = WriteAll(file, content) && (fsync(fd) == 0 || errno == EINVAL) &&
                fstat64(fd, written) == 0;
    return FileClose(file) && done;
}

} // namespace

bool WriteFileReplacing(const std::wstring& path, const std::string& content,
                        const REPLACE_CHECK& check, struct stat64* written)
{
    struct stat64 unused;
    if (written == nullptr)
        written = &unused;
    // Through a link another account could have planted, the write would reach a file of the
    // user's that is no file of this program's.
    if (!PlantedLinkOnPath(WideToUtf8(path)).empty())
        return false;
    std::string target;
    if (!ResolveTarget(WideToUtf8(path), &target))
        return false;
    // A file its owner made read-only stays protected: the rename would not ask.
    if (FileExists(target.c_str()) && access(target.c_str(), W_OK) != 0)
        return false;
    std::string temporary;
    int error = 0;
    FILE* file = CreateTemporary(&temporary, target, &error);
    if (file != nullptr)
        return CommitTemporary(file, temporary, target, content, check, written);
    if (!NoTemporaryPossible(error))
        return false;
    return WriteInPlace(target, content, check, written);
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
