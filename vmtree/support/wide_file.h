// Files by wide path over the disk library's file layer, and CFile, the holder of one open
// file that closes it when it goes out of scope. Nothing here reports to the user.
#ifndef VMTREE_SUPPORT_WIDE_FILE_H
#define VMTREE_SUPPORT_WIDE_FILE_H

#include <cstdio>
#include <string>

#include "disklib/base/types.h"

class CFile {
public:
    CFile() : handle_(NULL) {}
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Closes an open file (nothing when closed). False when the final flush or the close
    // failed, so a caller that wrote can tell a full disk.
    bool Close();
    bool IsOpen() const { return handle_ != NULL; }
    FILE* Handle() const { return handle_; }

    // Each is false on a closed holder, and true only when every byte moved.
    bool ReadAt(u64 offset, u32 length, void* buffer);
    bool WriteAt(u64 offset, u32 length, const void* data);
    bool GetSize(u64& size);

private:
    friend bool OpenFile(CFile& file, const std::wstring& path, bool readOnly);
    friend bool CreateFile(CFile& file, const std::wstring& path);
    FILE* handle_;
};

// Opens an existing file ("rb" when readOnly, else "r+b"). An open holder is closed first,
// so that its pending writes land before the file is opened again; on failure the holder is
// closed.
bool OpenFile(CFile& file, const std::wstring& path, bool readOnly);
// Creates or truncates ("w+b"); an open holder is closed first.
bool CreateFile(CFile& file, const std::wstring& path);

bool RenameFile(const std::wstring& from, const std::wstring& to);
// The whole file, no progress. Refused (false, source untouched) when both paths name one
// file: same path, a link to it, or the same device and inode.
bool CopyFile(const std::wstring& source, const std::wstring& destination);
// The flag changes nothing.
bool RemoveFile(const std::wstring& path, bool removeVariant = false);
bool PathExists(const std::wstring& path);
// True when path names an existing file that is no regular file (a folder, FIFO, device or
// socket; links followed).
bool IsNotRegularFile(const std::wstring& path);

#endif
