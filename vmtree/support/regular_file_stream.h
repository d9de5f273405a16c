// A file read as a stream, opened only when it is a regular file: a FIFO, device or folder
// planted under its name is refused before anything is read, so that no reader waits on a
// writer or reads without end.
#ifndef VMTREE_SUPPORT_REGULAR_FILE_STREAM_H
#define VMTREE_SUPPORT_REGULAR_FILE_STREAM_H

#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <string>

class CRegularFileStream : public std::istream {
public:
    // Opens path for reading (links followed); the stream fails when it is missing,
    // unreadable or no regular file.
    explicit CRegularFileStream(const std::wstring& path);
    CRegularFileStream(const CRegularFileStream&) = delete;
    CRegularFileStream& operator=(const CRegularFileStream&) = delete;

private:
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
};

#endif
