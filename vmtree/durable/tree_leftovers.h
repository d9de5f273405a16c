// What a run killed before its commit leaves beside a tree's files: the new content of a
// disk's descriptor or extent under "<file>_VEK_TEMP" (often hundreds of MiB), the tree data
// file's and the commit marker's new content under the same ending. Before the marker is in
// place no rename has happened, so with no marker beside the tree none of them is needed by
// it any more; a disk's that a marker of another tree lists is (pending_changes.h).
#ifndef VMTREE_DURABLE_TREE_LEFTOVERS_H
#define VMTREE_DURABLE_TREE_LEFTOVERS_H

#include <cstddef>
#include <string>

#include "vmtree/model/vek_node.h"

// Removes the leftovers of the tree under root (may be null) saved at dataFile, only while
// nothing at all is under the commit marker's name (a marker, even one refused, keeps every
// file as it is). Looked at: "<file>_VEK_TEMP" of each disk file the tree names (descriptors
// and extents, beside a file that is there), of the tree data file (also where a link to it
// leads) and of the marker; "<disk file>_VEK_DEL" only as a second name of that very file,
// since a displaced file whose target is gone or differs may be the only copy of its data;
// neither when a marker in the user's list of pending changes names it.
// Only those exact names (normalised paths), each a regular file with a single name owned by
// this process's user; a link, folder, FIFO or anything else is left alone. The folders of
// the removed files are synced. Returns how many files were removed.
size_t RemoveTreeLeftovers(const CVEKNode* root, const std::wstring& dataFile);

#endif
