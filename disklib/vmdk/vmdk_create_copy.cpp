// Copying any open image into a new VMDK disk: the description is settled, the descriptor made
// and checked, and every file checked against the source before the first write.
#include "disklib/vmdk/vmdk_create.h"

#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/flat_extent.h"
#include "disklib/vmdk/sparse_create.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/vmdk_create_parts.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;
// Descriptor text is budgeted at this many bytes per extent, with kMinTextBytes as the floor. One
// extent gives 4160, which is raised to 10240. Three extents give 12480, which is kept.
const u32 kExtentLineBytes = 4160;
const u32 kMinTextBytes = 10240;

// Per-copy state that Prepare fills and Write consumes. VmdkCreateFromImageAt allocates it and
// frees it together with its text data and description.
struct COPY_JOB {
    const char* destination;   // a path, or with folderFd 0 or more a name in that folder
    // A negative value makes destination and extent paths plain paths. Zero or more sends every
    // write through the *At calls with this folder and mode, and switches the file-use test to
    // NothingUsed.
    int folderFd;
    u32 mode;                  // of every file made in folderFd
    DISK_HANDLE* source;
    const VOLUME_LIST* volumes;
    PROGRESS_CALLBACK progress;
    void* user;
    // Set by VmdkChooseCopyDescription in Prepare and renamed in place by VmdkNameNewExtents. NULL
    // until then.
    VMDK_NEW_DISK_PARAM* description;
    // Read once from the source geometry. It is the upper bound for the extents' total and the
    // total given to every progress report.
    u32 sourceSectors;
    // Holds no data until GenerateText or VmdkCopyRewriteText gives it a buffer.
    TEXT_BUFFER text;
    char path[VMDK_NEW_NAME_BYTES];   // the extent file being handled
};

// path = the destination's folder followed by the extent's name.
bool ExtentPath(COPY_JOB* job, u32 index)
{
    // False when folder plus name do not fit job->path; WriteSeparateExtents turns that into
    // DISK_ERR_ARGUMENT.
    return VmdkSiblingPath(job->destination, VmdkNewDiskExtents(job->description)[index].name,
                           job->path, sizeof(job->path));
}

// The layout must be one this library writes, and the extents must lie within the source.
int CheckLayout(const COPY_JOB* job)
{
    const VMDK_NEW_DISK_PARAM* d = job->description;
    // Rejected cases include an unsplit disk with several extents (split 0, extentCount 2) and a
    // stream-optimized disk that is split or not sparse.
    if (d->extentCount == 0 || (!d->split && d->extentCount != 1) ||
        d->extentKind > VMDK_NEW_EXTENT_VMFS ||
        (d->streamOptimized && (d->split || d->extentKind != VMDK_NEW_EXTENT_SPARSE))) {
        return DISK_ERR_ARGUMENT;
    }
    // The extents may cover less than the source but not more. With a 2048-sector source,
    // 1024+1024 passes and 1024+1025 fails.
    return VmdkNewDiskSectors(d) <= job->sourceSectors ? DISK_OK : DISK_ERR_ARGUMENT;
}

int GenerateText(COPY_JOB* job)
{
    u32 capacity = 0;
    // A product that overflows u32 is refused instead of allocating a wrapped size.
    if (!MemSizeMul(job->description->extentCount, kExtentLineBytes, &capacity)) {
        return DISK_ERR_ARGUMENT;
    }
    capacity = capacity > kMinTextBytes ? capacity : kMinTextBytes;
    char* data = (char*)MemAlloc(capacity);
    if (data == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    // The buffer is handed to job->text before generating, so VmdkCreateFromImageAt frees it even
    // when generation fails.
    TextBufferInit(&job->text, data, 0, capacity);
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(job->source, &geometry);
    // Shift JIS only when asked for. Any other encoding value yields UTF-8.
    TEXT_ENCODING enc = job->description->descriptorEncoding == VMDK_ENCODING_SHIFT_JIS
                            ? (TEXT_ENCODING)TEXT_ENC_SHIFT_JIS
                            : kUtf8;
    job->text.length = VmdkGenerateDescriptor(data, capacity, job->description, &geometry, enc);
    // A zero length from the generator is the only failure signal it gives.
    return job->text.length > 0 ? DISK_OK : DISK_ERR_FORMAT;
}

bool SourceUses(const void* source, const char* path)
{
    return VmdkImageUsesFile(static_cast<const DISK_HANDLE*>(source), path);
}

// Files made in an open folder are made exclusively: no file the source reads is taken over.
bool NothingUsed(const void*, const char*)
{
    return false;
}

// The target is built from the path, then folderFd and mode are overridden, so in folder mode each
// file is made relative to that folder.
VMDK_EXTENT_TARGET ExtentTarget(const COPY_JOB* job, const char* path)
{
    VMDK_EXTENT_TARGET target = VmdkExtentTargetAtPath(path, NULL);
    target.folderFd = job->folderFd;
    target.mode = job->mode;
    return target;
}

// The descriptor file has already been written. first is the source sector where each extent
// begins: extents of 100 and 200 sectors read from 0 and then from 100. The loop stops at the
// first failure and returns that result.
int WriteSeparateExtents(COPY_JOB* job)
{
    const VMDK_NEW_DISK_PARAM* d = job->description;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(d);
    u32 first = 0;
    int result = DISK_OK;
    for (u32 i = 0; i < d->extentCount && result == DISK_OK; ++i) {
        if (!ExtentPath(job, i)) {
            return DISK_ERR_ARGUMENT;
        }
        const VMDK_EXTENT_TARGET target = ExtentTarget(job, job->path);
        if (d->extentKind == VMDK_NEW_EXTENT_SPARSE) {
            // Separate sparse extents carry no embedded descriptor (0 sectors, NULL area) and are
            // never stream-optimized.
            result = VmdkSparseExtentCreateAt(&target, job->source, job->volumes, 0, NULL,
                                              d->hwVersionIndex, first, extents[i].sectors,
                                              false, d->compressed != 0, false, job->progress,
                                              job->user, job->sourceSectors);
        } else {
            result = VmdkWriteFlatExtentAt(&target, job->source, first, extents[i].sectors,
                                           job->progress, job->user, job->sourceSectors);
        }
        first += extents[i].sectors;
    }
    return result;
}

int WriteSingleSparse(COPY_JOB* job)
{
    const VMDK_NEW_DISK_PARAM* d = job->description;
    TEXT_VIEW text;
    TextBufferView(&job->text, &text);
    // A NULL here also means the text did not fit the embedded area, which is still reported as
    // DISK_ERR_NO_MEMORY.
    char* area = VmdkEmbeddedArea(&text);
    if (area == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    // VmdkNameNewExtents made the single sparse extent the destination file itself.
    const VMDK_EXTENT_TARGET target = ExtentTarget(job, job->destination);
    int result = VmdkSparseExtentCreateAt(
        &target, job->source, job->volumes, VMDK_EMBEDDED_DESCRIPTOR_SECTORS, area,
        d->hwVersionIndex, 0, VmdkNewDiskExtents(d)[0].sectors, false, d->compressed != 0,
        d->streamOptimized != 0, job->progress, job->user, job->sourceSectors);
    // Freed whatever the create returned.
    MemFree(area);
    return result;
}

// Every check runs before any file is written. Each step runs only after the previous one
// succeeded, and the first error is returned.
int Prepare(COPY_JOB* job, const VMDK_NEW_DISK_PARAM* param, VMWARE_VMDK_CHANGE_PARAM* change)
{
    bool rewrite = false;
    int result = VmdkChooseCopyDescription(job->source, param, change, &job->description,
                                           &rewrite);
    if (result == DISK_OK) {
        result = VmdkNameNewExtents(job->description, job->destination);
    }
    if (result == DISK_OK) {
        result = CheckLayout(job);
    }
    if (result == DISK_OK) {
        // rewrite is true only for a VMDK source under a policy other than VMDK_COPY_GENERATE. The
        // source's own descriptor is then rewritten with the values settled into change; otherwise
        // a fresh one is generated.
        result = rewrite ? VmdkCopyRewriteText(job->source, job->description, change, &job->text)
                         : GenerateText(job);
    }
    TEXT_VIEW text;
    TextBufferView(&job->text, &text);
    if (result == DISK_OK) {
        // false: the copy must parse as a base disk with no parent link.
        result = VmdkCheckNewDiskText(&text, job->description, false);
    }
    if (result == DISK_OK) {
        // No file about to be created may be one the source reads (creating it truncates it).
        result = VmdkCheckNewFiles(job->destination, job->description,
                                   job->folderFd < 0 ? SourceUses : NothingUsed, job->source);
    }
    return result;
}

// Order matters: the descriptor file (unless embedded), then a progress report at 0, then the
// data. A cancel at that report leaves the descriptor file already written.
int Write(COPY_JOB* job)
{
    if (!VmdkNewDiskIsEmbedded(job->description)) {
        TEXT_VIEW text;
        TextBufferView(&job->text, &text);
        int result = job->folderFd < 0
                         ? VmdkWriteDescriptorFile(job->destination, &text)
                         : VmdkWriteDescriptorFileAt(job->folderFd, job->destination, job->mode,
                                                     &text);
        if (result != DISK_OK) {
            return result;
        }
    }
    if (!ProgressReport(job->progress, 0, job->sourceSectors, job->user)) {
        return DISK_CANCELLED;
    }
    return VmdkNewDiskIsEmbedded(job->description) ? WriteSingleSparse(job)
                                                   : WriteSeparateExtents(job);
}

}  // namespace

int VmdkCreateFromImage(const char* destination, DISK_HANDLE* source, const VOLUME_LIST* volumes,
                        PROGRESS_CALLBACK progress, void* user, const VMDK_NEW_DISK_PARAM* param)
{
    // folderFd -1 selects plain paths; 0666 is the mode passed on.
    return VmdkCreateFromImageAt(-1, destination, 0666, source, volumes, progress, user, param);
}

int VmdkCreateFromImageAt(int folderFd, const char* destination, u32 mode, DISK_HANDLE* source,
                          const VOLUME_LIST* volumes, PROGRESS_CALLBACK progress, void* user,
                          const VMDK_NEW_DISK_PARAM* param)
{
    // change gathers the values the policy settles for a rewritten descriptor.
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    COPY_JOB* job = (COPY_JOB*)MemAlloc(sizeof(COPY_JOB));
    // If either allocation fails, both pointers go to MemFree and no work on the source starts.
    if (change == NULL || job == NULL) {
        MemFree(change);
        MemFree(job);
        return DISK_ERR_NO_MEMORY;
    }
    job->destination = destination;
    job->folderFd = folderFd;
    job->mode = mode;
    job->source = source;
    job->volumes = volumes;
    job->progress = progress;
    job->user = user;
    job->description = NULL;
    // Text and description start empty, so the cleanup below can run after a failure at any step.
    TextBufferInit(&job->text, NULL, 0, 0);
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(source, &geometry);
    job->sourceSectors = geometry.totalSectors;
    int result = Prepare(job, param, change);
    if (result == DISK_OK) {
        result = Write(job);
    }
    // Cleanup runs for every result, success or not.
    MemFree(job->text.data);
    MemFree(job->description);
    MemFree(job);
    MemFree(change);
    return result;
}
