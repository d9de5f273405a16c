// The user's own state folder, where the program keeps its records of changes under way
// ($XDG_STATE_HOME/vek when XDG_STATE_HOME is absolute, else ~/.local/state/vek). Nothing in
// a tree's folders is ever read as an instruction: a record there could have been put by
// anyone who can write that folder. The state folder and each folder in it must be folders
// (not links) of this user that no one else can write (no group or other write bit).
#ifndef VMTREE_DURABLE_STATE_FOLDER_H
#define VMTREE_DURABLE_STATE_FOLDER_H

#include <string>
#include <vector>

#include "disklib/base/types.h"

// "<state>/vek/<subfolder>"; empty when neither XDG_STATE_HOME nor a home folder is known.
std::string StateSubfolderPath(const char* subfolder);

// Opens "<state>/vek/<subfolder>" (O_DIRECTORY|O_NOFOLLOW). The state folder is reached by a
// walk that takes each name only from a folder where no one else could take, move or swap it
// (OpenFolderByKeptWay), and "vek" and the subfolder are opened relative to it, each checked on
// its descriptor before anything is made in it; what is missing is made with mode 0700, each
// new folder on the disk (its parent synced) before it is used. -1 when the way cannot be
// walked so, or a folder cannot be made or opened or is not a folder that only this user can
// write: *faultyFolder then names the folder at fault and *problem says what is wrong with it,
// for the box that names the folder (either may be null).
int OpenStateSubfolder(const char* subfolder, std::string* problem,
                       std::string* faultyFolder = nullptr);

// 16 hex digits of a digest (FNV-1a) of path: records of one tree or staging folder share the
// start of their names.
std::string StatePathDigest(const std::string& path);

// "<16 hex digits>-<n><ending>": a record's name, made from StatePathDigest of what it is the
// record of and a number.
bool IsStateRecordName(const std::string& name, const char* ending);

// True while name in the open folder is the open file fd (a lock taken on a file is the
// name's only while the name still holds the file).
bool StateNameHolds(int folderFd, const std::string& name, int fd);

// The names in the open folder but "." and ".."; none when it cannot be listed.
std::vector<std::string> StateFolderNames(int folderFd);

// The time a file system stamps a change made now (or later) with, in ns: its coarse clock. A
// file made after a record that holds this time has a change time not earlier.
u64 ChangeClockNow();

#endif
