// Fixed-width integer names and the result codes shared by the whole disk library.
#ifndef DISKLIB_BASE_TYPES_H
#define DISKLIB_BASE_TYPES_H

#include <cstddef>
#include <cstdint>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

// Every operation that can fail returns one of these; errors are negative.
// The values are fixed: the tree code compares against them.
enum {
    DISK_OK = 0,
    DISK_CANCELLED = 1,
    DISK_ERR_OPEN = -201,
    DISK_ERR_READ = -202,
    DISK_ERR_WRITE = -203,
    DISK_ERR_SIZE = -204,
    DISK_ERR_NO_MEMORY = -205,
    DISK_ERR_FORMAT = -206,
    DISK_ERR_ARGUMENT = -207,
    DISK_ERR_CREATE = -208,
    // A file the operation would replace has no write permission at all: its owner made it
    // read-only, so it is left alone.
    DISK_ERR_READ_ONLY = -209,
    // A disk of 2 TiB or more: sector numbers of disks and extents are 32 bits.
    DISK_ERR_TOO_LARGE = -210,
    DISK_ERR_STRUCTURE = -212,
    DISK_ERR_NTFS = -213,
    DISK_ERR_UNSUPPORTED = -216,
    DISK_ERR_SPARSE_WRITE = -303
};

// Reports (done, total) of a long operation; answering false cancels it.
// Called first with (0, total) before any work, always on the caller's thread.
typedef bool (*PROGRESS_CALLBACK)(u64 done, u64 total, void* user);

// Calls the callback when there is one; a missing callback always goes on.
inline bool ProgressReport(PROGRESS_CALLBACK callback, u64 done, u64 total, void* user)
{
    return callback == NULL || callback(done, total, user);
}

#endif
