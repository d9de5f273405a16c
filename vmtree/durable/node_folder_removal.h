// Removing a node's files without following a link. The node's folder is opened once, by a
// way that follows no link someone else could have planted and not through its own name, and
// every file is reached from there one folder at a time: a link in a file's way keeps the
// file, a link under the file's own name goes itself (never what it points to), and nothing
// outside the folder is removed, whatever was swapped in since the files were listed.
#ifndef VMTREE_DURABLE_NODE_FOLDER_REMOVAL_H
#define VMTREE_DURABLE_NODE_FOLDER_REMOVAL_H

#include <string>
#include <vector>

enum NODE_FOLDER_REMOVAL {
    NODE_FOLDER_REMOVED,   // every file below the folder that could be removed is gone
    NODE_FOLDER_LINKED     // the folder itself is a link, or a link on the way to it may not
                           // be followed (trusted_way.h): nothing was removed
};

// The node's folder: the one that holds its .vmx (UTF-8, absolute), up to its last '/'.
std::string NodeFolderOf(const std::string& nodeVmx);

// Removes each of files (absolute, UTF-8) that lies below the folder of nodeVmx. A file
// outside the folder, or one that cannot be removed, stays; single files are not reported.
// The folder is reached by a trusted way; when NODE_FOLDER_LINKED, *link names the link that
// kept the files (the folder itself or the one on the way).
NODE_FOLDER_REMOVAL RemoveNodeFiles(const std::string& nodeVmx,
                                    const std::vector<std::string>& files, std::string* link);

#endif
