/*
 * Runs the node operations' long disk work on the progress dialog through
 * INodeOperationUi::RunWithProgress, and commits or rolls back the file records that the chain
 * operations fill. Each Run function packs its arguments into a small struct in its own frame and
 * passes that struct's address to a worker, so the work must be over before RunWithProgress
 * returns. CPendingRecords owns the records, and CommitAll takes them in a fixed order: refuse a
 * planted link, prepare and record every pair, check the temporaries, rename in order groups,
 * slots, sets, sync the target folders, then settle the change record. A single flag, passed
 * through NoteRollback, tracks whether every rollback removed its temporaries.
 */
#include "vmtree/nodeops/node_tasks.h"

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor.h"
#include "disklib/vmdk/vmdk_chain.h"
#include "disklib/vmdk/vmdk_create.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"

namespace {

// The UTF-8 paths are borrowed from CopyFileWithProgress's buffers and stay valid only while that
// call runs.
struct COPY_FILE_PARAM {
    const char* source;
    const char* destination;
};

// The target is copied in by value; the handle, the volume list and the disk parameters stay the
// caller's.
struct COPY_DISK_PARAM {
    COPY_DISK_TARGET target;
    DISK_HANDLE* source;
    VOLUME_LIST* volumes;
    VMDK_NEW_DISK_PARAM* param;
};

// One shape for all four chain operations: each uses child and parent plus only the fields its
// library call takes. A merge reads group; a relink reads absolute and slot; the rest stay false
// or nullptr.
struct CHAIN_PARAM {
    const char* child;
    const char* parent;
    bool absolute;
    FILE_REPLACE_GROUP* group;
    FILE_REPLACE_SLOT* slot;
    VMDK_FILE_SET* set;
};

// Fits the PROGRESS_WORKER signature: parameter is the struct RunWithProgress was given, and the
// copy's result is returned unchanged.
int CopyFileTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const COPY_FILE_PARAM* copy = static_cast<const COPY_FILE_PARAM*>(parameter);
    // Percent of the file; the library's adapter counts an empty file as done.
    PROGRESS_PERCENT_CONTEXT percent = {progress, context};
    return FileCopyWithProgress(copy->source, copy->destination, VmdkProgressPercent, &percent);
}

// Unlike the file copy, the library's progress goes straight to the dialog with no percent
// adapter.
int CopyDiskTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const COPY_DISK_PARAM* copy = static_cast<const COPY_DISK_PARAM*>(parameter);
    return VmdkCreateFromImageAt(copy->target.folderFd, copy->target.name, copy->target.mode,
                                 copy->source, copy->volumes, progress, context, copy->param);
}

int MergeIntoParentTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const CHAIN_PARAM* chain = static_cast<const CHAIN_PARAM*>(parameter);
    return VmdkMergeIntoParent(chain->child, chain->parent, chain->group, progress, context);
}

int RelinkToGrandparentTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const CHAIN_PARAM* chain = static_cast<const CHAIN_PARAM*>(parameter);
    return VmdkRelinkToGrandparent(chain->child, chain->parent, chain->absolute, chain->slot,
                                   progress, context);
}

int MakeIndependentTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const CHAIN_PARAM* chain = static_cast<const CHAIN_PARAM*>(parameter);
    return VmdkMakeIndependent(chain->child, chain->parent, chain->set, progress, context);
}

int AbsorbParentTask(void* parameter, PROGRESS_CALLBACK progress, void* context)
{
    const CHAIN_PARAM* chain = static_cast<const CHAIN_PARAM*>(parameter);
    return VmdkAbsorbParent(chain->child, chain->parent, chain->absolute, chain->set, progress,
                            context);
}

// chain is taken by value; the copy whose address the worker gets lives until RunWithProgress
// returns. The parent path is shown above the child path.
int RunChainTask(INodeOperationUi& ui, PROGRESS_WORKER task, CHAIN_PARAM chain)
{
    return ui.RunWithProgress(task, &chain, chain.parent, chain.child);
}

// Gives FILE_REPLACE_DELETE_SUFFIX as a view, the name ending that commits give the files they
// displace.
TEXT_VIEW DeleteSuffix()
{
    TEXT_VIEW suffix;
    TextViewFromString(&suffix, FILE_REPLACE_DELETE_SUFFIX);
    return suffix;
}

// Keeps *gone true only while every rollback removed its temporaries.
void NoteRollback(int rollback, bool* gone)
{
    *gone = *gone && rollback == DISK_OK;
}

// A failed commit of an entry leaves its target as it was; its temporary goes too.
int CommitEntry(FILE_REPLACE_ENTRY* entry, bool removeVariant, bool* gone)
{
    TEXT_VIEW suffix = DeleteSuffix();
    int result = FileReplaceEntryCommit(entry, &suffix, true, removeVariant);
    if (result != DISK_OK)
        NoteRollback(FileReplaceEntryRollback(entry), gone);
    return result;
}

int CommitSlot(FILE_REPLACE_SLOT* slot, bool removeVariant, bool* gone)
{
    // An inactive slot holds nothing to commit, either because nothing was prepared or because it
    // was committed already, so it succeeds with no work.
    if (!slot->active)
        return DISK_OK;
    // Cleared before the commit so that no later rollback of the slot or its group touches it
    // again; a failed commit has already been rolled back inside CommitEntry.
    slot->active = 0;
    return CommitEntry(&slot->entry, removeVariant, gone);
}

int CommitGroup(FILE_REPLACE_GROUP* group, bool removeVariant, bool* gone)
{
    int result = DISK_OK;
    // Stops at the first failing slot; every later slot stays active and is removed by the group
    // rollback below.
    for (u32 i = 0; i < group->count && result == DISK_OK; ++i)
        result = CommitSlot(&group->items[i], removeVariant, gone);
    // Committed slots are inactive: this removes only what was not committed, and frees.
    NoteRollback(FileReplaceGroupRollback(group), gone);
    return result;
}

// The extents first, the descriptor only when all of them are in place.
int CommitSet(VMDK_FILE_SET* set, bool removeVariant, bool* gone)
{
    int result = DISK_OK;
    u32 committed = 0;
    // After the first failing extent no further extent is committed and the descriptor is skipped,
    // so the descriptor never points at extents that are missing.
    for (; committed < set->extents.count && result == DISK_OK; ++committed)
        result = CommitEntry(&set->extents.items[committed], removeVariant, gone);
    if (result == DISK_OK)
        result = CommitSlot(&set->descriptor, removeVariant, gone);
    // Entries already committed have no temporary left; the rest are removed.
    NoteRollback(VmdkFileSetRollback(set), gone);
    return result;
}

// The file that kept the prepare from succeeding, as far as the files show.
COMMIT_FAILURE FindPrepareObstacle(const std::vector<FILE_REPLACE_ENTRY*>& entries)
{
    // Looks at the entries in commit order and names the first obstacle found. If the displaced
    // name of "a.vmdk" is taken, for example, the box names "a.vmdk" with the delete suffix added.
    for (const FILE_REPLACE_ENTRY* entry : entries) {
        switch (FileReplaceEntryFindObstacle(entry)) {
        case FILE_REPLACE_DISPLACED_TAKEN:
            return {TEXT_DESTINATION_TAKEN,
                    Utf8ToWide(std::string(entry->target.data) + FILE_REPLACE_DELETE_SUFFIX)};
        case FILE_REPLACE_TEMPORARY_SWAPPED:
            return {TEXT_TEMPORARY_SWAPPED, Utf8ToWide(entry->temporary.data)};
        default:
            break;
        }
    }
    // When no file shows an obstacle the text is generic with no file, and ShowCommitFailure
    // passes nullptr.
    return {TEXT_DISK_OPERATION_FAILED, std::wstring()};
}

// Every temporary still the file its prepare saw; else *failure names the first that is not.
bool TemporariesUnchanged(const std::vector<FILE_REPLACE_ENTRY*>& entries,
                          COMMIT_FAILURE* failure)
{
    // Stops at the first temporary that fails the check, so only that one is named.
    for (const FILE_REPLACE_ENTRY* entry : entries)
        if (FileReplaceEntryCheckTemporary(entry) != DISK_OK) {
            *failure = {TEXT_TEMPORARY_SWAPPED, Utf8ToWide(entry->temporary.data)};
            return false;
        }
    return true;
}

}  // namespace

int CopyFileWithProgress(INodeOperationUi& ui, const std::wstring& source,
                         const std::wstring& destination)
{
    // The converted paths must outlive RunWithProgress, since the worker reads them through param.
    CUtf8Buffer from(source);
    CUtf8Buffer to(destination);
    COPY_FILE_PARAM param = {from.Data(), to.Data()};
    return ui.RunWithProgress(CopyFileTask, &param, from.Data(), to.Data());
}

int RunCopyDisk(INodeOperationUi& ui, const COPY_DISK_TARGET& target, DISK_HANDLE* source,
                VOLUME_LIST* volumes, VMDK_NEW_DISK_PARAM* param, const char* sourcePath)
{
    COPY_DISK_PARAM copy = {target, source, volumes, param};
    // The source path is shown first and the target's shown path second.
    return ui.RunWithProgress(CopyDiskTask, &copy, sourcePath, target.shown);
}

int RunMergeIntoParent(INodeOperationUi& ui, const char* child, const char* parent,
                       FILE_REPLACE_GROUP* group)
{
    // A merge ignores absolute, slot and set; its records go into group.
    return RunChainTask(ui, MergeIntoParentTask, {child, parent, false, group, nullptr, nullptr});
}

int RunRelinkToGrandparent(INodeOperationUi& ui, const char* child, const char* parent,
                           bool absolute, FILE_REPLACE_SLOT* slot)
{
    return RunChainTask(ui, RelinkToGrandparentTask,
                        {child, parent, absolute, nullptr, slot, nullptr});
}

int RunMakeIndependent(INodeOperationUi& ui, const char* child, const char* parent,
                       VMDK_FILE_SET* set)
{
    return RunChainTask(ui, MakeIndependentTask, {child, parent, false, nullptr, nullptr, set});
}

int RunAbsorbParent(INodeOperationUi& ui, const char* child, const char* parent, bool absolute,
                    VMDK_FILE_SET* set)
{
    return RunChainTask(ui, AbsorbParentTask, {child, parent, absolute, nullptr, nullptr, set});
}

// *flat is set only on success. The descriptor comes from MemAlloc and goes back through MemFree
// on every return, through the unique_ptr.
bool IsChainBaseFlat(const std::wstring& path, bool* flat)
{
    CUtf8Buffer utf8(path);
    TEXT_VIEW view = {utf8.Data(), utf8.Length()};
    std::unique_ptr<VMDK_DESCRIPTOR, void (*)(void*)> descriptor(
        static_cast<VMDK_DESCRIPTOR*>(MemAlloc(sizeof(VMDK_DESCRIPTOR))), MemFree);
    // A failed allocation is reported like a chain that cannot be followed.
    if (!descriptor)
        return false;
    TEXT_BUFFER text = {NULL, 0, 0};
    // VmdkFindChainBase may fill text; that buffer is freed right after the call, whatever the
    // result.
    int result = VmdkFindChainBase(&view, &text, descriptor.get());
    MemFree(text.data);
    if (result != DISK_OK)
        return false;
    *flat = descriptor->flat != 0;
    return true;
}

void ShowCommitFailure(INodeOperationUi& ui, const COMMIT_FAILURE& failure)
{
    // An empty file name becomes nullptr, so the box names no file.
    ui.ShowMessage(TEXT_CAPTION_ERROR, failure.text, MESSAGE_ERROR,
                   failure.file.empty() ? nullptr : failure.file.c_str());
}

FILE_REPLACE_GROUP* CPendingRecords::AddGroup()
{
    // Each record gets its own heap block, so the pointers handed to the chain operations stay
    // valid when the vector grows.
    groups_.emplace_back(new FILE_REPLACE_GROUP());
    FileReplaceGroupInit(groups_.back().get());
    return groups_.back().get();
}

FILE_REPLACE_SLOT* CPendingRecords::AddSlot()
{
    slots_.emplace_back(new FILE_REPLACE_SLOT());
    FileReplaceSlotInit(slots_.back().get());
    return slots_.back().get();
}

VMDK_FILE_SET* CPendingRecords::AddSet()
{
    sets_.emplace_back(new VMDK_FILE_SET());
    VmdkFileSetInit(sets_.back().get());
    return sets_.back().get();
}

// Rolls back every record even after one fails, and reports false if any rollback failed. Emptying
// the vectors makes the destructor's call a no-op after a commit or an earlier rollback.
bool CPendingRecords::RollbackAll()
{
    bool gone = true;
    for (auto& group : groups_)
        NoteRollback(FileReplaceGroupRollback(group.get()), &gone);
    for (auto& slot : slots_)
        NoteRollback(FileReplaceSlotRollback(slot.get()), &gone);
    for (auto& set : sets_)
        NoteRollback(VmdkFileSetRollback(set.get()), &gone);
    groups_.clear();
    slots_.clear();
    sets_.clear();
    return gone;
}

void EndUndoneChange(bool temporariesGone, CChangeRecord& record)
{
    // A temporary left behind is the record's to remove at the next look: a change that had
    // not begun its commit is undone there, never finished. A record that cannot say so goes.
    if (temporariesGone || !record.Rewind())
        record.Remove();
}

// Groups and slots give only active entries. A set gives all of its extents, since they carry no
// active flag, and then its descriptor only when that slot is active.
std::vector<FILE_REPLACE_ENTRY*> CPendingRecords::EntriesToCommit() const
{
    std::vector<FILE_REPLACE_ENTRY*> entries;
    for (const auto& group : groups_)
        for (u32 i = 0; i < group->count; ++i)
            if (group->items[i].active)
                entries.push_back(&group->items[i].entry);
    for (const auto& slot : slots_)
        if (slot->active)
            entries.push_back(&slot->entry);
    for (const auto& set : sets_) {
        for (u32 i = 0; i < set->extents.count; ++i)
            entries.push_back(&set->extents.items[i]);
        if (set->descriptor.active)
            entries.push_back(&set->descriptor.entry);
    }
    return entries;
}

// marker is a copy: the pairs are added to it, and the caller's marker stays as it was.
bool CPendingRecords::PrepareCommit(const CChangeRecord& record, CHANGE_RECORD_TEXT marker) const
{
    for (FILE_REPLACE_ENTRY* entry : EntriesToCommit()) {
        // An entry with no temporary has nothing to prepare and is not put in the record.
        if (entry->temporary.length == 0)
            continue;
        if (FileReplaceEntryPrepare(entry) != DISK_OK ||
            !FileSyncFolderOf(entry->temporary.data))
            return false;
        marker.pairs.push_back({entry->target.data, entry->temporary.data});
    }
    // With no pair and no operation nothing is written, and this counts as success; otherwise
    // success is the record's write.
    return (marker.pairs.empty() && marker.operation.empty()) || record.Write(marker);
}

bool CPendingRecords::RefuseCommitThroughPlantedLink(
    const std::vector<FILE_REPLACE_ENTRY*>& entries, COMMIT_FAILURE* failure)
{
    for (const FILE_REPLACE_ENTRY* entry : entries) {
        // The first target whose way passes a link stops the whole commit before any file is
        // touched.
        const std::string link = PlantedLinkOnWayTo(entry->target.data);
        if (link.empty())
            continue;
        *failure = {TEXT_PLANTED_LINK, Utf8ToWide(link)};
        // Nothing is removed through the link: the temporaries stay with the record, and the
        // look that finds the way safe again removes them.
        for (FILE_REPLACE_ENTRY* forgotten : entries)
            forgotten->temporary.length = 0;
        // The lengths were zeroed above, so this rollback only frees the records. The change
        // record is neither rewound nor removed.
        RollbackAll();
        return true;
    }
    return false;
}

bool CPendingRecords::CommitAll(bool removeVariant, CChangeRecord& record,
                                const CHANGE_RECORD_TEXT& marker, COMMIT_FAILURE* failure)
{
    *failure = {TEXT_DISK_OPERATION_FAILED, std::wstring()};
    // Collected once, before any commit clears the active flags, so the checks and the target list
    // see every entry.
    const std::vector<FILE_REPLACE_ENTRY*> entries = EntriesToCommit();
    if (RefuseCommitThroughPlantedLink(entries, failure))
        return false;
    bool prepared = PrepareCommit(record, marker);
    if (!prepared)
        *failure = FindPrepareObstacle(entries);
    if (!prepared || !TemporariesUnchanged(entries, failure)) {
        // Nothing was renamed yet, so the whole change is undone, and the record is removed or
        // rewound depending on whether the temporaries went.
        EndUndoneChange(RollbackAll(), record);
        return false;
    }
    // Folders of every target: the displaced files' removals are on the disk before the record
    // that would clear them goes.
    std::vector<std::string> targets;
    // The target names are copied now because the entries point into records that are freed below.
    for (const FILE_REPLACE_ENTRY* entry : entries)
        targets.push_back(entry->target.data);
    int result = DISK_OK;
    bool gone = true;
    // Once a commit has failed, each later record is only rolled back, and its rollback result
    // still counts toward gone.
    for (auto& group : groups_)
        if (result == DISK_OK)
            result = CommitGroup(group.get(), removeVariant, &gone);
        else
            NoteRollback(FileReplaceGroupRollback(group.get()), &gone);
    for (auto& slot : slots_)
        if (result == DISK_OK)
            result = CommitSlot(slot.get(), removeVariant, &gone);
        else
            NoteRollback(FileReplaceSlotRollback(slot.get()), &gone);
    for (auto& set : sets_)
        if (result == DISK_OK)
            result = CommitSet(set.get(), removeVariant, &gone);
        else
            NoteRollback(VmdkFileSetRollback(set.get()), &gone);
    groups_.clear();
    slots_.clear();
    sets_.clear();
    // The folders are synced on failure too, so the renames and removals that did happen reach the
    // disk before the record is settled.
    SyncFoldersHolding(targets);
    // Last: until here a cut-short commit is finished from the record; an operation's record
    // stays until the operation is done.
    if (result != DISK_OK)
        EndUndoneChange(gone, record);
    else if (marker.operation.empty())
        record.Remove();
    return result == DISK_OK;
}
