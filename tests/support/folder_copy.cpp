/*
 * Copies a folder tree inside the test process: CopyEntry picks what to do from each path's lstat
 * type, recursing through CopyEntries for folders, while regular files try a clone, then kernel
 * copies of their data regions only, then plain reads and writes. One map per call turns later
 * names of a multiply linked file into links to its first copy. A failure does not stop the walk,
 * only the result.
 */
#include "tests/support/folder_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

typedef std::map<std::pair<dev_t, ino_t>, std::string> COPIED_FILES;

// The bytes of [offset, end) of in, written at the same offsets of out: in the kernel where
// it can, else through one buffer made once (a fresh megabyte per file is slow under the
// sanitizers).
bool CopyRange(int in, int out, off_t offset, off_t end)
{
    while (offset < end) {
        loff_t from = offset;
        loff_t to = offset;
        const ssize_t copied = copy_file_range(in, &from, out, &to, (size_t)(end - offset), 0);
        // A zero or failed copy_file_range leaves offset where the kernel stopped, and the loop
        // below copies the rest itself.
        if (copied <= 0)
            break;
        offset += copied;
    }
    static std::vector<char> buffer(1 << 20);
    while (offset < end) {
        const size_t want = (size_t)std::min<off_t>(end - offset, (off_t)buffer.size());
        const ssize_t got = pread(in, buffer.data(), want, offset);
        // Nothing read before end means the source got shorter than the range.
        if (got <= 0)
            return false;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = pwrite(out, buffer.data() + done, (size_t)(got - done), offset + done);
            if (put <= 0)
                return false;
            done += put;
        }
        offset += got;
    }
    return true;
}

// A clone of in where the file system shares blocks; else its data regions, holes left out.
bool CopyContents(int in, int out, off_t size)
{
    if (ioctl(out, FICLONE, in) == 0)
        return true;
    for (off_t offset = 0; offset < size;) {
        const off_t data = lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            // ENXIO means no data at or after offset: the rest is a hole, left to ftruncate.
            if (errno == ENXIO)
                break;
            // Any other error copies everything from offset to size without looking for holes.
            return CopyRange(in, out, offset, size);
        }
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = size;
        if (!CopyRange(in, out, data, hole))
            return false;
        offset = hole;
    }
    // Sets the final length so a trailing hole still counts: a 10 MiB file with data only in its
    // first megabyte copies one megabyte, and this supplies the other nine.
    return ftruncate(out, size) == 0;
}

bool CopyRegularFile(const std::string& from, const std::string& to, const struct stat& info)
{
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // Made 0600, so only the owner can reach the copy until fchmod gives it the source's mode.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0 && CopyContents(in, out, info.st_size);
    if (out >= 0) {
        // Owner before mode, as a change of owner can clear set-user-ID and set-group-ID bits; the
        // times come after all writing, so nothing updates them afterwards.
        ok = fchown(out, info.st_uid, info.st_gid) == 0 && ok;
        ok = fchmod(out, info.st_mode & 07777) == 0 && ok;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ok = futimens(out, times) == 0 && ok;
        ok = close(out) == 0 && ok;
    }
    close(in);
    return ok;
}

bool CopyLink(const std::string& from, const std::string& to, const struct stat& info)
{
    std::vector<char> target((size_t)info.st_size + 1);
    const ssize_t length = readlink(from.c_str(), target.data(), target.size());
    // A target longer than lstat reported fills the buffer and is a failure rather than a cut
    // name.
    if (length < 0 || (size_t)length >= target.size())
        return false;
    target[(size_t)length] = '\0';
    // symlink does not replace an existing name, so any old one goes first; lchown's result is not
    // counted.
    unlink(to.c_str());
    if (symlink(target.data(), to.c_str()) != 0)
        return false;
    lchown(to.c_str(), info.st_uid, info.st_gid);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    return utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CopyEntries(const std::string& from, const std::string& to, COPIED_FILES* copied);

bool CopyEntry(const std::string& from, const std::string& to, COPIED_FILES* copied)
{
    struct stat info;
    if (lstat(from.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        // Made 0700 so entries can go in even when the source's mode is read-only; EEXIST lets the
        // copy fill a folder that is already there.
        if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        bool ok = CopyEntries(from, to, copied);
        // The folder's own mode and times last: its entries are written first.
        ok = chown(to.c_str(), info.st_uid, info.st_gid) == 0 && ok;
        ok = chmod(to.c_str(), info.st_mode & 07777) == 0 && ok;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        return utimensat(AT_FDCWD, to.c_str(), times, 0) == 0 && ok;
    }
    if (S_ISLNK(info.st_mode))
        return CopyLink(from, to, info);
    if (S_ISREG(info.st_mode)) {
        const auto identity = std::make_pair(info.st_dev, info.st_ino);
        // Only files with more than one link enter the map; the first name met is copied and later
        // ones are linked to it.
        if (info.st_nlink > 1) {
            auto first = copied->find(identity);
            if (first != copied->end()) {
                unlink(to.c_str());
                return link(first->second.c_str(), to.c_str()) == 0;
            }
            (*copied)[identity] = to;
        }
        return CopyRegularFile(from, to, info);
    }
    if (S_ISFIFO(info.st_mode)) {
        unlink(to.c_str());
        if (mkfifo(to.c_str(), info.st_mode & 07777) != 0)
            return false;
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        return lchown(to.c_str(), info.st_uid, info.st_gid) == 0 &&
               utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
    }
    return RunCommand("cp -a " + ShellQuote(from) + " " + ShellQuote(to)) == 0;
}

bool CopyEntries(const std::string& from, const std::string& to, COPIED_FILES* copied)
{
    DIR* dir = opendir(from.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            ok = CopyEntry(from + "/" + name, to + "/" + name, copied) && ok;
    }
    closedir(dir);
    return ok;
}

}  // namespace

bool CopyFolderTree(const std::string& from, const std::string& to)
{
    COPIED_FILES copied;
    return CopyEntry(from, to, &copied);
}
