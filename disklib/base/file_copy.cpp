// Whole-file copies. The cheapest way the file systems allow comes first: a copy that shares
// the source's blocks (XFS with reflink, btrfs), then the kernel's copy of each data region,
// then reads and writes. Only data regions are copied, so a sparse file stays sparse.
#include "disklib/base/file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/base/file_made.h"
#include "disklib/base/memory.h"

namespace {

// Progress and cancel come after every chunk of this size.
const u64 COPY_CHUNK_BYTES = 8u << 20;
// The read/write fall-back's buffer.
const u32 COPY_BUFFER_BYTES = 1u << 20;

struct COPY_JOB {
    int in;
    int out;
    u64 size;
    bool kernelCopy;   // copy_file_range still worth trying
    u8* buffer;        // the fall-back's buffer, allocated on first use
    PROGRESS_CALLBACK callback;
    void* user;
};

// The kernel could not copy between these files at all (another file system, no support):
// the read/write loop takes over. Anything else is a real failure.
bool KernelCopyUnsupported(int error)
{
    return error == EXDEV || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
           error == EBADF;
}

bool ReadWrite(COPY_JOB* job, u64 offset, u64 length)
{
    if (job->buffer == NULL) {
        job->buffer = static_cast<u8*>(MemAlloc(COPY_BUFFER_BYTES));
        if (job->buffer == NULL)
            return false;
    }
    while (length > 0) {
        size_t step = length < COPY_BUFFER_BYTES ? (size_t)length : COPY_BUFFER_BYTES;
        ssize_t got = pread64(job->in, job->buffer, step, (off64_t)offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        for (ssize_t put = 0; put < got;) {
            ssize_t wrote = pwrite64(job->out, job->buffer + put, (size_t)(got - put),
                                     (off64_t)(offset + (u64)put));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            put += wrote;
        }
        offset += (u64)got;
        length -= (u64)got;
    }
    return true;
}

// One chunk [offset, offset + length) of a data region.
bool CopyChunk(COPY_JOB* job, u64 offset, u64 length)
{
    while (job->kernelCopy && length > 0) {
        off64_t from = (off64_t)offset;
        off64_t to = (off64_t)offset;
        ssize_t copied = copy_file_range(job->in, &from, job->out, &to, (size_t)length, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && KernelCopyUnsupported(errno)) {
            job->kernelCopy = false;
            break;
        }
        // Zero bytes: the source ended early (it shrank while it was copied).
        if (copied <= 0)
            return false;
        offset += (u64)copied;
        length -= (u64)copied;
    }
    return length == 0 || ReadWrite(job, offset, length);
}

// The data region that starts at or after offset: *start and *end; false when only a hole
// follows. A file system that cannot tell holes has one region, the whole file.
bool NextDataRegion(const COPY_JOB* job, u64 offset, u64* start, u64* end)
{
    off64_t data = lseek64(job->in, (off64_t)offset, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return false;
        *start = offset;
        *end = job->size;
        return offset < job->size;
    }
    off64_t hole = lseek64(job->in, data, SEEK_HOLE);
    *start = (u64)data;
    *end = hole < 0 || (u64)hole > job->size ? job->size : (u64)hole;
    return *start < *end;
}

// 0 done, 1 cancelled, -1 failed.
int CopyRegions(COPY_JOB* job)
{
    u64 offset = 0;
    u64 start = 0;
    u64 end = 0;
    while (offset < job->size && NextDataRegion(job, offset, &start, &end)) {
        for (offset = start; offset < end;) {
            u64 step = end - offset < COPY_CHUNK_BYTES ? end - offset : COPY_CHUNK_BYTES;
            if (!CopyChunk(job, offset, step))
                return -1;
            offset += step;
            if (!ProgressReport(job->callback, offset, job->size, job->user))
                return 1;
        }
    }
    // A hole at the end is the file's length, not data.
    if (ftruncate64(job->out, (off64_t)job->size) != 0)
        return -1;
    // The last report says the whole file, once.
    if (offset == job->size)
        return 0;
    return ProgressReport(job->callback, job->size, job->size, job->user) ? 0 : 1;
}

// The whole file at once by sharing its blocks; false where the file system cannot.
bool CloneWhole(const COPY_JOB* job)
{
    return ioctl(job->out, FICLONE, job->in) == 0;
}

} // namespace

int FileCopyWithProgress(const char* source, const char* destination,
                         PROGRESS_CALLBACK callback, void* user)
{
    // Creating the destination would truncate the source when both are one file.
    if (FileIsSameFile(source, destination))
        return -1;
    int in = FileOpenRegularFd(source, O_RDONLY);
    if (in < 0)
        return -1;
    struct stat64 info;
    FILE* out = NULL;
    if (fstat64(in, &info) != 0 ||
        !FileCreateTold(destination, info.st_mode & 0777, &out)) {
        close(in);
        return -1;
    }
    COPY_JOB job = {in, fileno(out), (u64)info.st_size, true, NULL, callback, user};
    int result = ProgressReport(callback, 0, job.size, user) ? 0 : 1;
    if (result == 0) {
        if (job.size > 0 && CloneWhole(&job))
            result = ProgressReport(callback, job.size, job.size, user) ? 0 : 1;
        else
            result = CopyRegions(&job);
    }
    MemFree(job.buffer);
    if (!FileClose(out) && result == 0)
        result = -1;
    close(in);
    return result;
}

bool FileCopy(const char* source, const char* destination)
{
    return FileCopyWithProgress(source, destination, NULL, NULL) == 0;
}
