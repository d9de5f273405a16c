// The journal of a copy under way, kept in the user's state folder (copy_record.h), never in a
// tree's folders: from before the copy makes its staging folder until its last step is on the
// disk. It names the staging folder by its absolute path, then, once it is made, that folder's
// identity, and before the first move into place every staged file's name (the same in the
// staging folder and in the final folder) and identity, in the order of the moves. A copy
// killed or cut by a power loss is finished or undone from it (copy_settling.h).
//
// Layout (bytes; numbers decimal):
//   "VEK copy 1\n"
//   "stage " <n> "\n" <n bytes: the staging folder's absolute path> "\n"
//   "since " <real time, ns, taken (coarse clock) before the journal was first written> "\n"
//   only once the staging folder is made:
//     "folder " <device> " " <inode> "\n"
//     for each file: "move " <n> " " <device> " " <inode> " " <size> " " <modification time,
//                    ns> "\n" <n bytes: name> "\n"
//   "end " <number of files> "\n"
// The path starts with '/' and its last part is "<vmx name>_VEK_TEMP"; a name is a plain file
// name (no '/', not "." or ".."); neither holds a NUL, a name no newline either. A journal that
// does not follow this exactly, or is larger than a journal of ours can be, is not acted on.
#ifndef VMTREE_DURABLE_MOVE_JOURNAL_H
#define VMTREE_DURABLE_MOVE_JOURNAL_H

#include <string>
#include <vector>

#include "disklib/base/types.h"
#include "vmtree/durable/file_identity.h"

// A staged file's name and its identity when it was staged.
struct STAGED_MOVE : FILE_IDENTITY {
    std::string name;
};

struct MOVE_JOURNAL {
    std::string stage;
    u64 sinceNs = 0;
    bool made = false;   // the staging folder is made: its identity follows
    u64 folderDevice = 0;
    u64 folderInode = 0;
    std::vector<STAGED_MOVE> moves;
};

// No journal of ours is larger.
const u64 MOVE_JOURNAL_MAX_BYTES = 1 << 20;

std::string SerializeMoveJournal(const MOVE_JOURNAL& journal);
// Strict: false for anything SerializeMoveJournal of a valid journal would not give.
bool ParseMoveJournal(const std::string& text, MOVE_JOURNAL* journal);
// True when journal follows the rules above (and so reads back as itself).
bool IsValidMoveJournal(const MOVE_JOURNAL& journal);

#endif
