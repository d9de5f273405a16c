// The disk files a tree names: what a change must know of every node's disks, whichever
// operation it is, to tell a file of the tree from a stray one.
#ifndef VMTREE_DURABLE_TREE_DISK_FILES_H
#define VMTREE_DURABLE_TREE_DISK_FILES_H

#include <string>
#include <vector>

#include "vmtree/model/vek_node.h"

// Adds the files of the disk whose descriptor is at path (descriptor and extents, full paths
// as the descriptor gives them); nothing when it cannot be read.
void AddDiskFiles(const std::wstring& path, std::vector<std::wstring>& files);

// Adds every file of the disks of tree and the nodes below it (descriptors and extents, full
// paths as the tree and the descriptors give them).
void AddTreeDiskFiles(const CVEKNode& tree, std::vector<std::wstring>& files);

#endif
