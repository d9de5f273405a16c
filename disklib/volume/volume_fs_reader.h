// The interface every file-system reader implements, and the tables that dispatch to it.
//
// A reader of kind K lives in disklib/volume/fs/ and declares, in its header:
//   struct K_READER;                               its state, owned maps included
//   K_READER* KReaderAlloc();                      MemAlloc, NULL when exhausted
//   void KReaderInit(K_READER* reader);            the empty state
//   int KOpen(K_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
//       0 when the sectors hold a file system of this kind that the reader accepts, else an
//       error (DISK_ERR_STRUCTURE for a signature or consistency failure); a failed open
//       leaves the reader empty. Reads go through FsVolumeRead (fs/fs_volume_read.h),
//       which keeps them inside the volume; the handle stays the caller's.
//   int KGetUsedSectors(K_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit);
//       BitSet(firstBit + i, bitmap, used) for every i below count, sector first + i
//       counted from the volume's start; every bit of the span is written. A sector that
//       holds anything the file system needs is used; when in doubt, used.
//   void KReaderDestroy(K_READER* reader);         frees what it holds, back to empty
// and is given its row in volume_fs_table.cpp through FS_READER_ENTRIES.
#ifndef DISKLIB_VOLUME_VOLUME_FS_READER_H
#define DISKLIB_VOLUME_VOLUME_FS_READER_H

#include "disklib/base/memory.h"
#include "disklib/base/types.h"

struct DISK_HANDLE;

// Allocates, initialises and opens the kind's reader into *reader; on failure frees it.
typedef int (*FS_OPEN_ENTRY)(void** reader, DISK_HANDLE* handle, u32 firstSector,
                             u32 sectorCount);
typedef int (*FS_USED_SECTORS_ENTRY)(void* reader, u32 first, u32 count, u8* bitmap,
                                     u32 firstBit);
// Releases what the reader holds; the caller frees the object itself.
typedef void (*FS_DESTROY_ENTRY)(void* reader);

// Dispatch by FS_KIND; a kind outside the tables gives DISK_ERR_ARGUMENT (destroy: nothing).
int FsReaderOpen(i32 kind, void** reader, DISK_HANDLE* handle, u32 firstSector,
                 u32 sectorCount);
int FsReaderGetUsedSectors(i32 kind, void* reader, u32 first, u32 count, u8* bitmap,
                           u32 firstBit);
void FsReaderDestroy(i32 kind, void* reader);

// The three table entries of one reader kind, made from its typed functions.
template <typename READER, READER* (*Alloc)(), void (*Init)(READER*),
          int (*Open)(READER*, DISK_HANDLE*, u32, u32),
          int (*GetUsed)(READER*, u32, u32, u8*, u32), void (*Destroy)(READER*)>
struct FS_READER_ENTRIES {
    static int OpenEntry(void** reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
    {
        READER* object = Alloc();
        if (object == NULL)
            return DISK_ERR_NO_MEMORY;
        Init(object);
        int result = Open(object, handle, firstSector, sectorCount);
        if (result != DISK_OK) {
            MemFree(object);
            return result;
        }
        *reader = object;
        return DISK_OK;
    }
    static int UsedSectorsEntry(void* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
    {
        return GetUsed(static_cast<READER*>(reader), first, count, bitmap, firstBit);
    }
    static void DestroyEntry(void* reader)
    {
        Destroy(static_cast<READER*>(reader));
    }
};

#endif
