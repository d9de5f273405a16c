/*
 * Passes wide paths to the disk library's file layer: each call converts its paths to UTF-8 blocks
 * with CUtf8Buffer and hands over their bytes. OpenFile and CreateFile fill CFile's FILE* through
 * friendship, and every CFile method checks for a null handle before it calls the library.
 */
#include "vmtree/support/wide_file.h"

#include "disklib/base/file.h"
#include "vmtree/support/utf8_buffer.h"

bool CFile::Close()
{
    if (handle_ == NULL)
        return true;
    FILE* file = handle_;
    // The handle is cleared before the close, so a second Close returns true instead of closing
    // the same FILE again. The destructor's call after a failed Close is one such case.
    handle_ = NULL;
    return FileClose(file);
}

bool CFile::ReadAt(u64 offset, u32 length, void* buffer)
{
    return handle_ != NULL && FileReadAt(handle_, offset, length, buffer);
}

bool CFile::WriteAt(u64 offset, u32 length, const void* data)
{
    return handle_ != NULL && FileWriteAt(handle_, offset, length, data);
}

bool CFile::GetSize(u64& size)
{
    return handle_ != NULL && FileGetSize(handle_, &size);
}

bool OpenFile(CFile& file, const std::wstring& path, bool readOnly)
{
    // The path is converted before Close, so if the conversion throws, an open holder stays open.
    CUtf8Buffer utf8(path);
    file.Close();
    return FileOpen(utf8.Data(), readOnly, &file.handle_);
}

bool CreateFile(CFile& file, const std::wstring& path)
{
    CUtf8Buffer utf8(path);
    file.Close();
    return FileCreate(utf8.Data(), &file.handle_);
}

bool RenameFile(const std::wstring& from, const std::wstring& to)
{
    // Both temporary buffers live to the end of the full expression, so both pointers stay valid
    // while FileRename runs.
    return FileRename(CUtf8Buffer(from).Data(), CUtf8Buffer(to).Data());
}

bool CopyFile(const std::wstring& source, const std::wstring& destination)
{
    // The library refuses a copy of a file onto itself before it creates anything.
    return FileCopy(CUtf8Buffer(source).Data(), CUtf8Buffer(destination).Data());
}

bool RemoveFile(const std::wstring& path, bool /*removeVariant*/)
{
    return FileRemove(CUtf8Buffer(path).Data());
}

bool PathExists(const std::wstring& path)
{
    return FileExists(CUtf8Buffer(path).Data());
}

bool IsNotRegularFile(const std::wstring& path)
{
    return FileIsNotRegular(CUtf8Buffer(path).Data());
}
