#include "disklib/base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disklib/base/iterators.h"
#include "disklib/base/memory.h"

namespace {

const u32 COPY_BUFFER_SIZE = 65536;

// fseeko64 takes a signed offset: positions at or above 2^63 cannot be addressed.
bool SeekTo(FILE* file, u64 offset)
{
    if (offset > (u64)INT64_MAX)
        return false;
    return fseeko64(file, (off64_t)offset, SEEK_SET) == 0;
}

} // namespace

bool FileOpen(const char* path, bool readOnly, FILE** out)
{
    FILE* file = fopen64(path, readOnly ? "rb" : "r+b");
    if (file == NULL)
        return false;
    *out = file;
    return true;
}

bool FileCreate(const char* path, FILE** out)
{
    FILE* file = fopen64(path, "w+b");
    if (file == NULL)
        return false;
    *out = file;
    return true;
}

bool FileClose(FILE* file)
{
    if (file == NULL)
        return true;
    bool flushed = fflush(file) == 0;
    bool closed = fclose(file) == 0;
    return flushed && closed;
}

bool FileGetSize(FILE* file, u64* size)
{
    if (fseeko64(file, 0, SEEK_END) != 0)
        return false;
    off64_t position = ftello64(file);
    if (position < 0)
        return false;
    *size = (u64)position;
    return true;
}

bool FileReadAt(FILE* file, u64 offset, u32 length, void* buffer)
{
    if (!SeekTo(file, offset))
        return false;
    return fread(buffer, 1, length, file) == length;
}

bool FileWriteAt(FILE* file, u64 offset, u32 length, const void* data)
{
    if (!SeekTo(file, offset))
        return false;
    // Flushed at once: a failure that stdio would meet only later (a full volume) belongs
    // to this write, not to a later read or to a close whose result nobody looks at.
    return fwrite(data, 1, length, file) == length && fflush(file) == 0;
}

bool FileSetSize(FILE* file, u64 size)
{
    if (size > (u64)INT64_MAX)
        return false;
    // Buffered bytes go out first, so that none lands beyond the new end afterwards.
    fflush(file);
    return ftruncate64(fileno(file), (off64_t)size) == 0;
}

bool FileSyncPath(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // File systems that cannot sync at all say so with EINVAL; nothing more can be done there.
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    bool closed = close(fd) == 0;
    return synced && closed;
}

bool FileSyncFolderOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (slash == NULL)
        return FileSyncPath(".");
    char folder[4096];
    size_t length = slash == path ? 1 : (size_t)(slash - path);
    if (length >= sizeof(folder))
        return false;
    std::memcpy(folder, path, length);
    folder[length] = 0;
    return FileSyncPath(folder);
}

bool FileExists(const char* path)
{
    struct stat64 info;
    return stat64(path, &info) == 0;
}

bool FileRemove(const char* path)
{
    return remove(path) == 0;
}

bool FileRename(const char* from, const char* to)
{
    return rename(from, to) == 0;
}

bool FileIsSameFile(const char* first, const char* second)
{
    struct stat64 a, b;
    if (stat64(first, &a) != 0 || stat64(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool FileGetIdentity(FILE* file, u64* device, u64* inode)
{
    struct stat64 info;
    if (fstat64(fileno(file), &info) != 0)
        return false;
    *device = (u64)info.st_dev;
    *inode = (u64)info.st_ino;
    return true;
}

bool FileIsRegular(const char* path)
{
    struct stat64 info;
    return stat64(path, &info) == 0 && S_ISREG(info.st_mode);
}

int FileCopyWithProgress(const char* source, const char* destination,
                         PROGRESS_CALLBACK callback, void* user)
{
    // Creating the destination would truncate the source when both are one file.
    if (FileIsSameFile(source, destination))
        return -1;
    FILE* in = NULL;
    if (!FileOpen(source, true, &in))
        return -1;
    FILE* out = NULL;
    if (!FileCreate(destination, &out)) {
        FileClose(in);
        return -1;
    }
    int result = 0;
    u64 size = 0;
    u8* buffer = static_cast<u8*>(MemAlloc(COPY_BUFFER_SIZE));
    if (buffer == NULL || !FileGetSize(in, &size)) {
        result = -1;
    } else if (!ProgressReport(callback, 0, size, user)) {
        result = 1;
    } else {
        u64 offset = 0;
        UNIT_ITERATOR it;
        for (UnitIteratorInit(&it, COPY_BUFFER_SIZE, 0, size); UnitIteratorHasMore(&it);
             UnitIteratorNext(&it)) {
            if (!FileReadAt(in, offset, it.stepLength, buffer) ||
                !FileWriteAt(out, offset, it.stepLength, buffer)) {
                result = -1;
                break;
            }
            offset += it.stepLength;
            if (!ProgressReport(callback, offset, size, user)) {
                result = 1;
                break;
            }
        }
    }
    MemFree(buffer);
    // A write that only fails when the stream is flushed (a full disk) is a failure too.
    if (!FileClose(out) && result == 0)
        result = -1;
    FileClose(in);
    return result;
}

bool FileCopy(const char* source, const char* destination)
{
    return FileCopyWithProgress(source, destination, NULL, NULL) == 0;
}
