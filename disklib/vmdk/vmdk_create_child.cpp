// A new, empty child of an open VMDK disk: the parent's descriptor rewritten to name the parent,
// and sparse extents in which every grain is a hole, so that reads fall through to the parent.
#include "disklib/vmdk/vmdk_create.h"

#include <ctime>

#include "disklib/base/formatter.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/vmdk_chain_parts.h"
#include "disklib/vmdk/vmdk_create_parts.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;
// Capacity of the buffer that MakeText rewrites the parent's descriptor into.
const u32 kChildTextBytes = 163840;

// State of one VmdkCreateChild call, passed through Describe, FillChange, MakeText and WriteFiles
// in that order. The change keeps views into cid and hint, so those arrays must outlive the
// rewrite.
struct CHILD_JOB {
    VMDK_DISK* parent;
    const char* parentPath;
    const char* childPath;
    VMWARE_VMDK_CHANGE_PARAM* change;
    VMDK_NEW_DISK_PARAM* description;   // the child's extents: names and sizes
    TEXT_BUFFER text;
    // Eight hex digits and a terminator fit easily in these 16 bytes.
    char cid[16];
    char hint[VMDK_CHAIN_PATH_BYTES];
    // Scratch space for each split extent's full path in WriteFiles, reused for every extent.
    char path[VMDK_CHAIN_PATH_BYTES];
};

// Stores the view itself rather than its characters, so value must stay valid until the change is
// used.
void SetText(VMDK_CHANGE_TEXT* key, const TEXT_VIEW* value)
{
    key->set = 1;
    key->remove = 0;
    key->value = *value;
}

// One sparse extent per parent extent, named after the child; a child is split exactly when its
// parent is, and never flat or stream-optimized.
int Describe(CHILD_JOB* job)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(job->parent);
    // Sized for one new extent per parent extent.
    job->description = VmdkNewDiskParamAlloc(own->extentCount);
    if (job->description == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    VMDK_NEW_DISK_PARAM* d = job->description;
    // The child's text is the parent's rewritten in MakeText. This description carries the layout
    // (split or single, sparse, uncompressed) with the parent's hardware version and descriptor
    // encoding.
    d->policy = VMDK_COPY_GENERATE;
    d->split = own->split != 0;
    d->extentKind = VMDK_NEW_EXTENT_SPARSE;
    d->compressed = 0;
    d->streamOptimized = 0;
    d->adapterType = VMDK_ADAPTER_ABSENT;
    d->hwVersionIndex = own->hwVersionIndex;
    d->descriptorEncoding = own->encodingKind;
    VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(d);
    for (u32 i = 0; i < own->extentCount; ++i) {
        extents[i].sectors = own->extents[i].sectors;
        // Each extent takes its parent extent's size and a name built from childPath and its
        // 1-based number. A name that does not fit VMDK_NEW_NAME_BYTES fails the job.
        if (!VmdkCreateExtentName(job->childPath, d->split ? VMDK_NAME_SPLIT
                                                           : VMDK_NAME_SINGLE_SPARSE,
                                  i + 1, extents[i].name, VMDK_NEW_NAME_BYTES)) {
            return DISK_ERR_FORMAT;
        }
    }
    // A parent with no extents skips the loop and is refused here.
    return own->extentCount > 0 ? DISK_OK : DISK_ERR_FORMAT;
}

int FillChange(CHILD_JOB* job, bool absoluteHint)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(job->parent);
    VMWARE_VMDK_CHANGE_PARAM* change = job->change;
    time_t now = time(NULL);
    // The CID is the current time in seconds as eight hex digits. For example, 1700000000 gives
    // "6553f100", and a clock that reports failure gives "00000000".
    u32 stamp = now == (time_t)-1 ? 0 : (u32)now;
    TEXT_BUFFER cid;
    TextBufferInit(&cid, job->cid, 0, sizeof(job->cid));
    if (!TextPrint(&cid, kUtf8, "%08x", kUtf8, stamp)) {
        return DISK_ERR_ARGUMENT;
    }
    TEXT_BUFFER hint;
    TextBufferInit(&hint, job->hint, 0, sizeof(job->hint));
    // The hint is built from normalised paths. A hint too long for the buffer, or one with no
    // relative route to the parent, fails here with DISK_ERR_ARGUMENT.
    if (!VmdkChainHintFor(job->childPath, job->parentPath, absoluteHint, &hint)) {
        return DISK_ERR_ARGUMENT;
    }
    TEXT_VIEW view;
    TextBufferView(&cid, &view);
    SetText(&change->cid, &view);
    // parentCID is copied from the parent's CID as it stands when the child is made.
    SetText(&change->parentCid, &own->cid);
    TextBufferView(&hint, &view);
    SetText(&change->parentFileNameHint, &view);
    TextViewFromString(&view, VmdkCreateTypeName(VmdkNewDiskCreateType(job->description)));
    SetText(&change->createType, &view);
    change->dropDdb = 1;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(job->description);
    change->extentCount = job->description->extentCount;
    // Every extent line is replaced with the child's sparse names and the parent's sizes, so none
    // of the parent's extent file names carry over.
    for (u32 i = 0; i < change->extentCount; ++i) {
        TextViewFromString(&view, extents[i].name);
        if (!VmdkChangeSetExtent(change, i, extents[i].sectors, &view, true)) {
            return DISK_ERR_FORMAT;
        }
    }
    return DISK_OK;
}

int MakeText(CHILD_JOB* job)
{
    char* data = (char*)MemAlloc(kChildTextBytes);
    if (data == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TextBufferInit(&job->text, data, 0, kChildTextBytes);
    TEXT_VIEW source;
    TextBufferView(&job->parent->descriptorText, &source);
    TEXT_ENCODING enc = job->parent->descriptor.textEncoding;
    // The parent's CID keeps the parent's encoding; both it and the new values are ASCII.
    if (!VmdkRewriteDescriptorKeepEncoding(&source, &job->text, enc, job->change, kUtf8)) {
        return DISK_ERR_FORMAT;
    }
    TEXT_VIEW text;
    TextBufferView(&job->text, &text);
    // The rewritten text is checked against the new description before any file is created.
    return VmdkCheckNewDiskText(&text, job->description, true);
}

// Adapter for VmdkCheckNewFiles, which passes back the untyped pointer it was given (job->parent).
bool ParentUses(const void* parent, const char* path)
{
    return VmdkDiskUsesFile(static_cast<const VMDK_DISK*>(parent), path);
}

int WriteFiles(CHILD_JOB* job)
{
    const VMDK_NEW_DISK_PARAM* d = job->description;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(d);
    // Total sectors of the disk, cast to u32. It sizes the zero source and is passed to every
    // extent created.
    u32 total = (u32)VmdkNewDiskSectors(d);
    // A source that reads zeros and holds nothing: every grain of the child stays a hole.
    DISK_GEOMETRY geometry = {total, 0, 0, VMDK_SECTOR_SIZE};
    DISK_HANDLE zero;
    ImageHandleInit(&zero);
    int result = ImageOpenZeroDisk(&zero, &geometry);
    if (result != DISK_OK) {
        return result;
    }
    TEXT_VIEW text;
    TextBufferView(&job->text, &text);
    if (!d->split) {
        // A single-file child carries its descriptor in an embedded area of
        // VMDK_EMBEDDED_DESCRIPTOR_SECTORS sectors, written together with the sparse extent.
        char* area = VmdkEmbeddedArea(&text);
        result = area == NULL ? DISK_ERR_NO_MEMORY
                              : VmdkSparseExtentCreate(job->childPath, &zero, NULL, NULL,
                                                       VMDK_EMBEDDED_DESCRIPTOR_SECTORS, area,
                                                       d->hwVersionIndex, 0, total, false, false,
                                                       false, NULL, NULL, total);
        MemFree(area);
    } else {
        // A split child gets the descriptor file at childPath first, then one sparse file per
        // extent beside it, stopping at the first failure. first is each extent's starting sector
        // in the whole disk: extents of 100 and 50 sectors start at 0 and 100.
        result = VmdkWriteDescriptorFile(job->childPath, &text);
        u32 first = 0;
        for (u32 i = 0; i < d->extentCount && result == DISK_OK; ++i) {
            result = VmdkSiblingPath(job->childPath, extents[i].name, job->path, sizeof(job->path))
                         ? VmdkSparseExtentCreate(job->path, &zero, NULL, NULL, 0, NULL,
                                                  d->hwVersionIndex, first, extents[i].sectors,
                                                  false, false, false, NULL, NULL, total)
                         : DISK_ERR_ARGUMENT;
            first += extents[i].sectors;
        }
    }
    // The zero source is closed on every path once it has opened, failed writes included.
    ImageClose(&zero);
    return result;
}

}  // namespace

int VmdkCreateChild(VMDK_DISK* parent, const char* parentPath, const char* childPath,
                    bool absoluteHint)
{
    CHILD_JOB* job = (CHILD_JOB*)MemAlloc(sizeof(CHILD_JOB));
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    if (job == NULL || change == NULL) {
        MemFree(job);
        MemFree(change);
        return DISK_ERR_NO_MEMORY;
    }
    job->parent = parent;
    job->parentPath = parentPath;
    job->childPath = childPath;
    job->change = change;
    job->description = NULL;
    TextBufferInit(&job->text, NULL, 0, 0);
    // Steps stop at the first failure, so no file is written until the description, change and
    // text have all been made and checked.
    int result = Describe(job);
    if (result == DISK_OK) {
        result = FillChange(job, absoluteHint);
    }
    if (result == DISK_OK) {
        result = MakeText(job);
    }
    if (result == DISK_OK) {
        // Neither the child's descriptor nor its extents may be files of the parent's chain.
        result = VmdkCheckNewFiles(job->childPath, job->description, ParentUses, job->parent);
    }
    if (result == DISK_OK) {
        result = WriteFiles(job);
    }
    // Cleanup is the same on every path; description and text.data are still NULL when their steps
    // never ran.
    MemFree(job->text.data);
    MemFree(job->description);
    MemFree(job);
    MemFree(change);
    return result;
}
