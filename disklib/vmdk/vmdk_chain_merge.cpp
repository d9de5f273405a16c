// Merging a child into its parent: copies of the parent's extent files receive every grain the
// child holds; the child and the parent's files in use stay as they are.
#include "disklib/vmdk/vmdk_chain.h"

#include "disklib/base/memory.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/sparse_fill.h"
#include "disklib/vmdk/vmdk_chain_parts.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

// Every field is set in VmdkMergeIntoParent before Check runs, so the cleanup there is valid after
// a failure at any step.
struct MERGE_JOB {
    const char* childPath;
    const char* parentPath;
    FILE_REPLACE_GROUP* group;
    PROGRESS_CALLBACK progress;
    void* user;
    VMDK_CHAIN_DISK child;
    VMDK_CHAIN_DISK parent;
    VMDK_CHAIN_PATHS childExtents;
    VMDK_CHAIN_PATHS parentExtents;
    // Views into the group slots' temporary buffers, by parent extent index. They are only valid
    // while the group's items stay where they are.
    TEXT_VIEW* temporaries;     // one per parent extent, into the group's slots
    // Allocated and opened in MergeIntoCopies; closed and freed by VmdkMergeIntoParent.
    VMDK_DISK* target;          // the parent opened on the copies
    u32 sectors;
};

// Everything that can be refused is refused before the first copy.
int Check(MERGE_JOB* job)
{
    // Both descriptors, the parent link, the equal sizes and every extent path are settled here,
    // so a refusal leaves the group with no temporaries.
    int result = VmdkChainDiskLoad(&job->parent, job->parentPath);
    if (result == DISK_OK) {
        result = VmdkChainDiskLoad(&job->child, job->childPath);
    }
    if (result == DISK_OK) {
        result = VmdkChainCheckParentLink(job->childPath, &job->child, job->parentPath);
    }
    if (result == DISK_OK && VmdkChainSectors(job->child.descriptor) !=
                                 VmdkChainSectors(job->parent.descriptor)) {
        result = DISK_ERR_FORMAT;
    }
    if (result == DISK_OK) {
        result = VmdkChainExtentPaths(job->childPath, job->child.descriptor, &job->childExtents);
    }
    if (result == DISK_OK) {
        result = VmdkChainExtentPaths(job->parentPath, job->parent.descriptor,
                                      &job->parentExtents);
    }
    if (result != DISK_OK) {
        return result;
    }
    u32 count = job->parentExtents.count;
    job->temporaries = (TEXT_VIEW*)MemAllocArray(count, sizeof(TEXT_VIEW));
    // Reserving up front means CopyParentExtents never grows the group between copies. A NULL
    // temporaries array is still passed safely to MemFree in the cleanup.
    if (job->temporaries == NULL || !FileReplaceGroupReserve(job->group, count)) {
        return DISK_ERR_NO_MEMORY;
    }
    job->sectors = (u32)VmdkChainSectors(job->parent.descriptor);
    return DISK_OK;
}

int CopyParentExtents(MERGE_JOB* job)
{
    TEXT_VIEW suffix;
    TextViewFromString(&suffix, FILE_REPLACE_TEMP_SUFFIX);
    for (u32 i = 0; i < job->parentExtents.count; ++i) {
        // Slot i copies parent extent i, so temporaries[i] lines up with the extent order
        // VmdkOpenWithExtentPaths is given.
        FILE_REPLACE_SLOT* slot = &job->group->items[i];
        TEXT_VIEW target;
        TextViewFromString(&target, VmdkChainPath(&job->parentExtents, i));
        if (!FileReplaceEntrySetPaths(&slot->entry, &target, &suffix)) {
            return DISK_ERR_FORMAT;
        }
        int result = VmdkChainCopyToTemporary(&slot->entry, job->progress, job->user);
        if (result != DISK_OK) {
            return result;
        }
        // Activated and counted only after the copy is complete, so on failure or cancel the group
        // holds exactly the temporaries that exist.
        slot->active = 1;
        job->group->count = i + 1;
        TextBufferView(&slot->entry.temporary, &job->temporaries[i]);
    }
    return DISK_OK;
}

// Writes the grains of child extent index into the parent opened on the copies.
int CommitChildExtent(MERGE_JOB* job, DISK_HANDLE* target, u32 index, u32 first)
{
    VMDK_SPARSE_EXTENT extent;
    VmdkSparseExtentInit(&extent);
    const VMDK_DESCRIPTOR* descriptor = job->child.descriptor;
    // The child's own extent file is opened, not a copy, since the merge only reads it.
    int result = VmdkSparseExtentOpen(&extent, VmdkChainPath(&job->childExtents, index), true,
                                      descriptor->split != 0, NULL, NULL, 0,
                                      descriptor->extents[index].sectors);
    if (result != DISK_OK) {
        return result;
    }
    // Grains are copied as stored, so compressed ones cannot be.
    result = extent.compressed ? DISK_ERR_FORMAT
                               : VmdkSparseCommitToImage(&extent, target, first, job->progress,
                                                         job->user, job->sectors);
    VmdkSparseExtentClose(&extent);
    return result;
}

int MergeIntoCopies(MERGE_JOB* job)
{
    job->target = VmdkDiskAlloc();
    if (job->target == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    VmdkDiskInit(job->target);
    // The parent's descriptor is read from parentPath, but its extents are opened from the
    // temporaries, so every write lands in the copies.
    int result = VmdkOpenWithExtentPaths(job->target, job->parentPath, false, job->temporaries);
    // job->target is already set, so the caller's cleanup closes and frees it on this return too.
    if (result != DISK_OK) {
        return result;
    }
    // Guards against the opened copies describing another size than the descriptor sums Check
    // compared.
    if (job->target->geometry.totalSectors != job->sectors) {
        return DISK_ERR_FORMAT;
    }
    if (!ProgressReport(job->progress, 0, job->sectors, job->user)) {
        return DISK_CANCELLED;
    }
    DISK_HANDLE target;
    // A handle is built by hand around the opened disk, so that the commit can write through the
    // generic image interface.
    target.type = DISK_TYPE_VMDK;
    target.impl = job->target;
    u32 first = 0;
    // first is where child extent i starts in the parent. Child extents of 4096 and 8192 sectors
    // are committed at sectors 0 and 4096.
    for (u32 i = 0; i < job->childExtents.count && result == DISK_OK; ++i) {
        result = CommitChildExtent(job, &target, i, first);
        first += job->child.descriptor->extents[i].sectors;
    }
    return result;
}

}  // namespace

int VmdkMergeIntoParent(const char* childPath, const char* parentPath, FILE_REPLACE_GROUP* group,
                        PROGRESS_CALLBACK progress, void* user)
{
    MERGE_JOB job;
    job.childPath = childPath;
    job.parentPath = parentPath;
    job.group = group;
    job.progress = progress;
    job.user = user;
    VmdkChainDiskInit(&job.child);
    VmdkChainDiskInit(&job.parent);
    VmdkChainPathsInit(&job.childExtents);
    VmdkChainPathsInit(&job.parentExtents);
    job.temporaries = NULL;
    job.target = NULL;
    job.sectors = 0;
    int result = Check(&job);
    if (result == DISK_OK) {
        result = CopyParentExtents(&job);
    }
    if (result == DISK_OK) {
        result = MergeIntoCopies(&job);
    }
    // Set only once MergeIntoCopies ran, possibly with a failed open, so it is checked rather than
    // assumed.
    if (job.target != NULL) {
        VmdkClose(job.target);
        MemFree(job.target);
    }
    MemFree(job.temporaries);
    VmdkChainPathsFree(&job.parentExtents);
    VmdkChainPathsFree(&job.childExtents);
    VmdkChainDiskFree(&job.parent);
    VmdkChainDiskFree(&job.child);
    return result;
}
