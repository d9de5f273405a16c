#include "vmtree/model/file_replacing_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/support/wide_text.h"

namespace {

// Each write hands the file layer at most this many bytes (its lengths are u32).
const size_t WRITE_CHUNK = 1u << 30;

struct SAVE_TARGET {
    std::string path;
    // False for a link to nothing: a temporary renamed over it would replace the link.
    bool replaceable;
};

SAVE_TARGET ResolveTarget(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return SAVE_TARGET{path, true};
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return SAVE_TARGET{path, false};
    SAVE_TARGET target{resolved, true};
    free(resolved);
    return target;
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

// Tries for a temporary name beside the file; a few are enough to pass leftovers.
const int kTemporaryNames = 16;

// Created exclusively, so that no link or file that someone else put under the temporary
// name is followed, reused or removed: a name that is taken (a leftover of a save cut short,
// or anyone's file) is left as it is and the next one tried. *temporary is the name made.
FILE* CreateTemporary(std::string* temporary, const std::string& target, int* error)
{
    struct stat old;
    bool exists = stat(target.c_str(), &old) == 0;
    const std::string first = *temporary;
    int fd = -1;
    for (int n = 0; n < kTemporaryNames && fd < 0; ++n) {
        *temporary = n == 0 ? first : first + "." + std::to_string(n);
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
    }
    return file;
}

bool NoTemporaryPossible(int error)
{
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

bool CommitTemporary(FILE* file, const std::string& temporary, const std::string& target,
                     const std::string& content, const REPLACE_CHECK& check)
{
    bool written = WriteAll(file, content);
    bool closed = FileClose(file);
    // The content must be on the disk before the name points at it, or a power loss right
    // after the rename could leave an empty file where the old one was.
    if (written && closed && FileSyncPath(temporary.c_str()) &&
        (!check || check(target, temporary)) &&
        FileRename(temporary.c_str(), target.c_str())) {
        FileSyncFolderOf(target.c_str());
        return true;
    }
    FileRemove(temporary.c_str());
    return false;
}

// The one write that goes into the existing file (or through a link to nothing, to its
// target): no temporary can be made beside it.
bool WriteInPlace(const std::string& target, const std::string& content,
                  const REPLACE_CHECK& check)
{
    if (check && !check(target, std::string()))
        return false;
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    bool written = WriteAll(file, content);
    bool closed = FileClose(file);
    return written && closed && FileSyncPath(target.c_str());
}

} // namespace

bool WriteFileReplacing(const std::wstring& path, const std::string& content,
                        const REPLACE_CHECK& check)
{
    SAVE_TARGET target = ResolveTarget(WideToUtf8(path));
    // A file its owner made read-only stays protected: the rename would not ask.
    if (FileExists(target.path.c_str()) && access(target.path.c_str(), W_OK) != 0)
        return false;
    if (target.replaceable) {
        std::string temporary = target.path + FILE_REPLACE_TEMP_SUFFIX;
        int error = 0;
        FILE* file = CreateTemporary(&temporary, target.path, &error);
        if (file != nullptr)
            return CommitTemporary(file, temporary, target.path, content, check);
        if (!NoTemporaryPossible(error))
            return false;
    }
    return WriteInPlace(target.path, content, check);
}
