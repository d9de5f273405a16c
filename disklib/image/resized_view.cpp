// The resized view: the parent's sectors up to its end, zeros after it.
#include "disklib/image/resized_view.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/memory.h"

static u64 ViewVirtualBytes(const RESIZED_VIEW* view)
{
    // Widened to 64 bits before multiplying: 0xFFFFFFFF sectors of 512 bytes need 41 bits, which a
    // u32 product would wrap.
    return static_cast<u64>(view->parentGeometry.bytesPerSector) * view->virtualSectors;
}

static u64 ViewParentBytes(const RESIZED_VIEW* view)
{
    return static_cast<u64>(view->parentGeometry.bytesPerSector) *
           view->parentGeometry.totalSectors;
}

// Bytes of [offset, offset + length) that lie inside the parent.
static u32 ViewBytesInParent(const RESIZED_VIEW* view, u64 offset, u32 length)
{
    u64 parentBytes = ViewParentBytes(view);
    // Example: a 1000-sector parent of 512-byte sectors is 512000 bytes; offset 511488 with length
    // 1024 leaves 512 bytes inside, so 512 is returned.
    if (offset >= parentBytes) {
        return 0;
    }
    u64 inside = parentBytes - offset;
    return inside < length ? static_cast<u32>(inside) : length;
}

void ResizedViewClose(RESIZED_VIEW* view)
{
    // A parent that is not owned is left open for its owner. The view's own memory is not freed
    // here.
    if (view->ownsParent && view->parent != NULL) {
        ImageClose(view->parent);
        MemFree(view->parent);
    }
    // Zeroing leaves ownsParent 0 and parent NULL, so a second close does nothing to the parent.
    memset(view, 0, sizeof(*view));
}

void ResizedViewGetGeometry(const RESIZED_VIEW* view, DISK_GEOMETRY* out)
{
    *out = view->parentGeometry;
    out->totalSectors = view->virtualSectors;
}

int ResizedViewRead(RESIZED_VIEW* view, u64 offset, u32 length, void* buffer)
{
    // The range is checked against the view's size, not the parent's, so a view smaller than its
    // parent refuses ranges past its own end.
    if (!RangeFits(offset, length, ViewVirtualBytes(view))) {
        return DISK_ERR_ARGUMENT;
    }
    u32 inside = ViewBytesInParent(view, offset, length);
    memset(static_cast<u8*>(buffer) + inside, 0, length - inside);
    if (inside == 0) {
        return DISK_OK;
    }
    return ImageRead(view->parent, offset, inside, buffer);
}

int ResizedViewWrite(RESIZED_VIEW* view, u64 offset, u32 length, const void* buffer)
{
    if (!RangeFits(offset, length, ViewVirtualBytes(view))) {
        return DISK_ERR_ARGUMENT;
    }
    u32 inside = ViewBytesInParent(view, offset, length);
    // A write wholly past the parent is dropped and reported as success; one that straddles the
    // end writes only its inside part.
    if (inside == 0) {
        return DISK_OK;
    }
    return ImageWrite(view->parent, offset, inside, buffer);
}

int ResizedViewIsRangeUnused(RESIZED_VIEW* view, const VOLUME_LIST* volumes, u32 firstSector,
                             u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                             void* progressContext)
{
    if (!RangeFits(firstSector, sectorCount, view->virtualSectors)) {
        return DISK_ERR_ARGUMENT;
    }
    u32 parentSectors = view->parentGeometry.totalSectors;
    // Sectors past the parent's end always read as zeros, so they count as unused without asking
    // the parent.
    if (firstSector >= parentSectors) {
        *unused = 1;
        return DISK_OK;
    }
    // Clamp to the parent. Example: a parent of 100 sectors asked about 90 for 20 is asked about
    // 90 for 10.
    if (sectorCount > parentSectors - firstSector) {
        sectorCount = parentSectors - firstSector;
    }
    return ImageIsRangeUnused(view->parent, volumes, firstSector, sectorCount, unused, progress,
                              progressContext);
}

int ImageOpenResizedView(DISK_HANDLE* handle, DISK_HANDLE* parent, bool ownsParent,
                         u32 virtualSectors)
{
    // A parent without an image has no geometry to copy, and a view over its own
    // handle would read through itself.
    if (handle->impl != NULL || parent == NULL || parent == handle || parent->impl == NULL) {
        return DISK_ERR_ARGUMENT;
    }
    RESIZED_VIEW* view = static_cast<RESIZED_VIEW*>(MemAlloc(sizeof(RESIZED_VIEW)));
    if (view == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    memset(view, 0, sizeof(*view));
    view->parent = parent;
    view->ownsParent = ownsParent ? 1 : 0;
    // The geometry is copied once, so later changes to the parent's size are not seen by the view.
    ImageGetGeometry(parent, &view->parentGeometry);
    view->virtualSectors = virtualSectors;
    handle->type = DISK_TYPE_RESIZED;
    handle->impl = view;
    return DISK_OK;
}
