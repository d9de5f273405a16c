// The user's own list of changes under way: every commit marker, wherever its tree lives, is
// entered here before the first rename it describes and left only after the marker is gone.
// Several tree files may name the same disks (a backup of a tree file, two trees grown from
// one machine, a tree elsewhere naming the machines by absolute paths); the look at one of
// them must not take a temporary that another tree's cut-short change still needs for its
// finish. The list lives in the user's state folder ($XDG_STATE_HOME/vek/pending, else
// ~/.local/state/vek/pending), beside nothing a tree's folders hold, one small file per
// marker:
//   "VEK pending change 1\n" <the marker's absolute path> "\n"
#ifndef VMTREE_DURABLE_PENDING_CHANGES_H
#define VMTREE_DURABLE_PENDING_CHANGES_H

#include <set>
#include <string>
#include <utility>

#include "disklib/base/types.h"

// Enters the marker (absolute, normal path) in the list, on the disk when this returns true.
bool EnterPendingChange(const std::string& markerPath);
// Leaves it again (nothing when it is not entered).
void LeavePendingChange(const std::string& markerPath);

// What the markers entered in the list and still there name as their temporaries and
// displaced files: by path and by the file now under that path.
struct PENDING_FILES {
    std::set<std::string> paths;
    std::set<std::pair<u64, u64>> files;   // device, inode

    bool Holds(const std::string& path) const;
};
PENDING_FILES PendingChangeFiles();

// Removes the entries no run can need any more. Called at the program's start, never while
// an operation runs: its folder changes are its own.
void ForgetStalePendingChanges();

#endif
