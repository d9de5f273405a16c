// Positioned file access over stdio streams with 64-bit offsets.
// Every read and write seeks first: the stream position carries no meaning between calls.
#ifndef DISKLIB_BASE_FILE_H
#define DISKLIB_BASE_FILE_H

#include <cstdio>

#include "disklib/base/types.h"

bool FileOpen(const char* path, bool readOnly, FILE** out);
bool FileCreate(const char* path, FILE** out);
// Closes the stream; false when the final flush or the close failed (a full disk
// often shows only here), so every caller that wrote must check it.
bool FileClose(FILE* file);
bool FileGetSize(FILE* file, u64* size);
bool FileReadAt(FILE* file, u64 offset, u32 length, void* buffer);
bool FileWriteAt(FILE* file, u64 offset, u32 length, const void* data);
// Cuts the file to size bytes (or extends it with zeros); false when that failed.
bool FileSetSize(FILE* file, u64 size);
// Forces the file's (or folder's) content to stable storage; false when that failed.
bool FileSyncPath(const char* path);
// The same for the folder that holds path, so that renames in it are stable too.
bool FileSyncFolderOf(const char* path);
bool FileExists(const char* path);
bool FileRemove(const char* path);
bool FileRename(const char* from, const char* to);

// True when both paths name the same existing file (same device and inode).
bool FileIsSameFile(const char* first, const char* second);
// The device and inode of an open file: equal pairs are one file under any name.
bool FileGetIdentity(FILE* file, u64* device, u64* inode);
// True when the path names an existing regular file.
bool FileIsRegular(const char* path);

// Copies a whole file: 0 done, 1 cancelled by the callback, -1 failed.
int FileCopyWithProgress(const char* source, const char* destination,
                         PROGRESS_CALLBACK callback, void* user);
bool FileCopy(const char* source, const char* destination);

#endif
