// What a power loss could take back, followed call by call while armed: the program's opens
// that create or truncate, its writes, syncs and folder changes under one folder are
// interposed over the C library's (this object, once linked, defines them for the test
// program). A file's data is on the disk once an fsync or fdatasync of it returned; a name
// added, replaced or removed in a folder once that folder was synced (a rename changes two).
// The orders a power loss would break are collected as violations:
//   data    - a file took a name (rename, link) while its data was not on the disk;
//   tree    - the tree data file was saved while a file it names, or a folder entry on the way
//             to it, was not;
//   marker  - the commit marker was relied on (the first folder change after it) before its
//             data and name were on the disk;
//   removal - the commit marker went while a folder change made since it was written was not
//             on the disk.
#ifndef TESTS_SUPPORT_DURABILITY_TRACE_H
#define TESTS_SUPPORT_DURABILITY_TRACE_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct DURABILITY_SETUP {
    std::string folder;     // only paths under it are followed
    std::string treeFile;   // its rename into place is the tree's save
    std::string marker;     // the commit marker's path
    // The files the tree names at its save, full paths (read as the save begins).
    std::function<std::vector<std::string>()> namedFiles;
    bool failLinks = false; // link and linkat fail with EPERM, as without hard links
};

// Starts following calls with everything counted as on the disk.
void DurabilityTraceStart(const DURABILITY_SETUP& setup);
// Each path not on the disk with its data, or with its name or a folder above it up to the
// followed folder, is a violation of rule, at this moment.
void DurabilityTraceExpectOnDisk(const std::vector<std::string>& paths, const std::string& rule);
// Stops following; the violations found, one line each ("step N call path: rule: what").
std::vector<std::string> DurabilityTraceStop();

// The interposed calls' side (durability_calls.h): each runs real and notes what it changed.
// A path relative to folderFd (AT_FDCWD: the working folder).
int DurabilityFollowOpen(const char* call, int folderFd, const char* path, int flags,
                         const std::function<int()>& real);
FILE* DurabilityFollowFopen(const char* path, const char* mode,
                            const std::function<FILE*()>& real);
int DurabilityFollowRename(const char* call, int fromFd, const char* from, int toFd,
                           const char* to, const std::function<int()>& real);
int DurabilityFollowLink(const char* call, int fromFd, const char* from, int toFd,
                         const char* to, const std::function<int()>& real);
int DurabilityFollowRemoval(const char* call, int folderFd, const char* path,
                            const std::function<int()>& real);
int DurabilityFollowMkdir(const char* call, int folderFd, const char* path,
                          const std::function<int()>& real);
// After a real call: fd's file got new data; was synced; every file system was synced.
void DurabilityNoteData(int fd);
void DurabilityNoteSync(int fd);
void DurabilityNoteSyncAll();

#endif
