// The marker of a node operation's changes to its files. Before the first rename of a
// commit, the pairs (target, temporary) it will rename are written to a small file beside
// the tree data file; before the node's files are removed, the files to remove are written
// there with the node's .vmx; the marker is removed after the last step. A marker found
// later means the work was cut short (a crash, a kill, a power loss): every temporary was
// complete and on the disk before the marker was written, so finishing takes renames only,
// and afterwards every disk reads as after the operation (commit_recovery.h).
//
// The marker is bound to its tree: it records the tree data file's path and its folder's
// device and inode (the inode is compared), so a copy of the folder (a backup, a tree sent to
// someone) is never played against the original's files. Every file it would replace or
// remove is recorded as the operation last saw it, so that a file changed since (a machine
// started outside the program) is never overwritten or removed.
//
// Marker file layout (bytes; paths absolute, UTF-8; numbers decimal):
//   "VEK commit marker 2\n"
//   "title " <n> "\n" <n bytes: the node's title, UTF-8> "\n"
//   for an operation that takes the node out of the tree or makes it: "operation " <n> "\n"
//     <n bytes: its name, one of COMMIT_OPERATION_*> "\n"
//   "tree " <n> " " <device> " " <inode> "\n" <n bytes: the tree data file> "\n"
//     (device and inode: the tree data file's folder)
//   for each pair: "pair " <t> " " <m> "\n" <t bytes: target> "\n" <m bytes: temporary> "\n"
//     then two identity lines, the target's and the temporary's when the marker was written
//   when a parent's .vmx is renamed: "vmx " <b> " " <a> "\n" <b bytes: its path before> "\n"
//     <a bytes: its path after> "\n"
//   with an operation or files to remove: "node " <n> "\n" <n bytes: the node's .vmx> "\n"
//     and for each file to remove: "remove " <n> "\n" <n bytes: path> "\n" and its identity
//     line
//   "end " <number of pairs> " " <number of files to remove> "\n"
//   and the seal over all of it (record_seal.h)
// Identity line: "file " <device> " " <inode> " " <size> " " <modification time, ns> "\n"
//   as lstat sees the name; "file 0 0 0 0\n" for a name that did not exist.
// A marker that does not follow this exactly is not acted on.
#ifndef VMTREE_DURABLE_COMMIT_MARKER_H
#define VMTREE_DURABLE_COMMIT_MARKER_H

#include <string>
#include <vector>

#include "disklib/base/types.h"
#include "vmtree/durable/file_identity.h"

struct COMMIT_PAIR {
    COMMIT_PAIR() = default;
    COMMIT_PAIR(const std::string& targetPath, const std::string& temporaryPath)
        : target(targetPath), temporary(temporaryPath)
    {
    }

    std::string target;
    std::string temporary;
    FILE_IDENTITY targetWas;      // read back; written from the files themselves
    FILE_IDENTITY temporaryWas;
};

// The operations that take a node out of the tree. Their marker is written before the first
// rename and removed only once the saved tree no longer names the node and its files are
// gone: whatever cuts the run short, the next look finishes the whole operation.
extern const char COMMIT_OPERATION_MERGE[];
extern const char COMMIT_OPERATION_DELETE[];
// Create child: its marker lists the new node's files, first before any is made (each as not
// there), then as made; while the saved tree does not name the node the next look removes
// them, and never takes a node out.
extern const char COMMIT_OPERATION_CREATE[];

struct COMMIT_MARKER {
    std::wstring title;               // the node the operation worked on
    std::string operation;            // COMMIT_OPERATION_*, or empty: a commit of disks only
    std::string treeFile;             // read back: the tree data file, absolute
    u64 treeFolderDevice = 0;         // read back: its folder's identity
    u64 treeFolderInode = 0;
    std::vector<COMMIT_PAIR> pairs;   // renames of the commit, in order
    std::string vmxBefore;            // a parent's .vmx the operation renames (both empty:
    std::string vmxAfter;             // none), under its name before and after
    std::string nodeVmx;              // with an operation or removals: the node's .vmx
    std::vector<std::string> removals;
    std::vector<FILE_IDENTITY> removalsWere;   // read back, one per removal
};

// Where the marker of the tree saved at dataFile lives; empty for a tree without a file.
std::wstring CommitMarkerPath(const std::wstring& dataFile);
// The tree data file a marker path belongs to, absolute and normal (empty when it cannot be).
std::string CommitMarkerTreeFile(const std::wstring& markerPath);
// The device and inode of the folder that holds path; false when it cannot be read.
bool FolderIdentityOf(const std::string& path, u64* device, u64* inode);

// Writes the marker with the tree it belongs to and the identities of the files it names as
// they are now: a new file created exclusively (nothing planted under its name is followed),
// synced, then renamed over the marker's name (a link there is replaced, never written
// through). False on failure.
bool WriteCommitMarker(const std::wstring& markerPath, const COMMIT_MARKER& marker);
// Syncs each folder holding one of paths, once: the names a marker lists are changed on the
// disk before the marker goes.
void SyncFoldersHolding(const std::vector<std::string>& paths);
// Removes the marker and makes that stable; false when it is still there.
bool RemoveCommitMarker(const std::wstring& markerPath);

// The marker's text (unsealed) from its fields as read back: its tree and the identities
// recorded in it, not those of the files now.
std::string FormatCommitMarker(const COMMIT_MARKER& marker);
// The content of the marker as read back, parsed strictly.
bool ParseCommitMarker(const std::string& text, COMMIT_MARKER* marker);
// The marker read back: opened without following a link and without blocking, only a
// regular file of this process's user, at most a few MiB read, sealed with this user's key
// (record_seal.h). False when it is missing or not a marker; *unsealed (may be null) then
// tells a marker read whole whose seal is not this user's (or that has none).
bool ReadCommitMarker(const std::wstring& markerPath, COMMIT_MARKER* marker,
                      bool* unsealed = nullptr);

#endif
