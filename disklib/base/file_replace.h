// Transactional replacement of files. An operation that changes disk files writes the new
// content into a temporary file beside each target and records the pair here; the caller
// then commits every record (the target is moved aside under a suffix, the temporary takes
// its name, the displaced file is removed) or rolls it back (the temporaries are removed and
// the targets never touched).
//
// Filling protocol: write the target and the temporary name into the entry's buffers
// (FileReplaceEntrySetPaths), create the temporary file, and only then set the slot's active
// flag or raise the list's or group's count past the entry. An entry whose temporary was
// never created is therefore never renamed or removed.
#ifndef DISKLIB_BASE_FILE_REPLACE_H
#define DISKLIB_BASE_FILE_REPLACE_H

#include "disklib/base/text_view_types.h"
#include "disklib/base/types.h"

enum { FILE_REPLACE_PATH_CAPACITY = 4096 };

// Name endings of the files a change makes: new content under target + TEMP until the
// commit, the old content under target + DELETE while the commit runs.
const char FILE_REPLACE_TEMP_SUFFIX[] = "_VEK_TEMP";
const char FILE_REPLACE_DELETE_SUFFIX[] = "_VEK_DEL";

// One replacement: target and temporary are UTF-8 paths in the entry's own storage,
// terminated after their content. An empty target means the entry is unused; an empty
// temporary means there is no new content (commit only moves the target aside).
// The buffers point into the entry itself, so it is initialised where it lives and never
// copied or moved.
struct FILE_REPLACE_ENTRY {
    TEXT_BUFFER target;
    TEXT_BUFFER temporary;
    char targetStorage[FILE_REPLACE_PATH_CAPACITY];
    char temporaryStorage[FILE_REPLACE_PATH_CAPACITY];
    // The temporary's identity as the prepare found it (inode 0: not prepared yet), so that
    // a temporary someone swapped since is never renamed onto the target.
    u64 temporaryDevice;
    u64 temporaryInode;

    FILE_REPLACE_ENTRY() = default;
    FILE_REPLACE_ENTRY(const FILE_REPLACE_ENTRY&) = delete;
    FILE_REPLACE_ENTRY(FILE_REPLACE_ENTRY&&) = delete;
    FILE_REPLACE_ENTRY& operator=(const FILE_REPLACE_ENTRY&) = delete;
    FILE_REPLACE_ENTRY& operator=(FILE_REPLACE_ENTRY&&) = delete;
};

// An entry that is committed or rolled back only while active is 1 (set by its owner once
// the temporary exists). A zero-filled slot is inactive.
struct FILE_REPLACE_SLOT {
    u8 active;
    FILE_REPLACE_ENTRY entry;

    FILE_REPLACE_SLOT() = default;
    FILE_REPLACE_SLOT(const FILE_REPLACE_SLOT&) = delete;
    FILE_REPLACE_SLOT(FILE_REPLACE_SLOT&&) = delete;
    FILE_REPLACE_SLOT& operator=(const FILE_REPLACE_SLOT&) = delete;
    FILE_REPLACE_SLOT& operator=(FILE_REPLACE_SLOT&&) = delete;
};

// items: MemAlloc'd array; the first count entries are all live.
struct FILE_REPLACE_LIST {
    u32 count;
    FILE_REPLACE_ENTRY* items;

    FILE_REPLACE_LIST() = default;
    FILE_REPLACE_LIST(const FILE_REPLACE_LIST&) = delete;
    FILE_REPLACE_LIST(FILE_REPLACE_LIST&&) = delete;
    FILE_REPLACE_LIST& operator=(const FILE_REPLACE_LIST&) = delete;
    FILE_REPLACE_LIST& operator=(FILE_REPLACE_LIST&&) = delete;
};

// items: MemAlloc'd by FileReplaceGroupReserve; of the first count slots only the active
// ones are committed or rolled back.
struct FILE_REPLACE_GROUP {
    u32 count;
    FILE_REPLACE_SLOT* items;

    FILE_REPLACE_GROUP() = default;
    FILE_REPLACE_GROUP(const FILE_REPLACE_GROUP&) = delete;
    FILE_REPLACE_GROUP(FILE_REPLACE_GROUP&&) = delete;
    FILE_REPLACE_GROUP& operator=(const FILE_REPLACE_GROUP&) = delete;
    FILE_REPLACE_GROUP& operator=(FILE_REPLACE_GROUP&&) = delete;
};

// The files of one VMDK chain operation: the disk's descriptor file and its extent files.
struct VMDK_FILE_SET {
    FILE_REPLACE_SLOT descriptor;
    FILE_REPLACE_LIST extents;

    VMDK_FILE_SET() = default;
    VMDK_FILE_SET(const VMDK_FILE_SET&) = delete;
    VMDK_FILE_SET(VMDK_FILE_SET&&) = delete;
    VMDK_FILE_SET& operator=(const VMDK_FILE_SET&) = delete;
    VMDK_FILE_SET& operator=(VMDK_FILE_SET&&) = delete;
};

// Both buffers empty over their own storage, capacity FILE_REPLACE_PATH_CAPACITY; no
// temporary seen yet.
void FileReplaceEntryInit(FILE_REPLACE_ENTRY* entry);
// target = the given path, temporary = path + suffix, both terminated (UTF-8). False when
// either does not fit; the entry is then left empty. Either way no temporary is seen yet.
bool FileReplaceEntrySetPaths(FILE_REPLACE_ENTRY* entry, const TEXT_VIEW* target,
                              const TEXT_VIEW* suffix);
// What must hold before the temporary may take the target's name: the displaced name
// (target + FILE_REPLACE_DELETE_SUFFIX) of an existing target is free (anything there, a
// file, link, FIFO or folder, is left as it is and fails the prepare), and the
// temporary is the file the operation made (a regular file with a single name, the same as at
// an earlier prepare; a link is never followed), given the target's mode, owner and group
// and put on stable storage. Its identity is kept for FileReplaceEntryCheckTemporary. The
// commit does it too; an operation that commits many entries does it for all of them first,
// so that its commit is renames only. 0 or DISK_ERR_CREATE.
int FileReplaceEntryPrepare(FILE_REPLACE_ENTRY* entry);
// DISK_OK when the entry has no temporary or its temporary is still the regular file its
// prepare saw; DISK_ERR_CREATE when it was never prepared, is gone, or its name now holds
// another file or a link.
int FileReplaceEntryCheckTemporary(const FILE_REPLACE_ENTRY* entry);

// What the files show when an entry's prepare failed, for the message.
enum FILE_REPLACE_OBSTACLE {
    FILE_REPLACE_NO_OBSTACLE = 0,
    // The target exists and its displaced name is taken (a folder, or what was not removed).
    FILE_REPLACE_DISPLACED_TAKEN,
    // The temporary is no regular file with a single name, or not the one a prepare saw.
    FILE_REPLACE_TEMPORARY_SWAPPED
};
FILE_REPLACE_OBSTACLE FileReplaceEntryFindObstacle(const FILE_REPLACE_ENTRY* entry);
// Keeps the old target under target + suffix (a hard link; a rename only on a file system
// without hard links), renames the temporary onto the target in one step and, with
// removeOld, removes the displaced file; the target is never missing in between. 0,
// DISK_ERR_ARGUMENT (target + suffix does not fit; nothing touched) or DISK_ERR_CREATE (a
// link, rename or removal failed). When the temporary cannot take the target's name, the
// old target keeps its name and content.
// removeVariant is handed down to the removal; every value removes the same way.
int FileReplaceEntryCommit(FILE_REPLACE_ENTRY* entry, const TEXT_VIEW* suffix, bool removeOld,
                           bool removeVariant);
// Removes the temporary (if any) and forgets its identity; DISK_ERR_CREATE when that fails.
// The target is never touched.
int FileReplaceEntryRollback(FILE_REPLACE_ENTRY* entry);

void FileReplaceSlotInit(FILE_REPLACE_SLOT* slot);
// When active: marks the slot inactive, then commits or rolls back its entry; else 0.
int FileReplaceSlotCommit(FILE_REPLACE_SLOT* slot, const TEXT_VIEW* suffix, bool removeOld,
                          bool removeVariant);
int FileReplaceSlotRollback(FILE_REPLACE_SLOT* slot);

void FileReplaceListInit(FILE_REPLACE_LIST* list);
// Frees any previous items (count 0) and allocates n initialised entries; count stays 0.
// False when the allocation fails (the list is then empty).
bool FileReplaceListReserve(FILE_REPLACE_LIST* list, u32 n);
// Commits entries in order and stops at the first failure (the entries after it are left as
// they are); then frees the items. Returns that failure or 0.
int FileReplaceListCommit(FILE_REPLACE_LIST* list, const TEXT_VIEW* suffix, bool removeOld,
                          bool removeVariant);
// Removes every temporary it can, also after a failure; then frees the items.
// Returns the first failure or 0.
int FileReplaceListRollback(FILE_REPLACE_LIST* list);

void FileReplaceGroupInit(FILE_REPLACE_GROUP* group);
// Frees any previous items (count 0) and allocates n initialised inactive slots; count
// stays 0. False when the allocation fails (the group is then empty).
bool FileReplaceGroupReserve(FILE_REPLACE_GROUP* group, u32 n);
// As the list functions, over the active slots.
int FileReplaceGroupCommit(FILE_REPLACE_GROUP* group, const TEXT_VIEW* suffix, bool removeOld,
                           bool removeVariant);
int FileReplaceGroupRollback(FILE_REPLACE_GROUP* group);

void VmdkFileSetInit(VMDK_FILE_SET* set);
// Commits the extents first and, only when all of them succeeded, the descriptor, so a
// failure never leaves a new descriptor over old extents; the displaced files are removed.
// Always leaves the set empty. Returns the first failure or 0.
int VmdkFileSetCommit(VMDK_FILE_SET* set, const TEXT_VIEW* suffix, bool removeVariant);
// Removes every temporary of the set it can; always leaves the set empty.
// Returns the first failure or 0.
int VmdkFileSetRollback(VMDK_FILE_SET* set);
// Rolls back the descriptor and, only when that succeeded, the extents. When the
// descriptor's rollback fails the extent list is left as it was, for the caller.
int VmdkFileSetUndo(VMDK_FILE_SET* set);

#endif
