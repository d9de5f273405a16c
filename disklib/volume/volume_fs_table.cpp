// The reader tables indexed by FS_KIND: open, used-sector bitmap, destroy.
#include "disklib/volume/volume.h"
#include "disklib/volume/volume_fs_reader.h"
#include "disklib/volume/fs/btrfs_reader.h"
#include "disklib/volume/fs/exfat_reader.h"
#include "disklib/volume/fs/ext_reader.h"
#include "disklib/volume/fs/fat_reader.h"
#include "disklib/volume/fs/hfsplus_reader.h"
#include "disklib/volume/fs/ntfs_reader.h"
#include "disklib/volume/fs/xfs_reader.h"

namespace {

// Each typedef binds one reader's typed functions into the three void-pointer entries the tables
// hold. OpenEntry allocates, initialises and opens the reader, and frees it again when the open
// fails, so a kind that does not open leaves nothing behind for the probe loop.
typedef FS_READER_ENTRIES<NTFS_READER, NtfsReaderAlloc, NtfsReaderInit, NtfsOpen,
                          NtfsGetUsedSectors, NtfsReaderDestroy>
    NTFS_ENTRIES;
typedef FS_READER_ENTRIES<EXT_READER, ExtReaderAlloc, ExtReaderInit, ExtOpen,
                          ExtGetUsedSectors, ExtReaderDestroy>
    EXT_ENTRIES;
typedef FS_READER_ENTRIES<FAT_READER, FatReaderAlloc, FatReaderInit, FatOpen,
                          FatGetUsedSectors, FatReaderDestroy>
    FAT_ENTRIES;
typedef FS_READER_ENTRIES<EXFAT_READER, ExfatReaderAlloc, ExfatReaderInit, ExfatOpen,
                          ExfatGetUsedSectors, ExfatReaderDestroy>
    EXFAT_ENTRIES;
typedef FS_READER_ENTRIES<HFSPLUS_READER, HfsPlusReaderAlloc, HfsPlusReaderInit, HfsPlusOpen,
                          HfsPlusGetUsedSectors, HfsPlusReaderDestroy>
    HFSPLUS_ENTRIES;
typedef FS_READER_ENTRIES<XFS_READER, XfsReaderAlloc, XfsReaderInit, XfsOpen, XfsGetUsedSectors,
                          XfsReaderDestroy>
    XFS_ENTRIES;
typedef FS_READER_ENTRIES<BTRFS_READER, BtrfsReaderAlloc, BtrfsReaderInit, BtrfsOpen,
                          BtrfsGetUsedSectors, BtrfsReaderDestroy>
    BTRFS_ENTRIES;

// VMFS is recognised by partition type only to be probed further: it never opens.
int VmfsOpen(void**, DISK_HANDLE*, u32, u32)
{
    // VolumeProbe moves on to the next kind on this result, since only DISK_OK and
    // DISK_ERR_NO_MEMORY stop it. A partition of type 0xFB thus ends up opened by another kind or
    // marked unrecognised.
    return DISK_ERR_UNSUPPORTED;
}

// VMFS has no reader object, so its bitmap query is never reached.
int UnsupportedGetUsedSectors(void*, u32, u32, u8*, u32)
{
    return DISK_ERR_UNSUPPORTED;
}

// The VMFS row still needs a callable destroy entry, because FsReaderDestroy calls whatever its
// row holds without a null check.
void NoDestroy(void*)
{
}

// The rows of all three tables must follow FS_KIND order, since the kind value is the array index.
// A new kind needs a row in each table and a raised FS_KIND_COUNT.
const FS_OPEN_ENTRY g_fsOpen[FS_KIND_COUNT] = {
    NTFS_ENTRIES::OpenEntry,   // FS_KIND_NTFS
    EXT_ENTRIES::OpenEntry,    // FS_KIND_EXT
    FAT_ENTRIES::OpenEntry,    // FS_KIND_FAT
    XFS_ENTRIES::OpenEntry,    // FS_KIND_XFS
    EXFAT_ENTRIES::OpenEntry,  // FS_KIND_EXFAT
    VmfsOpen,                  // FS_KIND_VMFS
    HFSPLUS_ENTRIES::OpenEntry,  // FS_KIND_HFSPLUS
    BTRFS_ENTRIES::OpenEntry,  // FS_KIND_BTRFS: reads the volume, then always declines
};

const FS_USED_SECTORS_ENTRY g_fsUsedSectors[FS_KIND_COUNT] = {
    NTFS_ENTRIES::UsedSectorsEntry,
    EXT_ENTRIES::UsedSectorsEntry,
    FAT_ENTRIES::UsedSectorsEntry,
    XFS_ENTRIES::UsedSectorsEntry,
    EXFAT_ENTRIES::UsedSectorsEntry,
    UnsupportedGetUsedSectors,
    HFSPLUS_ENTRIES::UsedSectorsEntry,
    BTRFS_ENTRIES::UsedSectorsEntry,
};

const FS_DESTROY_ENTRY g_fsDestroy[FS_KIND_COUNT] = {
    NTFS_ENTRIES::DestroyEntry,
    EXT_ENTRIES::DestroyEntry,
    FAT_ENTRIES::DestroyEntry,
    XFS_ENTRIES::DestroyEntry,
    EXFAT_ENTRIES::DestroyEntry,
    NoDestroy,
    HFSPLUS_ENTRIES::DestroyEntry,
    BTRFS_ENTRIES::DestroyEntry,
};

bool IsTableKind(i32 kind)
{
    // Negative kinds such as VOLUME_KIND_GAP (-2) fail here before any table index is formed.
    return kind >= 0 && kind < FS_KIND_COUNT;
}

}  // namespace

int FsReaderOpen(i32 kind, void** reader, DISK_HANDLE* handle, u32 firstSector,
                 u32 sectorCount)
{
    if (!IsTableKind(kind))
        return DISK_ERR_ARGUMENT;
    // On DISK_OK *reader holds the new object; VolumeDestroy later runs the destroy entry and then
    // frees it with MemFree.
    return g_fsOpen[kind](reader, handle, firstSector, sectorCount);
}

int FsReaderGetUsedSectors(i32 kind, void* reader, u32 first, u32 count, u8* bitmap,
                           u32 firstBit)
{
    if (!IsTableKind(kind))
        return DISK_ERR_ARGUMENT;
    return g_fsUsedSectors[kind](reader, first, count, bitmap, firstBit);
}

void FsReaderDestroy(i32 kind, void* reader)
{
    // Out-of-range kinds are ignored, so a gap or unrecognised volume needs nothing destroyed
    // here.
    if (IsTableKind(kind))
        g_fsDestroy[kind](reader);
}
