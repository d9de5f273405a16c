#include "vmtree/support/regular_file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include "disklib/base/file.h"
#include "vmtree/support/utf8_buffer.h"

CRegularFileStream::CRegularFileStream(const std::wstring& path) : std::istream(nullptr)
{
    // Without a buffer the stream stays failed (badbit), as an ifstream that did not open.
    int fd = FileOpenRegularFd(CUtf8Buffer(path).Data(), O_RDONLY);
    if (fd < 0)
        return;
    buffer_.reset(new __gnu_cxx::stdio_filebuf<char>(fd, std::ios::in | std::ios::binary));
    if (!buffer_->is_open()) {
        buffer_.reset();
        close(fd);
        return;
    }
    // The buffer owns the descriptor from here and closes it with itself.
    rdbuf(buffer_.get());
}
