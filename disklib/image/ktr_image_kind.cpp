// The KTR kind behind a disk handle: the handle's impl is a MemAlloc'd KTR_IMAGE.
#include "disklib/base/memory.h"
#include "disklib/image/image_kinds.h"
#include "disklib/image/ktr_image.h"

// *impl is cleared first, so it is NULL on every failure. A failed open has already released the
// file and buffer, so only the object's memory is freed here.
int ImageKtrOpen(void** impl, const char* path, bool readOnly)
{
    *impl = NULL;
    KTR_IMAGE* image = static_cast<KTR_IMAGE*>(MemAlloc(sizeof(KTR_IMAGE)));
    if (image == NULL)
        return DISK_ERR_NO_MEMORY;
    // Required before opening: MemAlloc memory is not initialised, and KtrImageOpenData refuses an
    // object whose dataFile is not NULL.
    KtrImageInit(image);
    int result = KtrImageOpen(image, path, readOnly);
    if (result != DISK_OK) {
        MemFree(image);
        return result;
    }
    *impl = image;
    return DISK_OK;
}

// Releases only what the image holds. ImageClose MemFrees the KTR_IMAGE itself after this returns.
void ImageKtrClose(void* impl)
{
    KtrImageClose(static_cast<KTR_IMAGE*>(impl));
}

void ImageKtrGetGeometry(const void* impl, DISK_GEOMETRY* out)
{
    KtrImageGetGeometry(static_cast<const KTR_IMAGE*>(impl), out);
}

int ImageKtrRead(void* impl, u64 offset, u32 length, void* buffer)
{
    return KtrImageRead(static_cast<KTR_IMAGE*>(impl), offset, length, buffer);
}

int ImageKtrWrite(void* impl, u64 offset, u32 length, const void* buffer)
{
    return KtrImageWrite(static_cast<KTR_IMAGE*>(impl), offset, length, buffer);
}

int ImageKtrIsRangeZero(void* impl, u32 firstSector, u32 sectorCount, u8* unused)
{
    return KtrImageIsRangeZero(static_cast<KTR_IMAGE*>(impl), firstSector, sectorCount, unused);
}
