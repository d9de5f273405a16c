// Folders held open for the length of an operation. A path checked at the start of an
// operation can lead somewhere else a moment later when others may write its folders; inside
// a scope every path's folder is opened once, through the opener the application installs
// (one that follows only links nobody else could have put), and every later step acts
// relative to that very folder, whatever is renamed or swapped meanwhile. Files made in a
// scope are remembered by identity: only they may be opened for writing there, so a name
// swapped for a link or another file is never written through.
//
// Outside a scope, or without an opener, paths act as they are (relative to AT_FDCWD).
// Scopes nest; the folders are closed when the outermost one ends. Safe in any thread.
#ifndef DISKLIB_BASE_FOLDER_HELD_H
#define DISKLIB_BASE_FOLDER_HELD_H

#include "disklib/base/types.h"

enum { FOLDER_HELD_NAME_CAPACITY = 256 };

// Opens the folder at folder (absolute, normalised) with O_RDONLY | O_DIRECTORY; -1 when it
// cannot be reached (errno set).
typedef int (*FOLDER_OPENER)(const char* folder, void* user);

// Where a path is reached: name inside folderFd (AT_FDCWD: name is the whole path), and a path
// for calls that take one: the given path, or the name below the held descriptor's own path
// (/proc/self/fd/N/name), which leads into the held folder whatever its name leads to now.
struct FOLDER_PLACE {
    int folderFd;
    const char* name;
    const char* path;
    char nameStorage[FOLDER_HELD_NAME_CAPACITY];
    char pathStorage[FOLDER_HELD_NAME_CAPACITY + 32];
};

// The opener used by scopes from now on (NULL: none). Set while no scope is open.
void FolderHeldSetOpener(FOLDER_OPENER opener, void* user);
void FolderHeldScopeBegin(void);
void FolderHeldScopeEnd(void);
// True inside a scope with an opener installed.
bool FolderHeldActive(void);
// Fills place for path: the held folder (opened now on first use) and the last name. A path
// of no folder to hold (relative, "/", or through /proc/self/fd) and any path outside a scope
// stay as given.
// False (errno set) when the folder cannot be opened or the name does not fit.
bool FolderHeldPlace(const char* path, FOLDER_PLACE* place);
// The file open at fd was made in the current scope: it may be opened for writing again.
void FolderHeldNoteMade(int fd);
// False inside a scope when the file open at fd is not one made in it (errno EPERM).
bool FolderHeldMayWrite(int fd);
// True when the scope made the file of this device, inode and owner (always outside a scope).
bool FolderHeldWasMade(u64 device, u64 inode, u32 owner);

#endif
