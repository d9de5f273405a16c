// The long work of the node operations, each run on the progress dialog's worker thread
// through INodeOperationUi::RunWithProgress: copying a file, copying a disk, and the chain
// operations of the disk library. The pending file records that the chain operations fill
// are committed or rolled back here, record by record, so that the first failure stops
// every further commit and leaves no temporary behind.
#ifndef VMTREE_NODEOPS_NODE_TASKS_H
#define VMTREE_NODEOPS_NODE_TASKS_H

#include <memory>
#include <string>
#include <vector>

#include "disklib/base/file_replace.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_generate.h"
#include "disklib/volume/volume.h"
#include "vmtree/durable/change_record.h"
#include "vmtree/nodeops/node_operation_ui.h"

// Copies a file, showing percent: 0 copied, 1 cancelled, -1 failed. An empty file reports
// 100 percent.
int CopyFileWithProgress(INodeOperationUi& ui, const std::wstring& source,
                         const std::wstring& destination);
// Where RunCopyDisk writes: the disk's name in the open folder folderFd, every file made
// there with the permission bits mode; shown is the path the user is told.
struct COPY_DISK_TARGET {
    int folderFd;
    const char* name;
    u32 mode;
    const char* shown;
};
// VmdkCreateFromImageAt on the worker thread; the library's result.
int RunCopyDisk(INodeOperationUi& ui, const COPY_DISK_TARGET& target, DISK_HANDLE* source,
                VOLUME_LIST* volumes, VMDK_NEW_DISK_PARAM* param, const char* sourcePath);

// The chain operations; each shows the parent path above the child path.
int RunMergeIntoParent(INodeOperationUi& ui, const char* child, const char* parent,
                       FILE_REPLACE_GROUP* group);
int RunRelinkToGrandparent(INodeOperationUi& ui, const char* child, const char* parent,
                           bool absolute, FILE_REPLACE_SLOT* slot);
int RunMakeIndependent(INodeOperationUi& ui, const char* child, const char* parent,
                       VMDK_FILE_SET* set);
int RunAbsorbParent(INodeOperationUi& ui, const char* child, const char* parent, bool absolute,
                    VMDK_FILE_SET* set);

// *flat = the base disk of the chain from path is a flat disk. False when the chain cannot
// be followed.
bool IsChainBaseFlat(const std::wstring& path, bool* flat);

// Why a commit did not happen, for the message box: the text and the file it names (empty
// when it names none).
struct COMMIT_FAILURE {
    int text;
    std::wstring file;
};

// The error box of a failed commit, naming its file when there is one.
void ShowCommitFailure(INodeOperationUi& ui, const COMMIT_FAILURE& failure);

// The change's record once its change failed and was rolled back: removed when every
// temporary is gone, else written again as first written and kept, so that the next look
// removes the temporaries left.
void EndUndoneChange(bool temporariesGone, CChangeRecord& record);

// The records of one commit unit, in commit order: merge groups, relink slots, file sets.
class CPendingRecords {
public:
    CPendingRecords() {}
    ~CPendingRecords() { RollbackAll(); }
    CPendingRecords(const CPendingRecords&) = delete;
    CPendingRecords& operator=(const CPendingRecords&) = delete;

    FILE_REPLACE_GROUP* AddGroup();
    FILE_REPLACE_SLOT* AddSlot();
    VMDK_FILE_SET* AddSet();
    // Removes every temporary of every record; the records are then empty. False when a
    // temporary could not be removed.
    bool RollbackAll();
    // Commits record after record, every file checked (displaced files end in "_VEK_DEL"
    // and are removed). First every temporary gets its target's mode and reaches stable
    // storage with its folder, and the change's record (none when inactive) is written again
    // as marker with every pair added, so that the commit itself is renames only and one cut
    // short is finished at the next look. A failure before the first rename rolls everything
    // back. At the first failing rename nothing more is committed: the failing record and
    // every later one are rolled back, and false is returned. The records are gone
    // afterwards either way; on failure the change's record ends as EndUndoneChange says,
    // and it goes when marker has no operation: an operation's caller removes it once the
    // operation is done. Before the
    // first rename every temporary must still be the file the prepare saw. On failure
    // *failure says why: a displaced name the prepare could not free
    // (TEXT_DESTINATION_TAKEN), a temporary swapped by someone else (TEXT_TEMPORARY_SWAPPED),
    // else TEXT_DISK_OPERATION_FAILED. A link planted on the way to a target since the
    // operation began (TEXT_PLANTED_LINK) stops it before any file is touched: the
    // temporaries are left to the change's record, which stays.
    bool CommitAll(bool removeVariant, CChangeRecord& record, const CHANGE_RECORD_TEXT& marker,
                   COMMIT_FAILURE* failure);

private:
    // The entries to commit, in commit order: groups, slots, then each set's extents before
    // its descriptor.
    std::vector<FILE_REPLACE_ENTRY*> EntriesToCommit() const;
    // Every temporary with its target's access bits, synced with its folder, and the record
    // written: false when any of it failed.
    bool PrepareCommit(const CChangeRecord& record, CHANGE_RECORD_TEXT marker) const;
    // True, after emptying the records without touching a file, when the way to a target
    // goes through a link another account could have planted.
    bool RefuseCommitThroughPlantedLink(const std::vector<FILE_REPLACE_ENTRY*>& entries,
                                        COMMIT_FAILURE* failure);

    std::vector<std::unique_ptr<FILE_REPLACE_GROUP>> groups_;
    std::vector<std::unique_ptr<FILE_REPLACE_SLOT>> slots_;
    std::vector<std::unique_ptr<VMDK_FILE_SET>> sets_;
};

#endif
