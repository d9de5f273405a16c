#include "vmtree/model/tree_file_stamp.h"

#include <sys/stat.h>

#include "vmtree/model/tree_file.h"
#include "vmtree/support/file_system_kind.h"
#include "vmtree/support/wide_text.h"

namespace {

// info null: nothing is there. path names the file system it is on.
TREE_FILE_STAMP StampOf(const struct stat64* info, const std::string& path)
{
    TREE_FILE_STAMP stamp;
    stamp.taken = true;
    if (info == nullptr)
        return stamp;
    stamp.present = true;
    stamp.stableInode = HasStableInodes(path);
    stamp.device = (u64)info->st_dev;
    stamp.inode = (u64)info->st_ino;
    stamp.size = (u64)info->st_size;
    stamp.modifiedNs = (u64)info->st_mtim.tv_sec * 1000000000u + (u64)info->st_mtim.tv_nsec;
    return stamp;
}

TREE_FILE_STAMP StampOf(const std::string& path)
{
    struct stat64 info;
    return StampOf(stat64(path.c_str(), &info) == 0 ? &info : nullptr, path);
}

// Exact: a tolerance of the time would pass a rewrite of the same size within it, and a
// shared folder's coarse times are all the more reason not to allow any difference.
// Renumbered inodes prove nothing (FILE_IDENTITY's rule, without its tolerance).
bool SameFile(const TREE_FILE_STAMP& a, const TREE_FILE_STAMP& b)
{
    if (a.present != b.present || a.size != b.size || a.modifiedNs != b.modifiedNs)
        return false;
    return !(a.stableInode && b.stableInode) || (a.device == b.device && a.inode == b.inode);
}

}  // namespace

TREE_FILE_STAMP TreeFileStampOf(const std::wstring& path) { return StampOf(WideToUtf8(path)); }

bool TreeFileChangedSince(const std::wstring& path, const TREE_FILE_STAMP& stamp)
{
    return stamp.taken && !SameFile(TreeFileStampOf(path), stamp);
}

bool ReadStampedTreeDataFile(const std::wstring& path, boost::shared_ptr<CVEKNode>& root,
                             TREE_FILE_STAMP* stamp)
{
    const TREE_FILE_STAMP before = TreeFileStampOf(path);
    if (!ReadTreeDataFile(path, root))
        return false;
    *stamp = before;
    return true;
}

bool NewTreeReplacesSomething(const std::wstring& path)
{
    struct stat64 info;
    return lstat64(WideToUtf8(path).c_str(), &info) == 0;
}

TREE_SAVE_RESULT SaveStampedTreeDataFile(const std::wstring& path, const CVEKNode& root,
                                         TREE_FILE_STAMP& stamp)
{
    bool changed = false;
    const REPLACE_CHECK check = [&](const std::string& target, const struct stat64* replaced) {
        changed = stamp.taken && !SameFile(StampOf(replaced, target), stamp);
        return !changed;
    };
    // The file as written, not as the name shows it afterwards: in another user's folder
    // the name may by then stand for anything, and a stamp of that would approve it next.
    struct stat64 written;
    if (!WriteTreeDataFile(path, root, check, &written))
        return changed ? TREE_FILE_CHANGED : TREE_NOT_SAVED;
    stamp = StampOf(&written, WideToUtf8(path));
    return TREE_SAVED;
}
