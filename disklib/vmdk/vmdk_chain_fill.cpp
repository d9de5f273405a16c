// Making a child independent and letting it absorb its parent: copies of the child's extents
// whose holes are filled from the parent, and a new descriptor for the copy.
#include "disklib/vmdk/vmdk_chain.h"

#include "disklib/base/memory.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/sparse_fill.h"
#include "disklib/vmdk/vmdk_chain_parts.h"

namespace {

// Fills the holes of a copied extent from the parent, starting at the parent's sector.
typedef int (*FILL_FUNCTION)(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* parent, u32 firstSector,
                             PROGRESS_CALLBACK progress, void* user, u32 total);

// Used by VmdkMakeIndependent, where OpenParent accepts a parent of any image type, so the holes
// are filled with whatever the opened parent handle reads back for each sector.
int FillFromImage(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* parent, u32 firstSector,
                  PROGRESS_CALLBACK progress, void* user, u32 total)
{
    return VmdkSparseFillFromImage(extent, parent, firstSector, progress, user, total);
}

// Only the grains the parent holds itself: the rest keeps coming from the grandparent.
int FillFromParentGrains(VMDK_SPARSE_EXTENT* extent, DISK_HANDLE* parent, u32 firstSector,
                         PROGRESS_CALLBACK progress, void* user, u32 total)
{
    // The cast is only sound because VmdkAbsorbParent calls OpenParent with mustBeVmdk true, which
    // refuses any parent whose type is not DISK_TYPE_VMDK before Run ever reaches this fill.
    return VmdkSparseFillFromVmdk(extent, static_cast<VMDK_DISK*>(parent->impl), firstSector,
                                  progress, user, total);
}

// State shared by Begin, OpenParent, Run and Finish. Begin sets every field before the first step
// that can fail, so Finish can release child, parent and text after a failure at any point.
struct FILL_JOB {
    const char* childPath;
    const char* parentPath;
    VMDK_FILE_SET* set;
    PROGRESS_CALLBACK progress;
    void* user;
    VMDK_CHAIN_DISK child;
    DISK_HANDLE parent;
    u32 sectors;      // the child's size, equal to the parent's
    TEXT_BUFFER text; // the new descriptor
};

// Gives the set's descriptor slot childPath as target and childPath plus the temporary suffix as
// temporary, but leaves it inactive. CopyExtent or VmdkChainStoreText activate it only once its
// file exists.
int StartSet(FILL_JOB* job)
{
    VmdkFileSetInit(job->set);
    TEXT_VIEW target;
    TEXT_VIEW suffix;
    TextViewFromString(&target, job->childPath);
    TextViewFromString(&suffix, FILE_REPLACE_TEMP_SUFFIX);
    return FileReplaceEntrySetPaths(&job->set->descriptor.entry, &target, &suffix)
               ? DISK_OK
               : DISK_ERR_FORMAT;
}

// The child's extent sizes are summed and must equal the parent's total. For example, extents of
// 2097152 and 2097152 sectors give 4194304, so the parent must report exactly 4194304 sectors.
int OpenParent(FILL_JOB* job, bool mustBeVmdk)
{
    int result = ImageOpenByPath(&job->parent, job->parentPath, true);
    if (result != DISK_OK) {
        return result;
    }
    // The handle stays open on this return; Finish closes it.
    if (mustBeVmdk && job->parent.type != DISK_TYPE_VMDK) {
        return DISK_ERR_FORMAT;
    }
    u64 sum = VmdkChainSectors(job->child.descriptor);
    // Zeroed so that a geometry the call leaves unfilled reads as 0 sectors and fails the size
    // check below.
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(&job->parent, &geometry);
    if (sum != geometry.totalSectors) {
        return DISK_ERR_FORMAT;
    }
    job->sectors = (u32)sum;
    return DISK_OK;
}

// Copies extent i of the child into its temporary and records it: in the extent list, or, for a
// child whose descriptor is embedded in its one extent, as the descriptor slot's file.
int CopyExtent(FILL_JOB* job, const char* path, u32 index)
{
    // The list was reserved for every extent in CopyAndFill, so items[index] exists even when the
    // recorded count is still lower.
    VMDK_FILE_SET* set = job->set;
    FILE_REPLACE_ENTRY* entry = &set->extents.items[index];
    TEXT_VIEW target;
    TEXT_VIEW suffix;
    TextViewFromString(&target, path);
    TextViewFromString(&suffix, FILE_REPLACE_TEMP_SUFFIX);
    if (!FileReplaceEntrySetPaths(entry, &target, &suffix)) {
        return DISK_ERR_FORMAT;
    }
    int result = VmdkChainCopyToTemporary(entry, job->progress, job->user);
    if (result != DISK_OK) {
        return result;
    }
    // A monolithic child's one extent path is childPath itself, so the copy's temporary is the
    // very file the descriptor slot names. The slot is marked active, and extents.count stays 0,
    // so the file is recorded once.
    if (VmdkChainIsEmbedded(job->child.descriptor)) {
        set->descriptor.active = 1;
    } else {
        // Counted only after VmdkChainCopyToTemporary has left a complete copy, so on failure the
        // set holds just the temporaries that exist.
        set->extents.count = index + 1;
    }
    return DISK_OK;
}

// first is the parent sector at which extent i begins. With extents of 1000 and 2000 sectors, the
// fills start at 0 and then at 1000, and job->sectors is passed as the progress total.
int CopyAndFill(FILL_JOB* job, FILL_FUNCTION fill)
{
    const VMDK_DESCRIPTOR* descriptor = job->child.descriptor;
    VMDK_CHAIN_PATHS paths;
    int result = VmdkChainExtentPaths(job->childPath, descriptor, &paths);
    if (result != DISK_OK) {
        return result;
    }
    if (!FileReplaceListReserve(&job->set->extents, paths.count)) {
        VmdkChainPathsFree(&paths);
        return DISK_ERR_NO_MEMORY;
    }
    u32 first = 0;
    for (u32 i = 0; i < paths.count && result == DISK_OK; ++i) {
        result = CopyExtent(job, VmdkChainPath(&paths, i), i);
        if (result != DISK_OK) {
            break;
        }
        u32 sectors = descriptor->extents[i].sectors;
        VMDK_SPARSE_EXTENT extent;
        VmdkSparseExtentInit(&extent);
        // Opens the copy, never the file in use. For an embedded child this is items[0].temporary,
        // which CopyExtent filled although extents.count was left at 0.
        result = VmdkSparseExtentOpen(&extent, job->set->extents.items[i].temporary.data, false,
                                      descriptor->split != 0, NULL, NULL, 0, sectors);
        if (result == DISK_OK) {
            // Every write is flushed as it is made, so a full disk has already failed it.
            result = fill(&extent, &job->parent, first, job->progress, job->user, job->sectors);
            VmdkSparseExtentClose(&extent);
        }
        first += sectors;
    }
    VmdkChainPathsFree(&paths);
    return result;
}

// Releases whatever the job holds, whichever step failed.
int Finish(FILL_JOB* job, int result)
{
    ImageClose(&job->parent);
    MemFree(job->text.data);
    VmdkChainDiskFree(&job->child);
    return result;
}

// The common run: the new descriptor is made and checked before any copy, the extents are
// copied and filled, then the descriptor goes into the copy.
int Run(FILL_JOB* job, FILL_FUNCTION fill)
{
    TEXT_VIEW text;
    TextBufferView(&job->text, &text);
    // The new descriptor is checked before anything is copied, so a text that would not fit or
    // match the layout refuses the operation with no temporaries made.
    int result = VmdkChainCheckNewText(job->childPath, job->child.descriptor, &text);
    // Reporting 0 of the total before the first copy lets a cancel at the start leave the set
    // empty.
    if (result == DISK_OK && !ProgressReport(job->progress, 0, job->sectors, job->user)) {
        result = DISK_CANCELLED;
    }
    if (result == DISK_OK) {
        result = CopyAndFill(job, fill);
    }
    ImageClose(&job->parent);
    if (result == DISK_OK) {
        // Stored only after the extents, because for an embedded descriptor the text is written
        // into the extent copy that must already exist.
        result = VmdkChainStoreText(job->child.descriptor, &text, &job->set->descriptor);
    }
    return result;
}

// The order is fixed: the set's slot paths are set first, then the child is loaded, then its
// parent link must name parentPath.
int Begin(FILL_JOB* job, const char* childPath, const char* parentPath, VMDK_FILE_SET* set,
          PROGRESS_CALLBACK progress, void* user)
{
    job->childPath = childPath;
    job->parentPath = parentPath;
    job->set = set;
    job->progress = progress;
    job->user = user;
    job->sectors = 0;
    job->text.data = NULL;
    job->text.length = 0;
    job->text.capacity = 0;
    ImageHandleInit(&job->parent);
    VmdkChainDiskInit(&job->child);
    int result = StartSet(job);
    if (result == DISK_OK) {
        result = VmdkChainDiskLoad(&job->child, childPath);
    }
    if (result == DISK_OK) {
        result = VmdkChainCheckParentLink(childPath, &job->child, parentPath);
    }
    return result;
}

}  // namespace

int VmdkMakeIndependent(const char* childPath, const char* parentPath, VMDK_FILE_SET* set,
                        PROGRESS_CALLBACK progress, void* user)
{
    FILL_JOB job;
    int result = Begin(&job, childPath, parentPath, set, progress, user);
    if (result == DISK_OK) {
        result = OpenParent(&job, false);
    }
    if (result == DISK_OK) {
        VMDK_CHAIN_DISK base;
        VmdkChainDiskInit(&base);
        // VmdkFindChainBase fills a descriptor the caller owns. Its views point into base.text, so
        // both live in one VMDK_CHAIN_DISK and are freed together by VmdkChainDiskFree.
        base.descriptor = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
        TEXT_VIEW parentView;
        TextViewFromString(&parentView, parentPath);
        // The base is searched from the parent, not the child, because the child's own link points
        // at that parent.
        result = base.descriptor == NULL
                     ? DISK_ERR_NO_MEMORY
                     : VmdkFindChainBase(&parentView, &base.text, base.descriptor);
        if (result == DISK_OK) {
            result = VmdkChainIndependentText(&job.child, &base, &job.text);
        }
        VmdkChainDiskFree(&base);
    }
    if (result == DISK_OK) {
        result = Run(&job, FillFromImage);
    }
    return Finish(&job, result);
}

// The parent is loaded twice: as a descriptor here, to build the relinked text (it must itself
// have a parent), and then as a VMDK image by OpenParent, so that only its own grains are copied.
int VmdkAbsorbParent(const char* childPath, const char* parentPath, bool absolute,
                     VMDK_FILE_SET* set, PROGRESS_CALLBACK progress, void* user)
{
    FILL_JOB job;
    int result = Begin(&job, childPath, parentPath, set, progress, user);
    if (result == DISK_OK) {
        VMDK_CHAIN_DISK parent;
        result = VmdkChainDiskLoad(&parent, parentPath);
        if (result == DISK_OK) {
            result = VmdkChainRequireChild(&parent);
        }
        if (result == DISK_OK) {
            result = VmdkChainRelinkText(childPath, &job.child, parentPath, &parent, absolute,
                                         &job.text);
        }
        // Freed before OpenParent; only the text built from it in job.text is kept.
        VmdkChainDiskFree(&parent);
    }
    if (result == DISK_OK) {
        result = OpenParent(&job, true);
    }
    if (result == DISK_OK) {
        result = Run(&job, FillFromParentGrains);
    }
    return Finish(&job, result);
}
