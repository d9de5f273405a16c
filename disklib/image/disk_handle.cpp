// The handle's life cycle and the dispatch of its eight operations: types 0 to 27
// through one table per operation, the negative kinds by an explicit choice.
#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/image/image_kinds.h"
#include "disklib/image/resized_view.h"
#include "disklib/image/zero_disk.h"

// Each of the eight operation types takes the kind's object as held in DISK_HANDLE::impl. The
// dispatchers below cast nothing for table kinds; the kind's function receives impl exactly as
// stored.
typedef void (*IMAGE_CLOSE_OP)(void* impl);
typedef void (*IMAGE_GEOMETRY_OP)(const void* impl, DISK_GEOMETRY* out);
typedef int (*IMAGE_READ_OP)(void* impl, u64 offset, u32 length, void* buffer);
typedef int (*IMAGE_WRITE_OP)(void* impl, u64 offset, u32 length, const void* buffer);
typedef int (*IMAGE_UNUSED_OP)(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                               u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                               void* progressContext);
typedef bool (*IMAGE_QUERY_OP)(const void* impl);
// Unlike the unused query, it takes no progress pair, and its answer goes to *hole rather than
// *unused.
typedef int (*IMAGE_UNALLOCATED_OP)(void* impl, const VOLUME_LIST* volumes, u32 firstSector,
                                    u32 sectorCount, u8* hole);

// Defaults of the reserved rows 1 to 27; no opener produces these types.
static void ReservedClose(void*) {}
static void ReservedGeometry(const void*, DISK_GEOMETRY*) {}
// Reserved rows fail reads and writes with DISK_ERR_UNSUPPORTED. An empty handle or an offset
// above kMaxImageOffset fails with DISK_ERR_ARGUMENT instead, so the two cases give different
// codes.
static int ReservedRead(void*, u64, u32, void*) { return DISK_ERR_UNSUPPORTED; }
static int ReservedWrite(void*, u64, u32, const void*) { return DISK_ERR_UNSUPPORTED; }
static int ReservedUnused(void*, const VOLUME_LIST*, u32, u32, u8*, IMAGE_PROGRESS_FUNCTION,
                          void*)
{
    return DISK_ERR_UNSUPPORTED;
}
static bool ReservedQuery(const void*) { return false; }
// Answers "not a hole" with success, so a caller's unallocated query on these rows goes on as if
// every grain were held by the image.
static int ReservedNoHole(void*, const VOLUME_LIST*, u32, u32, u8* hole)
{
    *hole = 0;
    return DISK_OK;
}
// Only rows 9, 10, 16 and 20 use this function; on those rows the unallocated query fails instead
// of answering 0.
static int ReservedHoleUnsupported(void*, const VOLUME_LIST*, u32, u32, u8*)
{
    return DISK_ERR_UNSUPPORTED;
}

// Expands to exactly 27 copies, giving row 0 plus rows 1 to 27, DISK_TYPE_TABLE_ROWS entries in
// all. One copy too many fails to compile; one too few leaves the last row NULL, which the
// dispatchers' NULL tests then handle.
#define RESERVED_ROWS_1_TO_27(op)                                                           \
    op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, op, \
        op, op, op, op, op

// Row 0 is DISK_TYPE_VMDK, so the first entry of every table is the VMDK function.
static const IMAGE_CLOSE_OP kCloseOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkClose, RESERVED_ROWS_1_TO_27(ReservedClose)};
static const IMAGE_GEOMETRY_OP kGeometryOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkGetGeometry, RESERVED_ROWS_1_TO_27(ReservedGeometry)};
static const IMAGE_READ_OP kReadOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkRead, RESERVED_ROWS_1_TO_27(ReservedRead)};
static const IMAGE_WRITE_OP kWriteOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkWrite, RESERVED_ROWS_1_TO_27(ReservedWrite)};
static const IMAGE_UNUSED_OP kUnusedOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkIsRangeUnused, RESERVED_ROWS_1_TO_27(ReservedUnused)};
static const IMAGE_QUERY_OP kSelfContainedOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkIsSelfContained, RESERVED_ROWS_1_TO_27(ReservedQuery)};
static const IMAGE_QUERY_OP kHasParentOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkHasParent, RESERVED_ROWS_1_TO_27(ReservedQuery)};
// Written out row by row because its reserved rows do not all share one default.
static const IMAGE_UNALLOCATED_OP kUnallocatedOps[DISK_TYPE_TABLE_ROWS] = {
    ImageVmdkIsRangeUnallocated,
    ReservedNoHole, ReservedNoHole, ReservedNoHole, ReservedNoHole,              // 1-4
    ReservedNoHole, ReservedNoHole, ReservedNoHole, ReservedNoHole,              // 5-8
    ReservedHoleUnsupported, ReservedHoleUnsupported,                            // 9-10
    ReservedNoHole, ReservedNoHole, ReservedNoHole, ReservedNoHole,              // 11-14
    ReservedNoHole, ReservedHoleUnsupported,                                     // 15-16
    ReservedNoHole, ReservedNoHole, ReservedNoHole, ReservedHoleUnsupported,     // 17-20
    ReservedNoHole, ReservedNoHole, ReservedNoHole, ReservedNoHole,              // 21-24
    ReservedNoHole, ReservedNoHole, ReservedNoHole};                             // 25-27

#undef RESERVED_ROWS_1_TO_27

// Byte positions are signed 64-bit on the way to the files: larger ones are refused
// rather than turning negative.
static const u64 kMaxImageOffset = 0x7FFFFFFFFFFFFFFFull;

// True only for an open image whose type can index the tables. DISK_TYPE_NONE is 28, equal to
// DISK_TYPE_TABLE_ROWS, so an initialised handle fails here, and the negative kinds fail on type
// >= 0.
static bool HandleHasTableType(const DISK_HANDLE* handle)
{
    return handle->impl != NULL && handle->type >= 0 && handle->type < DISK_TYPE_TABLE_ROWS;
}

// ImageHandleInit must run before the first open, because every opener refuses a handle whose impl
// is not NULL.
DISK_HANDLE* ImageHandleAlloc()
{
    return static_cast<DISK_HANDLE*>(MemAlloc(sizeof(DISK_HANDLE)));
}

// A NULL impl is what marks the handle as empty; every dispatcher tests impl before it looks at
// type.
void ImageHandleInit(DISK_HANDLE* handle)
{
    handle->type = DISK_TYPE_NONE;
    handle->impl = NULL;
}

// The kind's close runs first and releases what its object holds; the object itself is then
// MemFree'd here, so a kind's close must not free impl. Calling this again on the same handle does
// nothing but reinitialise it.
void ImageClose(DISK_HANDLE* handle)
{
    void* impl = handle->impl;
    if (impl != NULL) {
        if (HandleHasTableType(handle)) {
            if (kCloseOps[handle->type] != NULL) {
                kCloseOps[handle->type](impl);
            }
        } else if (handle->type == DISK_TYPE_KTR) {
            ImageKtrClose(impl);
        } else if (handle->type == DISK_TYPE_RESIZED) {
            ResizedViewClose(static_cast<RESIZED_VIEW*>(impl));
        } else if (handle->type == DISK_TYPE_ZERO) {
            ZeroDiskClose(static_cast<DISK_GEOMETRY*>(impl));
        }
        // Reached for every type, including one that matches no branch above, so its impl is still
        // freed.
        MemFree(impl);
    }
    ImageHandleInit(handle);
}

// A zero disk's impl is itself a DISK_GEOMETRY, so for that kind the geometry is copied straight
// from impl with no kind function.
void ImageGetGeometry(const DISK_HANDLE* handle, DISK_GEOMETRY* out)
{
    const void* impl = handle->impl;
    if (impl == NULL) {
        return;
    }
    if (HandleHasTableType(handle)) {
        if (kGeometryOps[handle->type] != NULL) {
            kGeometryOps[handle->type](impl, out);
        }
    } else if (handle->type == DISK_TYPE_KTR) {
        ImageKtrGetGeometry(impl, out);
    } else if (handle->type == DISK_TYPE_RESIZED) {
        ResizedViewGetGeometry(static_cast<const RESIZED_VIEW*>(impl), out);
    } else if (handle->type == DISK_TYPE_ZERO) {
        *out = *static_cast<const DISK_GEOMETRY*>(impl);
    }
}

// Example: offset 0x8000000000000000 (2^63) exceeds kMaxImageOffset and is refused before any kind
// sees it. The length is not checked here.
int ImageRead(DISK_HANDLE* handle, u64 offset, u32 length, void* buffer)
{
    void* impl = handle->impl;
    if (impl == NULL || offset > kMaxImageOffset) {
        return DISK_ERR_ARGUMENT;
    }
    if (HandleHasTableType(handle)) {
        IMAGE_READ_OP op = kReadOps[handle->type];
        return op != NULL ? op(impl, offset, length, buffer) : DISK_ERR_ARGUMENT;
    }
    switch (handle->type) {
    case DISK_TYPE_KTR:
        return ImageKtrRead(impl, offset, length, buffer);
    case DISK_TYPE_RESIZED:
        return ResizedViewRead(static_cast<RESIZED_VIEW*>(impl), offset, length, buffer);
    case DISK_TYPE_ZERO:
        // The zero disk's read and write take no impl: the result depends only on offset, length
        // and buffer.
        return ZeroDiskRead(offset, length, buffer);
    default:
        return DISK_ERR_ARGUMENT;
    }
}

int ImageWrite(DISK_HANDLE* handle, u64 offset, u32 length, const void* buffer)
{
    void* impl = handle->impl;
    if (impl == NULL || offset > kMaxImageOffset) {
        return DISK_ERR_ARGUMENT;
    }
    if (HandleHasTableType(handle)) {
        IMAGE_WRITE_OP op = kWriteOps[handle->type];
        return op != NULL ? op(impl, offset, length, buffer) : DISK_ERR_ARGUMENT;
    }
    switch (handle->type) {
    case DISK_TYPE_KTR:
        return ImageKtrWrite(impl, offset, length, buffer);
    case DISK_TYPE_RESIZED:
        return ResizedViewWrite(static_cast<RESIZED_VIEW*>(impl), offset, length, buffer);
    case DISK_TYPE_ZERO:
        return ZeroDiskWrite(offset, length, buffer);
    default:
        return DISK_ERR_ARGUMENT;
    }
}

// No offset cap here: ranges are 32-bit sector numbers, not byte positions.
int ImageIsRangeUnused(DISK_HANDLE* handle, const VOLUME_LIST* volumes, u32 firstSector,
                       u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                       void* progressContext)
{
    void* impl = handle->impl;
    if (impl == NULL) {
        return DISK_ERR_ARGUMENT;
    }
    if (HandleHasTableType(handle)) {
        IMAGE_UNUSED_OP op = kUnusedOps[handle->type];
        if (op == NULL) {
            *unused = 0;
            return DISK_OK;
        }
        return op(impl, volumes, firstSector, sectorCount, unused, progress, progressContext);
    }
    switch (handle->type) {
    case DISK_TYPE_KTR:
        // KTR gets neither the volumes nor the progress pair. Its range counts as unused only when
        // every sector reads as zero.
        return ImageKtrIsRangeZero(impl, firstSector, sectorCount, unused);
    case DISK_TYPE_RESIZED:
        return ResizedViewIsRangeUnused(static_cast<RESIZED_VIEW*>(impl), volumes, firstSector,
                                        sectorCount, unused, progress, progressContext);
    case DISK_TYPE_ZERO:
        *unused = 1;
        return DISK_OK;
    default:
        return DISK_ERR_ARGUMENT;
    }
}

// Only table kinds answer. An empty handle, a KTR image, a resized view or a zero disk always
// gives false.
bool ImageIsSelfContained(const DISK_HANDLE* handle)
{
    if (!HandleHasTableType(handle) || kSelfContainedOps[handle->type] == NULL) {
        return false;
    }
    return kSelfContainedOps[handle->type](handle->impl);
}

bool ImageHasParent(const DISK_HANDLE* handle)
{
    if (!HandleHasTableType(handle) || kHasParentOps[handle->type] == NULL) {
        return false;
    }
    return kHasParentOps[handle->type](handle->impl);
}

// An empty handle or a negative kind gives DISK_ERR_ARGUMENT and leaves *hole untouched. It does
// not set *hole to 0.
int ImageIsRangeUnallocated(DISK_HANDLE* handle, const VOLUME_LIST* volumes, u32 firstSector,
                            u32 sectorCount, u8* hole)
{
    if (!HandleHasTableType(handle)) {
        return DISK_ERR_ARGUMENT;
    }
    IMAGE_UNALLOCATED_OP op = kUnallocatedOps[handle->type];
    if (op == NULL) {
        *hole = 0;
        return DISK_OK;
    }
    return op(handle->impl, volumes, firstSector, sectorCount, hole);
}
