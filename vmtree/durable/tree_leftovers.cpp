#include "vmtree/durable/tree_leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/commit_marker.h"
#include "vmtree/durable/pending_changes.h"
#include "vmtree/durable/tree_disk_files.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

bool LstatOf(const std::string& path, struct stat64* info)
{
    return lstat64(path.c_str(), info) == 0;
}

bool IsOwnRegular(const struct stat64& info)
{
    return S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

// Nothing at all under the marker's name: no commit has begun, none is to be finished.
bool NoMarkerThere(const std::string& markerPath)
{
    struct stat64 info;
    return !LstatOf(markerPath, &info) && errno == ENOENT;
}

// Absolute and normal, or empty.
std::string NormalPath(const std::wstring& path)
{
    std::wstring normal;
    return IsAbsolutePath(path) && NormalizePath(path, normal) ? WideToUtf8(normal)
                                                               : std::string();
}

class CLeftoverRemoval {
public:
    // A temporary this program makes for file: its own regular file with a single name.
    // withTarget: only beside a file that is there (a disk's temporary without its disk is
    // not what a killed run leaves).
    void RemoveTemporaryOf(const std::string& file, bool withTarget,
                           const PENDING_FILES& pending = PENDING_FILES())
    {
        struct stat64 target;
        struct stat64 info;
        const std::string temporary = file + FILE_REPLACE_TEMP_SUFFIX;
        if (file.empty() || (withTarget && !LstatOf(file, &target)) ||
            !LstatOf(temporary, &info) || !IsOwnRegular(info) || info.st_nlink != 1 ||
            pending.Holds(temporary))
            return;
        Remove(temporary);
    }

    // A displaced name that is only a second name of file itself: removing it loses nothing.
    void RemoveSecondNameOf(const std::string& file, const PENDING_FILES& pending)
    {
        struct stat64 target;
        struct stat64 info;
        const std::string displaced = file + FILE_REPLACE_DELETE_SUFFIX;
        if (file.empty() || !LstatOf(file, &target) || !IsOwnRegular(target) ||
            !LstatOf(displaced, &info) || !IsOwnRegular(info) ||
            info.st_dev != target.st_dev || info.st_ino != target.st_ino ||
            pending.Holds(displaced))
            return;
        Remove(displaced);
    }

    // Each folder a removal changed, synced once.
    size_t SyncFolders() const
    {
        for (const std::string& file : folderFiles_)
            FileSyncFolderOf(file.c_str());
        return removed_;
    }

private:
    void Remove(const std::string& path)
    {
        if (!FileRemoveStale(path.c_str()))
            return;
        ++removed_;
        const std::string folder = path.substr(0, path.rfind('/'));
        if (folders_.insert(folder).second)
            folderFiles_.push_back(path);
    }

    size_t removed_ = 0;
    std::set<std::string> folders_;
    std::vector<std::string> folderFiles_;
};

std::set<std::string> TreeDiskFiles(const CVEKNode* root)
{
    std::set<std::string> normal;
    if (root == nullptr)
        return normal;
    std::vector<std::wstring> files;
    AddTreeDiskFiles(*root, files);
    for (const std::wstring& file : files) {
        const std::string path = NormalPath(file);
        if (!path.empty())
            normal.insert(path);
    }
    return normal;
}

// Where the tree data file's save writes its temporary when the file is a link.
std::string LinkedDataFile(const std::string& dataFile)
{
    char* resolved = realpath(dataFile.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    const std::string path = NormalPath(Utf8ToWide(resolved));
    free(resolved);
    return path == dataFile ? std::string() : path;
}

}  // namespace

size_t RemoveTreeLeftovers(const CVEKNode* root, const std::wstring& dataFile)
{
    const std::string treeFile = CommitMarkerTreeFile(CommitMarkerPath(dataFile));
    if (treeFile.empty())
        return 0;
    const std::string markerPath = WideToUtf8(CommitMarkerPath(Utf8ToWide(treeFile)));
    if (!NoMarkerThere(markerPath))
        return 0;
    CLeftoverRemoval removal;
    // A disk may be another tree's too: what a change of that tree, cut short, still needs
    // for its finish is no leftover.
    const PENDING_FILES pending = PendingChangeFiles();
    for (const std::string& file : TreeDiskFiles(root)) {
        removal.RemoveTemporaryOf(file, true, pending);
        removal.RemoveSecondNameOf(file, pending);
    }
    removal.RemoveTemporaryOf(treeFile, false);
    removal.RemoveTemporaryOf(LinkedDataFile(treeFile), false);
    removal.RemoveTemporaryOf(markerPath, false);
    return removal.SyncFolders();
}
