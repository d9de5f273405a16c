// The journal of a staged copy's moves into place: a small file in the staging folder,
// written and on the disk before the first move, listing in order every staged file's name
// (the same in the staging folder and in the final folder) and its identity. A copy killed or
// cut by a power loss between its moves is finished or undone from it (staged_files.h).
//
// Layout (bytes; numbers decimal):
//   "VEK copy moves 2\n"
//   for each file: "move " <n> " " <device> " " <inode> " " <size> " " <modification time, ns>
//                  "\n" <n bytes: name> "\n"
//   "end " <number of files> "\n"
//   and the seal over all of it (record_seal.h)
// A journal of layout 1 ("VEK copy moves 1", no time in its move lines) is still read: its
// files are known by their inode numbers only, so only where those last across mounts.
// A name is a plain file name (no '/', not "." or ".."); a journal that does not follow this
// exactly, or is larger than a journal of ours can be, is not acted on.
#ifndef VMTREE_DURABLE_MOVE_JOURNAL_H
#define VMTREE_DURABLE_MOVE_JOURNAL_H

#include <string>
#include <vector>

#include "disklib/base/types.h"

struct STAGED_MOVE {
    std::string name;
    u64 device = 0;
    u64 inode = 0;
    u64 size = 0;
    u64 modifiedNs = 0;
    // False for a journal of layout 1, which has no times.
    bool timed = true;
};

// The journal's name in the staging folder; no staged file may have it.
extern const char MOVE_JOURNAL_NAME[];

std::string SerializeMoveJournal(const std::vector<STAGED_MOVE>& moves);
bool ParseMoveJournal(const std::string& text, std::vector<STAGED_MOVE>* moves);
// Writes the journal into the open staging folder: a new file made exclusively, synced,
// renamed into place, the folder synced.
bool WriteMoveJournal(int stageFd, const std::vector<STAGED_MOVE>& moves);
// Reads the journal of the open staging folder: only a regular file of this user under the
// name itself (no link followed, nothing waited on), of bounded size, sealed with this user's
// key (record_seal.h), parsed strictly. *unsealed (may be null) tells a journal read whole
// whose seal is not this user's (or that has none).
bool ReadMoveJournal(int stageFd, std::vector<STAGED_MOVE>* moves, bool* unsealed = nullptr);
// Removes the journal from the staging folder and syncs that folder.
bool RemoveMoveJournal(int stageFd);

#endif
