// The moves of a staged copy's files into place, through the open staging folder and the
// open final folder, by plain names only: a name never leads out of either folder and no
// link is followed. A file is the copy's only while it is a regular file of this user with
// the identity the journal recorded (move_journal.h, file_identity.h): its inode, size and
// modification time, or, where the file system numbers its files anew at each mount (FAT,
// exFAT), its size and time alone. There a file placed under a final name can look like the
// copy's: it is taken for the copy's only when the staged name does not still hold another
// file that looks the same, since the copy's file is under one name or both at any moment.
//
// Every move first gives the file its final name (a second name, never over an existing
// file), all of them with the .vmx last, then the final folder is synced, and only then are
// the staged names removed: a power loss at any moment leaves every file under its staged
// name, its final name or both, never under neither.
//
// A stageFd of -1 stands for a staging folder that is gone: no file is staged.
#ifndef VMTREE_DURABLE_STAGED_MOVES_H
#define VMTREE_DURABLE_STAGED_MOVES_H

#include <vector>

#include "vmtree/durable/move_journal.h"

// True when name in the open folder itself is the journal's file of move.
bool IsStagedFile(int folderFd, const STAGED_MOVE& move);
// True when the final name of move is the journal's file, not a look-alike of the one the
// staged name still holds.
bool IsMovedFile(int stageFd, int finalFd, const STAGED_MOVE& move);
// True when nothing at all has name in the open folder (a link to nothing counts).
bool IsNameFree(int folderFd, const std::string& name);
// Gives every file its final name where it has none yet, syncs the final folder, removes the
// staged names of files that have their final names, syncs the staging folder. False when a
// final name could not be given (nothing is undone here).
bool FinishMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves);
// Removes every final name that is the journal's file, the .vmx first, and syncs the final
// folder; a file with the final name but not the copy's is left alone.
void UndoMoves(int stageFd, int finalFd, const std::vector<STAGED_MOVE>& moves);

#endif
