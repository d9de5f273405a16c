// The files of one node's virtual machine: where they are, whether the machine is suspended,
// whether a path lies in the node's folder, and which of them go with the node.
#ifndef VMTREE_NODEOPS_NODE_FILES_H
#define VMTREE_NODEOPS_NODE_FILES_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vmtree/model/vek_node.h"
#include "vmtree/nodeops/node_vmx_state.h"

// The folder and base name of path, its extension dropped (x/vm.vmss gives x/vm).
std::wstring PathStem(const std::wstring& path);

// Two folder paths name one folder: equal once normalised, or the same device and inode.
bool SameFolder(const std::wstring& a, const std::wstring& b);
// Two paths lie on one file system (the same device); true when either cannot be asked.
bool SameFileSystem(const std::wstring& a, const std::wstring& b);
// path (absolute, normalised) lies in folder or in a folder below it.
bool IsInsideFolder(const std::wstring& path, const std::wstring& folder);
// path names an existing folder (a link to one included).
bool IsExistingFolder(const std::wstring& path);
// A name the user typed can be a file name: not empty, no '/', not "." or "..", no control
// character (IsControlCharacter: tab, LF, DEL and C1 ones too), and one that the tree data
// file stores exactly (no U+FFFE...).
bool IsValidNewName(const std::wstring& name);

// The files of the node's machine that go with the node: the state and memory files and the
// nvram file named by its .vmx, the .vmx with its .lck, .vmsd and .vmxf, and its disks
// (extents, then descriptor). Only files in the node's own folder (or below it), and not an
// nvram file that the parent, a sibling or a child names too; with tree, not a file that any
// other node of that tree names (its .vmx and side files, state, memory, nvram, any file of
// its disks), compared by normalised path and by device and inode. Full paths; a file on the
// list need not exist.
std::vector<std::wstring> NodeFilesToRemove(const CVEKNode& node, const CVEKNode* tree);
// Files compared as the system sees them: by normalised path, and by device and inode.
class CNamedFiles {
public:
    void Add(const std::wstring& path);
    bool Holds(const std::wstring& path) const;

private:
    std::set<std::wstring> paths_;
    std::set<std::pair<unsigned long long, unsigned long long>> inodes_;
};
// Every file the nodes of tree name (as NodeFilesToRemove counts them), but those of except.
CNamedFiles TreeFilesExcept(const CVEKNode& tree, const CVEKNode* except);

// The disks whose chains a removal of files must leave whole: those of every node of tree but
// except, and every other disk (a regular file named *.vmdk) lying in a node's folder or in
// one of folders; none that is one of files.
std::vector<std::wstring> DisksToKeepWhole(const CVEKNode& tree, const CVEKNode* except,
                                           const std::vector<std::wstring>& folders,
                                           const CNamedFiles& files);
// The first of disks whose chain (the disk and every disk it hangs from, read from their
// descriptors, not from the tree) reaches one of files: a disk of the chain or a file of
// one. Empty when there is none.
std::wstring DiskHangingFrom(const std::vector<std::wstring>& disks, const CNamedFiles& files);

#endif
