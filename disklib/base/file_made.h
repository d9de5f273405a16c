// Telling the caller of each new file a change makes, the moment it exists: before the first
// byte of its data goes in, the caller's record of the change names the file as made by this
// change (its identity), so that whatever cuts the run short, the next look knows the file as
// this change's own and never takes another run's file under the same name for it.
#ifndef DISKLIB_BASE_FILE_MADE_H
#define DISKLIB_BASE_FILE_MADE_H

#include <cstdio>

#include "disklib/base/types.h"

// Called with the path of a file just made, still empty. False: the file may not be used
// (its making could not be recorded); the maker removes it and fails.
typedef bool (*FILE_MADE_CALLBACK)(const char* path, void* user);

// The callback told of every file made from now on, in any thread (NULL: none). Set and
// cleared while no operation runs; *previous and *previousUser, when given, receive the one it
// replaces.
void FileSetMadeCallback(FILE_MADE_CALLBACK callback, void* user,
                         FILE_MADE_CALLBACK* previous = NULL, void** previousUser = NULL);
// Tells the callback of the file just made at path: true when there is none or it accepted.
bool FileTellMade(const char* path);
// FileCreateWithMode, then the callback told: false when either failed (a file the callback
// refused is closed and removed again).
bool FileCreateTold(const char* path, u32 mode, FILE** out);
// The same for the name in the open folder (AT_FDCWD: a path); the callback is told the name
// as given.
bool FileCreateToldAt(int folderFd, const char* name, u32 mode, FILE** out);

#endif
