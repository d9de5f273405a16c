// The record of a node operation's changes to its files, kept in the user's own state folder
// ("<state>/vek/changes", state_folder.h), never beside the tree: a file in a tree's folders
// could have been put there by anyone who can write them, and nothing read from there is
// taken as an instruction. The record is written and on the disk before the first file of the
// change is made. It names every file the change makes before its commit (its temporaries,
// the tree data file's temporary), then, before the first rename of the commit, the pairs
// (target, temporary) it renames; before the node's files are removed, the files to remove
// with the node's .vmx. It is removed after the last step. A record found later means the
// work was cut short (a crash, a kill, a power loss): a record of a change that had not begun
// its commit is undone (the files it made go), one that had is finished with renames only,
// and afterwards every disk reads as after the operation (commit_recovery.h). One record per
// change under way: a change another left pending on the same tree keeps its record.
//
// The record is bound to its tree: it records the tree data file's path and its folder's
// device and inode (the inode is compared), so a copy of the folder (a backup, a tree sent to
// someone) is never played against the original's files. Every file it would replace or
// remove is recorded as the operation last saw it, so that a file changed since (a machine
// started outside the program) is never overwritten or removed.
//
// Record file layout (bytes; paths absolute, UTF-8; numbers decimal):
//   "VEK change record 1\n"
//   "title " <n> "\n" <n bytes: the node's title, UTF-8> "\n"
//   for an operation that takes the node out of the tree or makes it: "operation " <n> "\n"
//     <n bytes: its name, one of COMMIT_OPERATION_*> "\n"
//   once a merge or delete began its commit, and always for create: "commit\n"
//   "tree " <n> " " <device> " " <inode> "\n" <n bytes: the tree data file> "\n"
//     (device and inode: the tree data file's folder)
//   "since " <time, ns> "\n": the clock file systems stamp changes with, read before the
//     record was first written (a file made by the change has a change time not earlier)
//   for each pair: "pair " <t> " " <m> "\n" <t bytes: target> "\n" <m bytes: temporary> "\n"
//     then two identity lines, the target's and the temporary's when the record was written
//   when a parent's .vmx is renamed: "vmx " <b> " " <a> "\n" <b bytes: its path before> "\n"
//     <a bytes: its path after> "\n"
//   with an operation or files to remove: "node " <n> "\n" <n bytes: the node's .vmx> "\n"
//     and for each file to remove: "remove " <n> "\n" <n bytes: path> "\n" and its identity
//     line; then, for an operation that takes the node out, "children " <c> "\n" and for each
//     of the c children the node had when the record was written: "child " <n> "\n"
//     <n bytes: its .vmx> "\n". A record without the "children" line (written before it was
//     kept) lists no child: the look then counts a child the node has now as seen by the
//     change only when every one of its disks' parent links reads, and keeps the node when
//     any of them hangs from a file the change would remove (commit_recovery.h).
//   for each file the change may make before its commit: "made " <n> "\n" <n bytes: path> "\n"
//     and its identity line: "file 0 0 0 0" until the run made it, then the file's own,
//     written (and synced) as soon as the file exists, before the first byte of its data goes
//     in (file_made.h), and brought up to date at each later write while the name holds it
//     (IsStillMadeFile). A record of an earlier version has no identity lines here.
//   "end " <number of pairs> " " <number of files to remove> " " <number made> "\n"
// Identity line: "file " <device> " " <inode> " " <size> " " <modification time, ns> "\n"
//   as lstat sees the name; "file 0 0 0 0\n" for a name that did not exist.
// A record that does not follow this exactly is not acted on.
//
// A look undoing a change removes a made file only when the file under its name is the one
// the record says this change made: its identity recorded, and the name still holding it
// (IsStillMadeFile: the same inode where inodes are stable). Another run (a second computer
// with its own state folder, the same merge started again) may have made a file under the
// same name: one whose identity the record never got is left alone, save an empty file made
// since the record (a run cut between making a file and recording it; nothing was written
// into it). A record without identities (an earlier version) has none of its made files
// removed.
#ifndef VMTREE_DURABLE_CHANGE_RECORD_TEXT_H
#define VMTREE_DURABLE_CHANGE_RECORD_TEXT_H

#include <string>
#include <vector>

#include "disklib/base/types.h"
#include "vmtree/durable/file_identity.h"
#include "vmtree/durable/record_file.h"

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

// The operations that take a node out of the tree. Their record is written before the first
// file is made and removed only once the saved tree no longer names the node and its files are
// gone: whatever cuts the run short, the next look finishes the whole operation.
extern const char COMMIT_OPERATION_MERGE[];
extern const char COMMIT_OPERATION_DELETE[];
// Create child: its record lists the new node's files, first before any is made (each as not
// there), then as made; while the saved tree does not name the node the next look removes
// them, and never takes a node out.
extern const char COMMIT_OPERATION_CREATE[];

// Where the records are, and how large one may be (record_file.h).
extern const RECORD_KIND CHANGE_RECORDS;

struct CHANGE_RECORD_TEXT {
    std::wstring title;               // the node the operation worked on
    std::string operation;            // COMMIT_OPERATION_*, or empty: a commit of disks only
    bool committing = true;           // false: a merge or delete that has not begun its commit
    std::string treeFile;             // the tree data file, absolute and normal
    u64 treeFolderDevice = 0;         // read back: its folder's identity
    u64 treeFolderInode = 0;
    u64 sinceNs = 0;                  // set by the first write
    std::vector<COMMIT_PAIR> pairs;   // renames of the commit, in order
    std::string vmxBefore;            // a parent's .vmx the operation renames (both empty:
    std::string vmxAfter;             // none), under its name before and after
    std::string nodeVmx;              // with an operation or removals: the node's .vmx
    std::vector<std::string> removals;
    std::vector<FILE_IDENTITY> removalsWere;   // read back, one per removal
    bool childrenListed = false;      // false: a record older than the list of children
    std::vector<std::string> children;   // the node's children's .vmx, as the change saw them
    std::vector<std::string> made;    // files the change may make before its commit
    // One per made file as the run recorded it (inode 0: not made yet); empty when read from
    // a record of an earlier version. Written as given, brought up to date while the name
    // still holds the file made (WriteChangeRecord).
    std::vector<FILE_IDENTITY> madeWere;
};

// The first link on the way to a file the record names that another account could have put
// there (trusted_way.h); empty when there is none.
std::string PlantedLinkOnWaysOf(const CHANGE_RECORD_TEXT& marker);

// The tree data file a record belongs to: absolute and normal (empty when it cannot be).
std::string RecordTreeFile(const std::wstring& dataFile);
// The device and inode of the folder that holds path; false when it cannot be read.
bool FolderIdentityOf(const std::string& path, u64* device, u64* inode);

// The records of changes under way of the tree saved at dataFile, oldest name first (their
// tree still to be compared with SameTreeFile: names are made from a digest of its resolved
// path, by earlier versions of the program of its path as typed).
std::vector<std::wstring> ChangeRecordsOf(const std::wstring& dataFile);
// A record's tree file is treeFile (both RecordTreeFile forms): the same path, or the same
// file reached another way (a link of the user's on the way, a relative path).
bool SameTreeFile(const std::string& recorded, const std::string& treeFile);

// Makes a new record of a change of the tree saved at dataFile (marker's treeFile and sinceNs
// are set here), under a name no other record has, on the disk when this returns true with
// *recordPath set. False when the state folder cannot be used: *folder names the folder at
// fault (OpenStateSubfolder) and *problem says what is wrong with it. With held, the record
// is held in use (no look acts on it) from before it exists until held lets it go (or the run
// ends).
bool CreateChangeRecord(const std::wstring& dataFile, CHANGE_RECORD_TEXT* marker,
                        std::wstring* recordPath, std::wstring* folder, std::string* problem,
                        CRecordFile* held = nullptr);
// Writes the held record again (marker's treeFile and sinceNs as first written) with the
// identities of the files it names as they are now (record_file.h: a temporary, synced,
// renamed over the record, the folder synced). False on failure.
bool WriteChangeRecord(CRecordFile* record, const CHANGE_RECORD_TEXT& marker);
// The same for a record nobody holds, taken for the write.
bool WriteChangeRecord(const std::wstring& recordPath, const CHANGE_RECORD_TEXT& marker);
// A look that makes a file the record lists as made (its save of the tree) records it as the
// run that wrote marker (the record as read back) would have: the record's own text with that
// file's identity, written as WriteChangeRecord writes, before the file's data goes in. True
// when the record does not list it (or, an earlier version's, has no identities) or was
// written.
bool RecordMadeFile(CRecordFile* record, CHANGE_RECORD_TEXT* marker, const std::string& path);
// Syncs each folder holding one of paths, once: the names a record lists are changed on the
// disk before the record goes.
void SyncFoldersHolding(const std::vector<std::string>& paths);
// Removes the record (and what a rewrite cut short left of it) and makes that stable; false
// when it is still there.
bool RemoveChangeRecord(const std::wstring& recordPath);

// The record's text from its fields as read back: its tree and the identities recorded in
// it, not those of the files now.
std::string FormatChangeRecord(const CHANGE_RECORD_TEXT& marker);
// The content of the record as read back, parsed strictly.
bool ParseChangeRecord(const std::string& text, CHANGE_RECORD_TEXT* marker);
// The record read back (ReadRecordFile: only a regular file of this user, at most a few MiB).
// False when it is missing or not a record.
bool ReadChangeRecord(const std::wstring& recordPath, CHANGE_RECORD_TEXT* marker);

#endif
