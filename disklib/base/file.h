// Positioned file access over stdio streams with 64-bit offsets.
// Every read and write seeks first: the stream position carries no meaning between calls.
#ifndef DISKLIB_BASE_FILE_H
#define DISKLIB_BASE_FILE_H

#include <cstdio>

#include "disklib/base/types.h"

// Opens an existing regular file (links followed) for reading (flags O_RDONLY) or writing
// (O_RDWR, O_WRONLY) and returns its descriptor, or -1. A FIFO, device, socket or folder is
// refused (errno EINVAL) before anything is read from it: the open itself does not wait for
// a writer, and nothing reads such a file without end. Inside a held-folder scope
// (folder_held.h) a file is opened for writing only when the scope made it (errno EPERM
// otherwise) and never through a link at its name.
//
// Every function here taking a path reaches it through the held folder of its scope, if any.
int FileOpenRegularFd(const char* path, int flags);
// FileOpenRegularFd as a stream: "rb" when readOnly, else "r+b".
bool FileOpen(const char* path, bool readOnly, FILE** out);
// Creates a new file for reading and writing. It must not exist: a file or a symbolic link
// under that name makes it fail, so nothing planted there is followed or reused.
bool FileCreate(const char* path, FILE** out);
// The same with the permission bits mode (before the umask).
bool FileCreateWithMode(const char* path, u32 mode, FILE** out);
// The same for name inside the open folder folderFd (AT_FDCWD: the current folder).
bool FileCreateAt(int folderFd, const char* name, u32 mode, FILE** out);
// A new file name in folderFd (FileCreateAt's rules) holding length bytes of data, on the
// disk when this returns true; on failure nothing is left under the name.
bool FileWriteNewAt(int folderFd, const char* name, u32 mode, const void* data, u32 length);
// Closes the stream; false when the final flush or the close failed (a full disk
// often shows only here), so every caller that wrote must check it.
bool FileClose(FILE* file);
bool FileGetSize(FILE* file, u64* size);
bool FileReadAt(FILE* file, u64 offset, u32 length, void* buffer);
bool FileWriteAt(FILE* file, u64 offset, u32 length, const void* data);
// True when the file system says [offset, offset + length) holds no data (a hole reads as
// zeros); false when it holds data or the file system cannot tell.
bool FileRangeIsHole(FILE* file, u64 offset, u64 length);
// Cuts the file to size bytes (or extends it with zeros); false when that failed.
bool FileSetSize(FILE* file, u64 size);
// Forces the file's (or folder's) content to stable storage; false when that failed.
bool FileSyncPath(const char* path);
// The same for the folder that holds path, so that renames in it are stable too.
bool FileSyncFolderOf(const char* path);
bool FileExists(const char* path);
bool FileRemove(const char* path);
// FileRemove of a file this process made: inside a held-folder scope only a regular file the
// scope made (folder_held.h), or a link of this user's own (the link itself), is removed, as
// its held folder shows it just before; whatever else stands under the name (another's file
// or link put there) stays (false, errno EPERM).
bool FileRemoveMade(const char* path);
bool FileRename(const char* from, const char* to);
// Renames from to to only while from itself is the regular file device and inode: 0 done,
// -1 nothing renamed. Inside a held-folder scope the name is looked at in its held folder
// just before the rename, and the file under to just after: 1 when another file was swapped
// in between and took to's name (the caller puts back what to held).
int FileRenameIdentity(const char* from, const char* to, u64 device, u64 inode);
// Removes a leftover under path (a link itself, never its target); true when nothing is left.
bool FileRemoveStale(const char* path);
// A second name for an existing file: 0 done, 1 the file system has no hard links, -1 failed.
int FileLink(const char* existing, const char* newName);
// False only for an existing file without any write permission bit: its owner made it
// read-only, and it is not to be replaced.
bool FileHasWriteBit(const char* path);
// Gives the file at to the mode of the file at from, and its owner and group where this
// process may; false when the mode could not be set. to must be a file this process made:
// it is opened without following a link and must be a regular file with a single name, so a
// name someone swapped for a link or a second name of their file changes nothing.
bool FileCopyAccess(const char* from, const char* to);
// Readies the file this process made at path to take another file's name: FileCopyAccess's
// checks, the access of model (none when model is NULL), its content on stable storage.
// *device and *inode: its identity; when *inode is not 0 on entry the file must be that one,
// else nothing is changed. False when any of it failed.
bool FileSettleNew(const char* path, const char* model, u64* device, u64* inode);
// Takes from the file this process made at name in folderFd (AT_FDCWD: a path) every
// permission bit the file at model (links followed) lacks, so that a file made from another
// is no more open than it; FileCopyAccess's checks on name. False when either file cannot be
// looked at or the mode could not be set.
bool FileLimitAccessAt(int folderFd, const char* name, const char* model);
// True when path itself (never followed as a link) is the regular file device and inode name.
bool FileHasIdentity(const char* path, u64 device, u64 inode);
// True when path itself (never followed as a link) is a regular file with no second name.
bool FileIsSoleRegular(const char* path);
// True when anything has the name path, a link to nothing too.
bool FileNameTaken(const char* path);

// True when both paths name the same existing file (same device and inode).
bool FileIsSameFile(const char* first, const char* second);
// The device and inode of an open file: equal pairs are one file under any name.
bool FileGetIdentity(FILE* file, u64* device, u64* inode);
// True when the path names an existing regular file.
bool FileIsRegular(const char* path);
// True when the path names an existing file that is no regular file: a folder, FIFO, device
// or socket (links followed).
bool FileIsNotRegular(const char* path);

// Copies a whole regular file (FileOpenRegularFd's rules) into a new file (FileCreate's rules)
// with the source's permission bits: shared blocks where the file system can, else the
// kernel's copy of each data region, else reads and writes; holes stay holes. Progress after
// every chunk of a few MiB. The new file is told (file_made.h) before its first byte.
// 0 done, 1 cancelled by the callback, -1 failed; the destination then holds what was copied.
int FileCopyWithProgress(const char* source, const char* destination,
                         PROGRESS_CALLBACK callback, void* user);
bool FileCopy(const char* source, const char* destination);

#endif
