// The C library's calls that create, write, sync and change folders, defined over its own
// for the one test program that includes this header (once): each goes to the library's
// through the durability trace. Only the names a program built with 64-bit file offsets
// calls are defined.
#ifndef TESTS_SUPPORT_DURABILITY_CALLS_H
#define TESTS_SUPPORT_DURABILITY_CALLS_H

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>

#include <cstdarg>
#include <cstdio>

#include "tests/support/durability_trace.h"

namespace durability_calls {

// RTLD_NEXT looks for the name in objects loaded after this program, which finds the C library's
// definition rather than the one below. Each caller keeps the pointer in a function-local static,
// so the lookup runs once per call name.
template <typename FUNCTION>
FUNCTION* Real(const char* name)
{
    return reinterpret_cast<FUNCTION*>(dlsym(RTLD_NEXT, name));
}

// open's mode argument exists only with O_CREAT or O_TMPFILE; otherwise nothing is read and 0 is
// passed on. It is read as int because a variadic mode_t arrives promoted.
inline mode_t ModeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

// result of a call that wrote to fd (failed: nothing noted).
template <typename RESULT>
RESULT Wrote(int fd, RESULT result, bool failed)
{
    // A failed call changed nothing, so the trace is told only of calls that succeeded.
    if (!failed)
        DurabilityNoteData(fd);
    return result;
}

}  // namespace durability_calls

// The real open runs inside the lambda, so the trace can inspect the path both before the file
// exists and after it is created. The mode is always passed through, as 0 when the caller gave
// none.
extern "C" int open64(const char* path, int flags, ...)
{
    static auto real = durability_calls::Real<int(const char*, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = durability_calls::ModeArgument(flags, arguments);
    va_end(arguments);
    // A plain open resolves a relative path against the working folder, which AT_FDCWD stands for.
    return DurabilityFollowOpen("open", AT_FDCWD, path, flags,
                                [&] { return real(path, flags, mode); });
}

extern "C" int openat64(int folderFd, const char* path, int flags, ...)
{
    static auto real = durability_calls::Real<int(int, const char*, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = durability_calls::ModeArgument(flags, arguments);
    va_end(arguments);
    return DurabilityFollowOpen("openat", folderFd, path, flags,
                                [&] { return real(folderFd, path, flags, mode); });
}

// fopen64 has no descriptor of its own, so the trace maps the returned stream to one.
extern "C" FILE* fopen64(const char* path, const char* mode)
{
    static auto real = durability_calls::Real<FILE*(const char*, const char*)>("fopen64");
    return DurabilityFollowFopen(path, mode, [&] { return real(path, mode); });
}

extern "C" ssize_t write(int fd, const void* data, size_t length)
{
    static auto real = durability_calls::Real<ssize_t(int, const void*, size_t)>("write");
    ssize_t result = real(fd, data, length);
    // A zero-byte or failed write counts as no change.
    return durability_calls::Wrote(fd, result, result <= 0);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t length, off64_t offset)
{
    static auto real =
        durability_calls::Real<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
    ssize_t result = real(fd, data, length, offset);
    return durability_calls::Wrote(fd, result, result <= 0);
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* file)
{
    static auto real =
        durability_calls::Real<size_t(const void*, size_t, size_t, FILE*)>("fwrite");
    size_t result = real(data, size, count, file);
    // The change is noted on the stream's descriptor as soon as fwrite succeeds, even though the
    // bytes may still sit in the stdio buffer.
    return durability_calls::Wrote(fileno(file), result, result == 0);
}

// The noexcept matches how the C library's header declares this call; a redeclaration that differs
// does not compile.
extern "C" int ftruncate64(int fd, off64_t size) noexcept
{
    static auto real = durability_calls::Real<int(int, off64_t)>("ftruncate64");
    int result = real(fd, size);
    return durability_calls::Wrote(fd, result, result != 0);
}

extern "C" int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    static auto real = durability_calls::Real<int(int, int, off64_t, off64_t)>("fallocate64");
    int result = real(fd, mode, offset, length);
    return durability_calls::Wrote(fd, result, result != 0);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                   size_t length, unsigned int flags)
{
    static auto real = durability_calls::Real<ssize_t(int, off64_t*, int, off64_t*, size_t,
                                                      unsigned int)>("copy_file_range");
    ssize_t result = real(in, inOffset, out, outOffset, length, flags);
    // Only the destination descriptor receives data, so only out is noted.
    return durability_calls::Wrote(out, result, result <= 0);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    static auto real = durability_calls::Real<int(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    // One pointer-sized argument is always taken and forwarded, whatever the request.
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    // Every request other than FICLONE is passed as failed, so no other ioctl notes data, whatever
    // its result.
    int result = real(fd, request, argument);
    // A clone gives the file another's blocks: new data, as a write does.
    return durability_calls::Wrote(fd, result, result != 0 || request != FICLONE);
}

// Only a successful sync clears the file's pending state; fdatasync is treated exactly like fsync.
extern "C" int fsync(int fd)
{
    static auto real = durability_calls::Real<int(int)>("fsync");
    int result = real(fd);
    if (result == 0)
        DurabilityNoteSync(fd);
    return result;
}

extern "C" int fdatasync(int fd)
{
    static auto real = durability_calls::Real<int(int)>("fdatasync");
    int result = real(fd);
    if (result == 0)
        DurabilityNoteSync(fd);
    return result;
}

// A successful syncfs clears every pending file and folder, whichever file system fd is on.
extern "C" int syncfs(int fd) noexcept
{
    static auto real = durability_calls::Real<int(int)>("syncfs");
    int result = real(fd);
    if (result == 0)
        DurabilityNoteSyncAll();
    return result;
}

// sync returns nothing, so it always counts as having synced everything.
extern "C" void sync() noexcept
{
    static auto real = durability_calls::Real<void()>("sync");
    real();
    DurabilityNoteSyncAll();
}

// Each rename variant passes its folder descriptors to the trace so relative names become absolute
// paths; renameat2's flags go to the real call only.
extern "C" int rename(const char* from, const char* to) noexcept
{
    static auto real = durability_calls::Real<int(const char*, const char*)>("rename");
    return DurabilityFollowRename("rename", AT_FDCWD, from, AT_FDCWD, to,
                                  [&] { return real(from, to); });
}

extern "C" int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept
{
    static auto real =
        durability_calls::Real<int(int, const char*, int, const char*)>("renameat");
    return DurabilityFollowRename("renameat", fromFd, from, toFd, to,
                                  [&] { return real(fromFd, from, toFd, to); });
}

extern "C" int renameat2(int fromFd, const char* from, int toFd, const char* to,
                         unsigned int flags) noexcept
{
    static auto real =
        durability_calls::Real<int(int, const char*, int, const char*, unsigned int)>(
            "renameat2");
    return DurabilityFollowRename("renameat2", fromFd, from, toFd, to,
                                  [&] { return real(fromFd, from, toFd, to, flags); });
}

extern "C" int link(const char* from, const char* to) noexcept
{
    static auto real = durability_calls::Real<int(const char*, const char*)>("link");
    return DurabilityFollowLink("link", AT_FDCWD, from, AT_FDCWD, to,
                                [&] { return real(from, to); });
}

// linkat's flags are not given to the trace, which sees the call as a plain link.
extern "C" int linkat(int fromFd, const char* from, int toFd, const char* to, int flags) noexcept
{
    static auto real =
        durability_calls::Real<int(int, const char*, int, const char*, int)>("linkat");
    return DurabilityFollowLink("linkat", fromFd, from, toFd, to,
                                [&] { return real(fromFd, from, toFd, to, flags); });
}

// unlink, unlinkat, remove and rmdir are all followed as removals of a name, whether of a file or
// a folder.
extern "C" int unlink(const char* path) noexcept
{
    static auto real = durability_calls::Real<int(const char*)>("unlink");
    return DurabilityFollowRemoval("unlink", AT_FDCWD, path, [&] { return real(path); });
}

extern "C" int unlinkat(int folderFd, const char* path, int flags) noexcept
{
    static auto real = durability_calls::Real<int(int, const char*, int)>("unlinkat");
    return DurabilityFollowRemoval("unlinkat", folderFd, path,
                                   [&] { return real(folderFd, path, flags); });
}

extern "C" int remove(const char* path) noexcept
{
    static auto real = durability_calls::Real<int(const char*)>("remove");
    return DurabilityFollowRemoval("remove", AT_FDCWD, path, [&] { return real(path); });
}

extern "C" int rmdir(const char* path) noexcept
{
    static auto real = durability_calls::Real<int(const char*)>("rmdir");
    return DurabilityFollowRemoval("rmdir", AT_FDCWD, path, [&] { return real(path); });
}

// Creating a folder adds a name to its parent, which is followed like any other name change.
extern "C" int mkdir(const char* path, mode_t mode) noexcept
{
    static auto real = durability_calls::Real<int(const char*, mode_t)>("mkdir");
    return DurabilityFollowMkdir("mkdir", AT_FDCWD, path, [&] { return real(path, mode); });
}

extern "C" int mkdirat(int folderFd, const char* path, mode_t mode) noexcept
{
    static auto real = durability_calls::Real<int(int, const char*, mode_t)>("mkdirat");
    return DurabilityFollowMkdir("mkdirat", folderFd, path,
                                 [&] { return real(folderFd, path, mode); });
}

#endif
