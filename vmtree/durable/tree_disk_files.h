// The files of one disk of a tree (its descriptor and extents): what a change must know of
// every node's disks, whichever operation it is, to tell a file of the tree from a stray one.
#ifndef VMTREE_DURABLE_TREE_DISK_FILES_H
#define VMTREE_DURABLE_TREE_DISK_FILES_H

#include <string>
#include <vector>

// Adds the files of the disk whose descriptor is at path (descriptor and extents, full paths
// as the descriptor gives them); nothing when it cannot be read.
void AddDiskFiles(const std::wstring& path, std::vector<std::wstring>& files);

#endif
