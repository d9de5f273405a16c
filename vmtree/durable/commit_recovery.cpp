#include "vmtree/durable/commit_recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disklib/base/file.h"
#include "disklib/base/file_made.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/durable/node_folder_removal.h"
#include "vmtree/support/held_fd.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vek_suffix.h"

namespace {

// CHECK_WRITTEN: a target the commit had replaced was written since, its old file kept.
enum CHECK { CHECK_OK, CHECK_REFUSED, CHECK_CHANGED, CHECK_MISSING, CHECK_WRITTEN };

bool Exists(const FILE_IDENTITY& identity)
{
    return identity.inode != 0;
}

// Absolute, with no empty, "." or ".." part: what the program writes, and nothing that can
// lead out of the folder it names.
bool IsAbsoluteNormal(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// What is under path: 0 nothing, else the st_mode's file type.
mode_t TypeOf(const std::string& path)
{
    struct stat64 info;
    return lstat64(path.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

std::string Displaced(const std::string& target)
{
    return target + FILE_REPLACE_DELETE_SUFFIX;
}

// The record is the user's own; still, a pair renames only a temporary of ours onto its
// target. Whether the tree names the target is not asked: where a commit moved a descriptor
// aside, the disk's other files cannot be listed from it until the commit is finished.
bool PairIsOurs(const COMMIT_PAIR& pair)
{
    const mode_t temporary = TypeOf(pair.temporary);
    return IsAbsoluteNormal(pair.target) &&
           pair.temporary == pair.target + FILE_REPLACE_TEMP_SUFFIX &&
           (temporary == 0 || temporary == S_IFREG);
}

// The two names of a renamed .vmx: one folder, one name the other with "_VEK" added.
bool VmxNamesAreOurs(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree)
{
    if (marker.vmxBefore.empty() && marker.vmxAfter.empty())
        return true;
    const bool beforeLonger = marker.vmxBefore.size() > marker.vmxAfter.size();
    const std::wstring longer = Utf8ToWide(beforeLonger ? marker.vmxBefore : marker.vmxAfter);
    const std::string& shorter = beforeLonger ? marker.vmxAfter : marker.vmxBefore;
    return IsAbsoluteNormal(marker.vmxBefore) && IsAbsoluteNormal(marker.vmxAfter) &&
           EndsWithVekSuffix(longer) && WideToUtf8(StripLast4(longer)) == shorter &&
           (tree.namesVmx(marker.vmxBefore) || tree.namesVmx(marker.vmxAfter));
}

// A file of the removed node: a file or a link in its folder that no other node names, and
// never the tree's own files.
bool RemovalIsOurs(const std::string& path, const CHANGE_RECORD_TEXT& marker,
                   const COMMIT_TREE& tree)
{
    const mode_t type = TypeOf(path);
    const std::string folder = NodeFolderOf(marker.nodeVmx) + "/";
    if (!IsAbsoluteNormal(path) || path.compare(0, folder.size(), folder) != 0 ||
        !(type == 0 || type == S_IFREG || type == S_IFLNK) || path == marker.treeFile)
        return false;
    const FILE_IDENTITY identity = IdentityOf(path);
    if (Exists(identity) && identity == IdentityOf(marker.treeFile))
        return false;
    return !tree.othersName(path, marker.nodeVmx);
}

bool TakesOut(const std::string& operation)
{
    return operation == COMMIT_OPERATION_MERGE || operation == COMMIT_OPERATION_DELETE;
}

bool OperationIsOurs(const std::string& operation)
{
    return operation.empty() || TakesOut(operation) || operation == COMMIT_OPERATION_CREATE;
}

// The tree data file's folder is the one the record was written for, not a copy of it.
bool TreeFolderIsOurs(const CHANGE_RECORD_TEXT& marker)
{
    u64 device = 0;
    u64 inode = 0;
    return FolderIdentityOf(marker.treeFile, &device, &inode) &&
           (inode == marker.treeFolderInode || !HasStableInodes(marker.treeFile));
}

bool MarkerIsOurs(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree)
{
    if (!OperationIsOurs(marker.operation) || !TreeFolderIsOurs(marker))
        return false;
    for (const COMMIT_PAIR& pair : marker.pairs)
        if (!PairIsOurs(pair))
            return false;
    if (!VmxNamesAreOurs(marker, tree))
        return false;
    if ((!marker.removals.empty() || !marker.operation.empty()) &&
        !IsAbsoluteNormal(marker.nodeVmx))
        return false;
    if (TakesOut(marker.operation) && tree.namesVmx(marker.nodeVmx) &&
        !tree.canTakeOut(marker.operation, marker.nodeVmx))
        return false;
    for (const std::string& path : marker.removals)
        if (!RemovalIsOurs(path, marker, tree))
            return false;
    return true;
}

// The target's old file under the displaced name as recorded, a file apart from the target
// (not a second name of it): the target was replaced.
bool OldFileKeptApart(const COMMIT_PAIR& pair)
{
    const std::string displaced = Displaced(pair.target);
    return Exists(pair.targetWas) && IdentityOf(displaced) == pair.targetWas &&
           !FileIsSameFile(displaced.c_str(), pair.target.c_str());
}

// A pair is done when its target is the temporary the record named; it is to be finished
// when the temporary is still there as recorded and the target as the operation saw it (or,
// where the file system has no hard links, moved aside). A temporary gone from beside a
// target that is not it (removed by hand, or by another tree's look) is missing: its data is
// nowhere, and nothing of the commit may go on.
CHECK PairUnchanged(const COMMIT_PAIR& pair, std::string* changed)
{
    const FILE_IDENTITY temporary = IdentityOf(pair.temporary);
    const FILE_IDENTITY target = IdentityOf(pair.target);
    if (!Exists(temporary)) {
        if (!Exists(pair.temporaryWas) || target == pair.temporaryWas)
            return CHECK_OK;
        // The old file kept apart from the target: the temporary took the target's name and
        // the new file was written since.
        const bool swappedAndWritten = Exists(target) && OldFileKeptApart(pair);
        *changed = swappedAndWritten ? pair.target : pair.temporary;
        return swappedAndWritten ? CHECK_WRITTEN : CHECK_MISSING;
    }
    if (!(temporary == pair.temporaryWas)) {
        *changed = pair.temporary;
        return CHECK_CHANGED;
    }
    const bool asSeen = Exists(target) ? target == pair.targetWas
                                       : !Exists(pair.targetWas) ||
                                             IdentityOf(Displaced(pair.target)) == pair.targetWas;
    if (!asSeen)
        *changed = pair.target;
    return asSeen ? CHECK_OK : CHECK_CHANGED;
}

// An empty file made since the record was first written: a run cut between making a file and
// recording it (its status changed no earlier than the record's own time, kept where only
// the user can write it), before anything was written into it.
bool EmptyMadeSinceRecord(const struct stat64& info, const std::string& path,
                          const CHANGE_RECORD_TEXT& marker)
{
    const u64 changedNs = (u64)info.st_ctim.tv_sec * 1000000000u + (u64)info.st_ctim.tv_nsec;
    const u64 slack = HasStableInodes(path) ? 0 : FILE_TIME_TOLERANCE_NS;
    return info.st_size == 0 && changedNs + slack >= marker.sinceNs;
}

// The file under a name the change listed before making it is the one this change made: a
// regular file of this user with a single name, still the file whose identity the record got
// when the run made it (was), or, without one, empty and made since the record. Another
// run's file under the name (another computer's change of the same disks) is none of these.
// The same for the name in the open folder at path's place (AT_FDCWD: path itself).
bool MadeFileIsOursAt(int folderFd, const std::string& name, const std::string& path,
                      const FILE_IDENTITY& was, const CHANGE_RECORD_TEXT& marker)
{
    struct stat64 info;
    if (fstatat64(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1)
        return false;
    if (!Exists(was))
        return EmptyMadeSinceRecord(info, path, marker);
    return IsStillMadeFile(folderFd == AT_FDCWD ? IdentityOf(path) : IdentityAt(folderFd, name),
                           was);
}

bool MadeFileIsOurs(const std::string& path, const FILE_IDENTITY& was,
                    const CHANGE_RECORD_TEXT& marker)
{
    return MadeFileIsOursAt(AT_FDCWD, path, path, was, marker);
}

// Removes the made file at path from its folder held open as the trusted walk reached it, only
// while it is still the file the run made: a folder swapped for a link meanwhile never has a
// file of the user's elsewhere removed.
bool RemoveMadeFile(const std::string& path, const FILE_IDENTITY& was,
                    const CHANGE_RECORD_TEXT& marker)
{
    const size_t slash = path.rfind('/');
    std::string plantedLink;
    CHeldFd folder(OpenFolderByTrustedWay(slash == 0 ? "/" : path.substr(0, slash), true,
                                          &plantedLink));
    const std::string name = path.substr(slash + 1);
    return folder.Get() >= 0 && MadeFileIsOursAt(folder.Get(), name, path, was, marker) &&
           unlinkat(folder.Get(), name.c_str(), 0) == 0;
}

bool IsCreate(const CHANGE_RECORD_TEXT& marker)
{
    return marker.operation == COMMIT_OPERATION_CREATE;
}

// The node's files go only as they were: a file changed or put there since is not its own.
// Only create child lists files before they are made: a merge's or a delete's lists what was
// there. A file of create child whose identity the record never got is left out, not taken
// for a change (RemovalsOfThisChange).
bool RemovalsUnchanged(const CHANGE_RECORD_TEXT& marker, std::string* changed)
{
    for (size_t i = 0; i < marker.removals.size(); ++i) {
        const FILE_IDENTITY now = IdentityOf(marker.removals[i]);
        const FILE_IDENTITY& was = marker.removalsWere[i];
        if (!Exists(now) || now == was)
            continue;
        if (IsCreate(marker) &&
            (!Exists(was) || MadeFileIsOurs(marker.removals[i], was, marker)))
            continue;
        *changed = marker.removals[i];
        return false;
    }
    return true;
}

// The files the look removes with the node: for create child only those it made.
std::vector<std::string> RemovalsOfThisChange(const CHANGE_RECORD_TEXT& marker)
{
    if (!IsCreate(marker))
        return marker.removals;
    std::vector<std::string> ours;
    for (size_t i = 0; i < marker.removals.size(); ++i)
        if (MadeFileIsOurs(marker.removals[i], marker.removalsWere[i], marker))
            ours.push_back(marker.removals[i]);
    return ours;
}

CHECK CheckMarker(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree, bool removing,
                  std::string* changed)
{
    if (!MarkerIsOurs(marker, tree))
        return CHECK_REFUSED;
    for (const COMMIT_PAIR& pair : marker.pairs) {
        const CHECK check = PairUnchanged(pair, changed);
        if (check != CHECK_OK)
            return check;
    }
    return !removing || RemovalsUnchanged(marker, changed) ? CHECK_OK : CHECK_CHANGED;
}

// The files the change made before its commit (its temporaries, the tree data file's), each
// only while it is still the file the run made; the pairs' temporaries are the commit's.
void RemoveMadeFiles(const CHANGE_RECORD_TEXT& marker)
{
    // A record of an earlier version never recorded which files its run made.
    if (marker.madeWere.size() != marker.made.size())
        return;
    std::vector<std::string> removed;
    for (size_t i = 0; i < marker.made.size(); ++i) {
        const std::string& path = marker.made[i];
        bool paired = false;
        for (const COMMIT_PAIR& pair : marker.pairs)
            paired = paired || pair.temporary == path;
        if (!paired && IsAbsoluteNormal(path) && RemoveMadeFile(path, marker.madeWere[i], marker))
            removed.push_back(path);
    }
    SyncFoldersHolding(removed);
}

// One pair's temporary under its target's name.
bool FinishPair(const COMMIT_PAIR& pair)
{
    return !Exists(IdentityOf(pair.temporary)) ||
           FileRename(pair.temporary.c_str(), pair.target.c_str());
}

// The old target moved aside, once the rename that replaced it is on the disk: only the old
// target itself, and only beside a target that is there (without one, the displaced file is
// all there is).
void RemoveDisplaced(const COMMIT_PAIR& pair)
{
    const std::string displaced = Displaced(pair.target);
    if (FileExists(pair.target.c_str()) && Exists(pair.targetWas) &&
        IdentityOf(displaced) == pair.targetWas)
        FileRemoveStale(displaced.c_str());
}

// A commit that cannot go on leaves no name the tree relies on missing: a target moved aside
// (where the file system has no hard links) and not yet replaced gets its old file back.
void RestoreMissingTargets(const CHANGE_RECORD_TEXT& marker)
{
    std::vector<std::string> restored;
    for (const COMMIT_PAIR& pair : marker.pairs) {
        const std::string displaced = Displaced(pair.target);
        if (!Exists(IdentityOf(pair.target)) && Exists(pair.targetWas) &&
            IdentityOf(displaced) == pair.targetWas &&
            FileRename(displaced.c_str(), pair.target.c_str()))
            restored.push_back(pair.target);
    }
    SyncFoldersHolding(restored);
}

// How a pair of a change that cannot be finished stands for undoing it.
enum PAIR_UNDO {
    PAIR_SWAPPED,   // the target is the new file as recorded, its old file kept apart
    PAIR_WAITING,   // the target was not replaced: its temporary, if any, is still ours
    PAIR_STUCK      // neither: undoing would lose data (or the old file is gone)
};

PAIR_UNDO UndoStateOf(const COMMIT_PAIR& pair)
{
    const FILE_IDENTITY temporary = IdentityOf(pair.temporary);
    if (Exists(temporary) && !(temporary == pair.temporaryWas))
        return PAIR_STUCK;
    const FILE_IDENTITY target = IdentityOf(pair.target);
    if (!Exists(target))
        return PAIR_STUCK;
    if (target == pair.temporaryWas)
        return !Exists(temporary) && OldFileKeptApart(pair) ? PAIR_SWAPPED : PAIR_STUCK;
    // Still the old file, perhaps written since (its inode tells it where inodes are
    // stable); a separate file under the displaced name means the target was replaced.
    const bool oldFile = target == pair.targetWas ||
                         (Exists(pair.targetWas) && target.stableInode &&
                          pair.targetWas.stableInode && target.inode == pair.targetWas.inode);
    const std::string displaced = Displaced(pair.target);
    return oldFile && (!Exists(IdentityOf(displaced)) ||
                       FileIsSameFile(displaced.c_str(), pair.target.c_str()))
               ? PAIR_WAITING
               : PAIR_STUCK;
}

enum UNDO {
    UNDO_NOT_POSSIBLE,
    UNDO_SPENT,    // only second names went: the disks were as before already
    UNDO_DONE,
    UNDO_FAILED    // a rename failed: the record stays for the next look
};

// Renames each replaced target's old file back over it, the last replaced first.
bool PutOldFilesBack(const CHANGE_RECORD_TEXT& marker, bool* renamed)
{
    std::vector<std::string> targets;
    bool done = true;
    for (auto pair = marker.pairs.rbegin(); pair != marker.pairs.rend() && done; ++pair) {
        if (UndoStateOf(*pair) != PAIR_SWAPPED)
            continue;
        done = FileRename(Displaced(pair->target).c_str(), pair->target.c_str());
        if (done) {
            targets.push_back(pair->target);
            *renamed = true;
        }
    }
    SyncFoldersHolding(targets);
    return done;
}

// Temporaries still as recorded, and displaced names that are only second names of their
// target: nothing of them exists nowhere else.
void RemoveLeftNewFiles(const CHANGE_RECORD_TEXT& marker, bool* removed)
{
    std::vector<std::string> paths;
    for (const COMMIT_PAIR& pair : marker.pairs) {
        const std::string displaced = Displaced(pair.target);
        if (Exists(pair.temporaryWas) && IdentityOf(pair.temporary) == pair.temporaryWas &&
            FileRemoveStale(pair.temporary.c_str())) {
            paths.push_back(pair.temporary);
            *removed = true;
        }
        if (FileIsSameFile(displaced.c_str(), pair.target.c_str()) &&
            FileRemoveStale(displaced.c_str()))
            paths.push_back(displaced);
    }
    SyncFoldersHolding(paths);
}

// A change that cannot be finished, undone while that loses nothing: every target it
// replaced is still its new file as recorded with the old file kept under the displaced name,
// and every temporary left is as recorded. The old files go back (the last replaced first),
// the temporaries go, and so does the record: the tree and its disks are as before the change.
// Only for a change that can never be finished (a new file gone) or that had replaced a
// target: one whose targets all wait for a finish keeps its temporaries until the user
// chooses. A merge or delete whose node the saved tree no longer names is not undone: the
// node's data would be nowhere.
UNDO UndoChange(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree, CHECK check,
                const std::wstring& recordPath)
{
    if (marker.pairs.empty() || marker.operation == COMMIT_OPERATION_CREATE ||
        (TakesOut(marker.operation) && !tree.namesVmx(marker.nodeVmx)))
        return UNDO_NOT_POSSIBLE;
    bool anySwapped = false;
    for (const COMMIT_PAIR& pair : marker.pairs) {
        const PAIR_UNDO state = UndoStateOf(pair);
        if (state == PAIR_STUCK)
            return UNDO_NOT_POSSIBLE;
        anySwapped = anySwapped || state == PAIR_SWAPPED;
    }
    if (!anySwapped && check != CHECK_MISSING)
        return UNDO_NOT_POSSIBLE;
    bool changedFiles = false;
    if (!PutOldFilesBack(marker, &changedFiles))
        return UNDO_FAILED;
    RemoveLeftNewFiles(marker, &changedFiles);
    if (!RemoveChangeRecord(recordPath))
        return UNDO_FAILED;
    return changedFiles ? UNDO_DONE : UNDO_SPENT;
}

// A change whose record no longer applies: a merge or delete whose node the saved tree no
// longer names (taken out since, here or on another computer), or one with no new file
// left (each temporary gone), which cannot be finished. A new node's files are new files too:
// a create keeps its record.
COMMIT_RECOVERY NoLongerApplies(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree)
{
    if (TakesOut(marker.operation) && !tree.namesVmx(marker.nodeVmx))
        return COMMIT_DROPPED_NODE_GONE;
    if (marker.pairs.empty() || marker.operation == COMMIT_OPERATION_CREATE)
        return COMMIT_NONE;
    for (const COMMIT_PAIR& pair : marker.pairs)
        if (Exists(IdentityOf(pair.temporary)))
            return COMMIT_NONE;
    return COMMIT_DROPPED_FILES_GONE;
}

// Before a save that names the .vmx vmxAfter, that name exists (a second name of the file).
bool AddVmxAfterName(const CHANGE_RECORD_TEXT& marker)
{
    if (marker.vmxBefore.empty() || Exists(IdentityOf(marker.vmxAfter)) ||
        !Exists(IdentityOf(marker.vmxBefore)))
        return true;
    const int linked = FileLink(marker.vmxBefore.c_str(), marker.vmxAfter.c_str());
    if (linked == 1 ? !FileRename(marker.vmxBefore.c_str(), marker.vmxAfter.c_str())
                    : linked != 0)
        return false;
    return FileSyncFolderOf(marker.vmxAfter.c_str());
}

// The record of the change a look finishes, told of the files the look makes.
struct LOOK_RECORD {
    CRecordFile* held;
    CHANGE_RECORD_TEXT marker;
};

bool RecordLooksFile(const char* path, void* record)
{
    LOOK_RECORD* look = static_cast<LOOK_RECORD*>(record);
    return RecordMadeFile(look->held, &look->marker, path);
}

// The tree saved, its temporary recorded as made by this change before the tree goes in: a
// look cut short during the save leaves a file the next look knows as the change's own.
bool SaveRecordingMade(const CHANGE_RECORD_TEXT& marker, CRecordFile* held, const COMMIT_TREE& tree)
{
    LOOK_RECORD look = {held, marker};
    FILE_MADE_CALLBACK previous = nullptr;
    void* previousUser = nullptr;
    FileSetMadeCallback(RecordLooksFile, &look, &previous, &previousUser);
    const bool saved = tree.save();
    FileSetMadeCallback(previous, previousUser);
    return saved;
}

// The node out of the saved tree, as the operation would have left it.
bool TakeOutAndSave(const CHANGE_RECORD_TEXT& marker, CRecordFile* held, const COMMIT_TREE& tree)
{
    if (tree.namesVmx(marker.nodeVmx))
        tree.takeOut(marker.nodeVmx, marker.vmxBefore, marker.vmxAfter);
    return AddVmxAfterName(marker) && SaveRecordingMade(marker, held, tree);
}

// Every name the recovery changed, on the disk before the record that lists them goes.
void SyncFoldersOf(const CHANGE_RECORD_TEXT& marker)
{
    std::vector<std::string> paths = marker.removals;
    for (const COMMIT_PAIR& pair : marker.pairs)
        paths.push_back(pair.target);
    if (!marker.vmxBefore.empty())
        paths.push_back(marker.vmxBefore);
    SyncFoldersHolding(paths);
}

// A renamed .vmx under the name the tree gives it, and under that name only.
bool SettleVmxName(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree)
{
    if (marker.vmxBefore.empty())
        return true;
    const bool afterNamed = tree.namesVmx(marker.vmxAfter);
    const std::string& named = afterNamed ? marker.vmxAfter : marker.vmxBefore;
    const std::string& other = afterNamed ? marker.vmxBefore : marker.vmxAfter;
    if (Exists(IdentityOf(named))) {
        // A second name the operation added, or the old one it had yet to drop.
        if (FileIsSameFile(named.c_str(), other.c_str()) && FileRemoveStale(other.c_str()))
            FileSyncFolderOf(other.c_str());
        return true;
    }
    if (!Exists(IdentityOf(other)))
        return true;
    if (!FileRename(other.c_str(), named.c_str()))
        return false;
    FileSyncFolderOf(named.c_str());
    return true;
}

// Something made since the record was written depends on the node it would take out: a disk
// hanging from a file it would remove, or a child it did not see (*dependent names it).
bool NodeStillNeeded(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree,
                     std::string* dependent)
{
    if (!marker.removals.empty())
        *dependent = tree.dependentOn(marker.nodeVmx, marker.removals);
    if (dependent->empty() && tree.namesVmx(marker.nodeVmx))
        *dependent = tree.childSince(marker.nodeVmx,
                                     marker.childrenListed ? &marker.children : nullptr);
    return !dependent->empty();
}

// The node stays as it stands, in the tree or out of it, with every file; only its renamed
// .vmx takes the name the tree gives it. The change is over: its record goes.
COMMIT_RECOVERY KeepNeededNode(const CHANGE_RECORD_TEXT& marker, const COMMIT_TREE& tree,
                               const std::wstring& recordPath)
{
    if (!SettleVmxName(marker, tree))
        return COMMIT_FAILED;
    SyncFoldersOf(marker);
    if (!RemoveChangeRecord(recordPath))
        return COMMIT_FAILED;
    return tree.namesVmx(marker.nodeVmx) ? COMMIT_KEPT_NODE : COMMIT_KEPT_FILES;
}

}  // namespace

namespace {

// FinishInterruptedCommit on a record this look holds.
COMMIT_RECOVERY FinishHeldRecord(CRecordFile* held, const std::wstring& recordPath,
                                 const std::string& treeFile, const COMMIT_TREE& tree,
                                 std::wstring* title, std::string* operation,
                                 std::string* changed, std::string* keptFolder)
{
    const std::string path = WideToUtf8(recordPath);
    CHANGE_RECORD_TEXT marker;
    if (!ReadChangeRecord(recordPath, &marker))
        return TypeOf(path) == S_IFREG ? COMMIT_UNREADABLE : COMMIT_NOT_A_FILE;
    // Another tree whose path has the same digest.
    if (!SameTreeFile(marker.treeFile, treeFile))
        return COMMIT_NONE;
    *title = marker.title;
    *operation = marker.operation;
    *changed = PlantedLinkOnWaysOf(marker);
    if (!changed->empty())
        return COMMIT_PLANTED_LINK;
    const bool takingOut = TakesOut(marker.operation);
    // A merge or delete cut short before its commit: nothing of it reached the tree's files.
    if (takingOut && !marker.committing && TreeFolderIsOurs(marker)) {
        RemoveMadeFiles(marker);
        return RemoveChangeRecord(recordPath) ? COMMIT_NONE : COMMIT_FAILED;
    }
    if (!MarkerIsOurs(marker, tree))
        return COMMIT_REFUSED;
    RemoveMadeFiles(marker);
    // The node's files go only once the saved tree no longer names the node: an operation
    // takes it out first; a record without one keeps a node the saved tree still has.
    const bool removing =
        !marker.removals.empty() && (takingOut || !tree.namesVmx(marker.nodeVmx));
    const CHECK check = CheckMarker(marker, tree, removing, changed);
    if (check == CHECK_REFUSED)
        return COMMIT_REFUSED;
    if (check != CHECK_OK) {
        RestoreMissingTargets(marker);
        switch (UndoChange(marker, tree, check, recordPath)) {
        case UNDO_SPENT:
            return COMMIT_NONE;
        case UNDO_DONE:
            return COMMIT_REVERTED;
        case UNDO_FAILED:
            return COMMIT_FAILED;
        default:
            break;
        }
        // Nothing of the files is touched: what is left is the user's to keep or take away.
        const COMMIT_RECOVERY dropped = NoLongerApplies(marker, tree);
        if (dropped != COMMIT_NONE)
            return RemoveChangeRecord(recordPath) ? dropped : COMMIT_FAILED;
        if (check == CHECK_WRITTEN)
            return COMMIT_TARGET_WRITTEN;
        return check == CHECK_CHANGED ? COMMIT_CHANGED : COMMIT_MISSING;
    }
    for (const COMMIT_PAIR& pair : marker.pairs) {
        if (!FinishPair(pair)) {
            RestoreMissingTargets(marker);
            return COMMIT_FAILED;
        }
    }
    // The renames reach the disk before a saved tree relies on them, and before the old
    // files they replaced go.
    SyncFoldersOf(marker);
    for (const COMMIT_PAIR& pair : marker.pairs)
        RemoveDisplaced(pair);
    // Asked of the disks as the renames left them: a child the change relinked no longer
    // hangs from the node, one made since still does.
    if (takingOut && NodeStillNeeded(marker, tree, changed))
        return KeepNeededNode(marker, tree, recordPath);
    if (takingOut && !TakeOutAndSave(marker, held, tree))
        return COMMIT_FAILED;
    if (!SettleVmxName(marker, tree))
        return COMMIT_FAILED;
    if (removing) {
        std::string link;
        if (RemoveNodeFiles(marker.nodeVmx, RemovalsOfThisChange(marker), &link) ==
            NODE_FOLDER_LINKED)
            *keptFolder = link;
    }
    SyncFoldersOf(marker);
    if (!RemoveChangeRecord(recordPath))
        return COMMIT_FAILED;
    // A removal whose save never happened leaves the node as it stands: nothing was finished.
    if (IsCreate(marker))
        return removing ? COMMIT_UNDONE : COMMIT_NONE;
    return marker.pairs.empty() && !removing && !takingOut ? COMMIT_NONE : COMMIT_FINISHED;
}

}  // namespace

COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& recordPath,
                                        const std::string& treeFile, const COMMIT_TREE& tree,
                                        std::wstring* title, std::string* operation,
                                        std::string* changed, std::string* keptFolder)
{
    // A run still going (another tab, another run of the program) keeps its record, and a
    // look acting on it holds it until done: another look at the same time leaves it alone.
    // The wait is for a hold that ends soon: another look's clearing of leftovers.
    const int kSoonMs = 2000;
    CRecordFile held;
    if (recordPath.empty() || (TypeOf(WideToUtf8(recordPath)) == 0 && errno == ENOENT) ||
        !held.Hold(CHANGE_RECORDS, WideToUtf8(recordPath), kSoonMs))
        return COMMIT_NONE;
    return FinishHeldRecord(&held, recordPath, treeFile, tree, title, operation, changed,
                            keptFolder);
}
