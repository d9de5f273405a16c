/*
 * Works out which files belong to a node's machine and compares paths the way the file system sees
 * them. CollectNodeFiles gathers the state, memory, nvram, .vmx side files and disk files of one
 * node. AddTreeFiles walks a whole tree to fill a CNamedFiles, which matches by normalised path or
 * by device and inode. NodeFilesToRemove drops every file another node also names.
 * DisksToKeepWhole and DiskHangingFrom then find any surviving disk whose chain still reaches one
 * of those files.
 */
#include "vmtree/nodeops/node_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/nodeops/node_chain_steps.h"
#include "vmtree/nodeops/node_change_guard.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_reader.h"

namespace {

// False when either stat fails, so two missing paths never count as one file.
bool SameInode(const std::wstring& a, const std::wstring& b)
{
    struct stat first;
    struct stat second;
    return stat(WideToUtf8(a).c_str(), &first) == 0 && stat(WideToUtf8(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The nvram file the node's .vmx names, resolved against its folder; empty when none.
std::wstring NvramPath(const CVEKNode& node)
{
    std::wstring state;
    std::wstring nvram;
    std::wstring path;
    if (!ReadVmxStateAndNvram(NodeVmxPath(node), state, nvram) || nvram.empty() ||
        !ResolvePath(nvram, node.directory, path))
        return std::wstring();
    return path;
}

// The parent, a sibling or a child of node names the same nvram file.
bool NvramShared(const CVEKNode& node, const std::wstring& nvramPath)
{
    // Siblings are read from node's parent's children, which include node itself, so node is
    // excluded by address; each call re-reads the other node's .vmx through NvramPath.
    auto names = [&](const CVEKNode& other) {
        return &other != &node && WideEquals(NvramPath(other), nvramPath);
    };
    if (node.parent != nullptr) {
        if (names(*node.parent))
            return true;
        for (const auto& sibling : node.parent->children)
            if (names(*sibling))
                return true;
    }
    for (const auto& child : node.children)
        if (names(*child))
            return true;
    return false;
}

}  // namespace

std::wstring PathStem(const std::wstring& path)
{
    std::wstring directory;
    std::wstring base;
    SplitFileName(path, &directory, &base, nullptr);
    return directory + base;
}

// Only a successful stat of both can answer false; a path that does not exist yet is treated as
// being on the same device.
bool SameFileSystem(const std::wstring& a, const std::wstring& b)
{
    struct stat first;
    struct stat second;
    return stat(WideToUtf8(a).c_str(), &first) != 0 ||
           stat(WideToUtf8(b).c_str(), &second) != 0 || first.st_dev == second.st_dev;
}

bool SameFolder(const std::wstring& a, const std::wstring& b)
{
    std::wstring first;
    std::wstring second;
    // Normalised text is tried first; the device and inode test then catches two spellings of one
    // folder, such as a link, and also answers for folders that fail to normalise.
    if (NormalizePath(a, first) && NormalizePath(b, second)) {
        StripTrailingSlash(first);
        StripTrailingSlash(second);
        if (WideEquals(first, second))
            return true;
    }
    return SameInode(a, b);
}

bool IsInsideFolder(const std::wstring& path, const std::wstring& folder)
{
    std::wstring normalPath;
    std::wstring normalFolder;
    if (!NormalizePath(path, normalPath) || !NormalizePath(folder, normalFolder))
        return false;
    StripTrailingSlash(normalFolder);
    // The slash stops a sibling prefix from matching: for folder /vm/a, /vm/a/x.vmdk is inside but
    // /vm/ab/x.vmdk is not.
    normalFolder += L"/";
    // Strictly longer, so the folder itself (/vm/a/) does not count as inside.
    return normalPath.size() > normalFolder.size() &&
           normalPath.compare(0, normalFolder.size(), normalFolder) == 0;
}

bool IsExistingFolder(const std::wstring& path)
{
    struct stat info;
    return stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsValidNewName(const std::wstring& name)
{
    // The name goes into the tree data file, which must give it back as it was typed; a
    // control character the file could hold still makes a name no one can read or type.
    return !name.empty() && name.find(L'/') == std::wstring::npos && name != L"." &&
           name != L".." &&
           std::none_of(name.begin(), name.end(), IsControlCharacter) && IsStoredExactly(name);
}

namespace {

// The files of node's machine; with ownFolderOnly only those in its folder (or below it),
// and not an nvram file its parent, a sibling or a child names too.
std::vector<std::wstring> CollectNodeFiles(const CVEKNode& node, bool ownFolderOnly)
{
    std::vector<std::wstring> files;
    const auto inside = [&](const std::wstring& path) {
        return !ownFolderOnly || IsInsideFolder(path, node.directory);
    };
    const std::wstring vmxPath = NodeVmxPath(node);
    std::wstring state;
    std::wstring nvram;
    // An unreadable .vmx yields no state or nvram file, but the .vmx, its lock and side files and
    // the disks are still listed.
    if (!ReadVmxStateAndNvram(vmxPath, state, nvram)) {
        state.clear();
        nvram.clear();
    }
    std::wstring path;
    if (!state.empty() && ResolvePath(state, node.directory, path) && inside(path)) {
        files.push_back(path);
        // The memory file is named from the state file's stem, so x/vm.vmss gives x/vm.vmem, in
        // the state file's folder and not the .vmx's.
        files.push_back(PathStem(path) + L".vmem");
    }
    // The shared-nvram check runs only for the node's own removal list; when filling a tree's
    // named set every node's nvram counts.
    if (!nvram.empty() && ResolvePath(nvram, node.directory, path) && inside(path) &&
        !(ownFolderOnly && NvramShared(node, path)))
        files.push_back(path);
    files.push_back(vmxPath);
    files.push_back(vmxPath + L".lck");
    files.push_back(PathStem(vmxPath) + L".vmsd");
    files.push_back(PathStem(vmxPath) + L".vmxf");
    // A disk entry that does not resolve contributes nothing, not even its descriptor.
    for (const std::wstring& entry : node.hardDisks) {
        if (ResolvePath(entry, node.directory, path) && inside(path))
            AddDiskFiles(path, files);
    }
    return files;
}

void AddTreeFiles(const CVEKNode& node, const CVEKNode* except, CNamedFiles& set)
{
    // Only except's own files are skipped; its children are still walked and added.
    if (&node != except)
        for (const std::wstring& file : CollectNodeFiles(node, false))
            set.Add(file);
    for (const auto& child : node.children)
        AddTreeFiles(*child, except, set);
}

}  // namespace

std::vector<std::wstring> NodeFilesToRemove(const CVEKNode& node, const CVEKNode* tree)
{
    std::vector<std::wstring> files = CollectNodeFiles(node, true);
    if (tree == nullptr)
        return files;
    // Every other node's files are gathered, so a file named both by node and by another node (by
    // path or by inode) stays on disk.
    CNamedFiles named;
    AddTreeFiles(*tree, &node, named);
    std::vector<std::wstring> own;
    for (const std::wstring& file : files)
        if (!named.Holds(file))
            own.push_back(file);
    return own;
}

// A path that cannot be normalised is kept by inode only, and a missing file by path only; Holds
// accepts either match.
void CNamedFiles::Add(const std::wstring& path)
{
    std::wstring normal;
    if (NormalizePath(path, normal))
        paths_.insert(normal);
    struct stat info;
    if (stat(WideToUtf8(path).c_str(), &info) == 0)
        inodes_.insert({(unsigned long long)info.st_dev, (unsigned long long)info.st_ino});
}

bool CNamedFiles::Holds(const std::wstring& path) const
{
    std::wstring normal;
    if (NormalizePath(path, normal) && paths_.count(normal) != 0)
        return true;
    struct stat info;
    return stat(WideToUtf8(path).c_str(), &info) == 0 &&
           inodes_.count({(unsigned long long)info.st_dev, (unsigned long long)info.st_ino}) != 0;
}

CNamedFiles TreeFilesExcept(const CVEKNode& tree, const CVEKNode* except)
{
    CNamedFiles named;
    AddTreeFiles(tree, except, named);
    return named;
}

namespace {

bool IsRegularFile(const std::wstring& path)
{
    struct stat info;
    return stat(WideToUtf8(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The regular files named *.vmdk in folder (not below it): disks, or their extents.
void AddVmdkFilesIn(const std::wstring& folder, std::vector<std::wstring>& disks)
{
    const std::string path = WideToUtf8(folder);
    DIR* listing = opendir(path.c_str());
    if (listing == nullptr)
        return;
    const std::string ending = ".vmdk";
    // Every entry ending in .vmdk is taken whatever its type, and a name that is just ".vmdk" is
    // not; DisksToKeepWhole then keeps only regular files.
    while (const dirent* item = readdir(listing)) {
        const std::string name = item->d_name;
        if (name.size() > ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            disks.push_back(Utf8ToWide(path + "/" + name));
    }
    closedir(listing);
}

void AddNodeFolders(const CVEKNode& node, std::vector<std::wstring>& folders)
{
    // Each node contributes its own folder, so the scan covers the folder of every node in the
    // tree, except included.
    folders.push_back(node.directory);
    for (const auto& child : node.children)
        AddNodeFolders(*child, folders);
}

void AddNodeDisks(const CVEKNode& node, const CVEKNode* except, std::vector<std::wstring>& disks)
{
    if (&node != except)
        for (const std::wstring& disk : NodeDiskSet(node))
            disks.push_back(disk);
    for (const auto& child : node.children)
        AddNodeDisks(*child, except, disks);
}

// disk is one of files, or one of its extents is.
bool DiskFileAmong(const std::wstring& disk, const CNamedFiles& files)
{
    // The descriptor is tried first; its extents, from AddDiskFiles, are checked only when the
    // descriptor itself is not held.
    if (files.Holds(disk))
        return true;
    std::vector<std::wstring> own;
    AddDiskFiles(disk, own);
    for (const std::wstring& file : own)
        if (files.Holds(file))
            return true;
    return false;
}

}  // namespace

std::vector<std::wstring> DisksToKeepWhole(const CVEKNode& tree, const CVEKNode* except,
                                           const std::vector<std::wstring>& folders,
                                           const CNamedFiles& files)
{
    std::vector<std::wstring> candidates;
    AddNodeDisks(tree, except, candidates);
    // Folders are deduplicated by normalised path in listed, so two spellings of one folder are
    // scanned once; candidates themselves may repeat.
    std::vector<std::wstring> scanned = folders;
    AddNodeFolders(tree, scanned);
    std::set<std::wstring> listed;
    for (const std::wstring& folder : scanned) {
        std::wstring normal;
        if (NormalizePath(folder, normal) && listed.insert(normal).second)
            AddVmdkFilesIn(normal, candidates);
    }
    // Only a regular file is read: a named pipe under a disk's name would hold the look.
    std::vector<std::wstring> disks;
    for (const std::wstring& disk : candidates)
        if (IsRegularFile(disk) && !files.Holds(disk))
            disks.push_back(disk);
    return disks;
}

std::wstring DiskHangingFrom(const std::vector<std::wstring>& disks, const CNamedFiles& files)
{
    // The disk returned is the starting disk whose chain reaches a removed file, not the chain
    // member that matched; a later start is not tried once one is found.
    for (const std::wstring& start : disks)
        for (const std::wstring& disk : DisksOfChains({start}))
            if (DiskFileAmong(disk, files))
                return start;
    return std::wstring();
}
