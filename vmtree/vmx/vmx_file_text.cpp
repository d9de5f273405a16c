#include "vmtree/vmx/vmx_file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "disklib/base/file.h"
#include "vmtree/support/capped_read.h"
#include "vmtree/support/utf8_buffer.h"

namespace {

bool HasLineLongerThan(const std::string& text, size_t limit)
{
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        const void* lineFeed = std::memchr(at, '\n', size_t(end - at));
        const char* lineEnd = lineFeed != nullptr ? static_cast<const char*>(lineFeed) : end;
        // A carriage return before the line feed is no part of the line.
        size_t length = size_t(lineEnd - at);
        if (length > 0 && lineEnd < end && lineEnd[-1] == '\r')
            --length;
        if (length > limit)
            return true;
        at = lineEnd + 1;
    }
    return false;
}

// The file's bytes, at most VMX_MAX_FILE_BYTES of them.
VMX_FILE_READ ReadBoundedBytes(int fd, std::string& bytes, struct stat& info)
{
    if (fstat(fd, &info) != 0)
        return VMX_FILE_UNREADABLE;
    if (u64(info.st_size) > VMX_MAX_FILE_BYTES)
        return VMX_FILE_TOO_LARGE;
    // The file may grow after the look at its size: the read keeps the bound itself.
    if (ReadCapped(fd, VMX_MAX_FILE_BYTES, &bytes))
        return VMX_FILE_READ_OK;
    return bytes.size() > VMX_MAX_FILE_BYTES ? VMX_FILE_TOO_LARGE : VMX_FILE_UNREADABLE;
}

}  // namespace

VMX_FILE_READ ReadVmxFileText(const std::wstring& path, std::string& text,
                              unsigned* permissions)
{
    const int fd = FileOpenRegularFd(CUtf8Buffer(path).Data(), O_RDONLY);
    if (fd < 0)
        return VMX_FILE_UNREADABLE;
    std::string bytes;
    struct stat info;
    VMX_FILE_READ result = ReadBoundedBytes(fd, bytes, info);
    close(fd);
    if (result == VMX_FILE_READ_OK && HasLineLongerThan(bytes, VMX_MAX_LINE_BYTES))
        result = VMX_FILE_TOO_LARGE;
    if (result != VMX_FILE_READ_OK)
        return result;
    text.swap(bytes);
    if (permissions != nullptr)
        *permissions = info.st_mode & 0777;
    return result;
}
