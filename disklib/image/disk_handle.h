// One handle for every kind of disk image: VMDK disks, KTR raw images, resized views
// and zero disks. The handle dispatches each operation to its kind's own functions.
#ifndef DISKLIB_IMAGE_DISK_HANDLE_H
#define DISKLIB_IMAGE_DISK_HANDLE_H

#include "disklib/base/types.h"

struct VOLUME_LIST;

// Kind numbers of DISK_HANDLE::type. 0 to 27 index the operation tables (only 0 is
// produced by an opener); the negative kinds are dispatched by an explicit choice.
enum {
    DISK_TYPE_VMDK = 0,
    DISK_TYPE_TABLE_ROWS = 28,   // rows of each operation table: types 0 to 27
    DISK_TYPE_NONE = 28,
    DISK_TYPE_KTR = -1,
    DISK_TYPE_RESIZED = -5,
    DISK_TYPE_ZERO = -6
};

// What a VMDK child disk does about its parent when it is opened.
enum {
    VMDK_PARENT_REQUIRED = 0,   // the parent must open, else the open fails
    VMDK_PARENT_OPTIONAL = 1,   // a parent that does not open is left out
    VMDK_PARENT_SKIP = 2        // no parent is opened (child disks only)
};

struct DISK_GEOMETRY {
    u32 totalSectors;
    u32 heads;
    u32 sectorsPerTrack;
    u32 bytesPerSector;
};

// Caller storage or ImageHandleAlloc; ImageHandleInit before the first open.
struct DISK_HANDLE {
    i32 type;     // DISK_TYPE_*
    void* impl;   // the kind's object, owned by the handle; NULL when no image is open
};

// Progress of a range query, counted in sectors examined. The function gets the
// number of sectors just examined and answers whether to go on.
typedef bool (*IMAGE_PROGRESS_FUNCTION)(u32 count, void* context);

struct IMAGE_PROGRESS_CONTEXT {
    PROGRESS_CALLBACK callback;
    void* user;
    u32 start;       // sector at which the queried range starts
    u32 total;       // total the callback reports against
    u32 processed;   // sectors examined so far
};

// MemAlloc of one handle, not initialised; NULL when memory is exhausted.
DISK_HANDLE* ImageHandleAlloc();
void ImageHandleInit(DISK_HANDLE* handle);

// Openers. Each refuses (DISK_ERR_ARGUMENT) a handle that already holds an image, and
// a failed open leaves the handle as it was.
// Detection: ".vmdk" (any case) opens as VMDK, anything else only through a KTR
// descriptor beside it. parentMode is one of VMDK_PARENT_*.
int ImageOpenByPathEx(DISK_HANDLE* handle, const char* path, bool readOnly, int parentMode);
int ImageOpenByPath(DISK_HANDLE* handle, const char* path, bool readOnly);
int ImageOpenKtr(DISK_HANDLE* handle, const char* path, bool readOnly);
// Shows parent with virtualSectors sectors: reads beyond the parent's end give zeros,
// writes there are dropped. With ownsParent the view closes and MemFrees the parent.
int ImageOpenResizedView(DISK_HANDLE* handle, DISK_HANDLE* parent, bool ownsParent,
                         u32 virtualSectors);
// A disk of the given geometry that reads zeros and refuses every write.
int ImageOpenZeroDisk(DISK_HANDLE* handle, const DISK_GEOMETRY* geometry);

// Closes the image (if any) and returns the handle to the initialised state.
void ImageClose(DISK_HANDLE* handle);
// Leaves out untouched when the handle holds no image.
void ImageGetGeometry(const DISK_HANDLE* handle, DISK_GEOMETRY* out);
// 0 when every byte was transferred. Offsets at or above 2^63 are refused.
int ImageRead(DISK_HANDLE* handle, u64 offset, u32 length, void* buffer);
int ImageWrite(DISK_HANDLE* handle, u64 offset, u32 length, const void* buffer);
// *unused = 1 when every sector of the range is unused by the volumes' file systems
// (volumes may be NULL) or all zero. The progress pair may be NULL.
int ImageIsRangeUnused(DISK_HANDLE* handle, const VOLUME_LIST* volumes, u32 firstSector,
                       u32 sectorCount, u8* unused, IMAGE_PROGRESS_FUNCTION progress,
                       void* progressContext);
bool ImageIsSelfContained(const DISK_HANDLE* handle);
bool ImageHasParent(const DISK_HANDLE* handle);
// *hole = 1 when no grain of the range is held by the image itself (VMDK only).
int ImageIsRangeUnallocated(DISK_HANDLE* handle, const VOLUME_LIST* volumes, u32 firstSector,
                            u32 sectorCount, u8* hole);

// The progress function for IMAGE_PROGRESS_CONTEXT: adds count to processed and asks
// the callback with (start + processed, total).
bool ImageProgressAddCount(u32 count, void* context);
IMAGE_PROGRESS_FUNCTION ImageProgressAdaptor();

#endif
