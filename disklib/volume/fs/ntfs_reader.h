// NTFS allocation map: the cluster bitmap of the volume's $Bitmap file, loaded at open.
#ifndef DISKLIB_VOLUME_FS_NTFS_READER_H
#define DISKLIB_VOLUME_FS_NTFS_READER_H

#include "disklib/base/types.h"

struct DISK_HANDLE;

// One run of a non-resident attribute: clusters firstCluster .. firstCluster + count - 1.
struct NTFS_RUN {
    u32 firstCluster;
    u32 clusterCount;
};

struct NTFS_READER {
    u32 firstSector;        // the volume's first sector on the disk
    u32 sectorsPerCluster;
    u32 clusterCount;       // clusters the boot sector describes
    u8* clusterBitmap;      // bit n = cluster n, least significant bit first; owned
};

NTFS_READER* NtfsReaderAlloc();
void NtfsReaderInit(NTFS_READER* reader);
// 0, DISK_ERR_STRUCTURE (no NTFS boot sector), DISK_ERR_NTFS (inconsistent records, a
// $LogFile that shows the volume in use or not cleanly unmounted, or $Volume flags that
// ask for a check),
// DISK_ERR_ARGUMENT (a record beyond the $MFT's runs), DISK_ERR_NO_MEMORY or a read error.
int NtfsOpen(NTFS_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount);
int NtfsGetUsedSectors(NTFS_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit);
void NtfsReaderDestroy(NTFS_READER* reader);

// Checks and undoes the update sequence of a record of (usaCount - 1) x 512 bytes.
bool NtfsApplyFixup(u8* record, u16 usaOffset, u16 usaCount);
// Decodes a run list of at most available bytes into runs (NULL: count only), from
// runs[*index] on; *index is advanced past the last run. False when the list is malformed
// or not terminated inside the bytes.
bool NtfsDecodeRunList(const u8* bytes, u32 available, NTFS_RUN* runs, u32* index);
// The same, also counting into *holes the runs without offset bytes (sparse runs, which
// hold no clusters on the volume).
bool NtfsDecodeRunListWithHoles(const u8* bytes, u32 available, NTFS_RUN* runs, u32* index,
                                u32* holes);

// Where the unnamed $DATA run list of a checked MFT record lies.
struct NTFS_DATA_RUNS {
    u32 offset;     // of the run list inside the record
    u32 available;  // bytes from there to the end of the attribute
};

// Checks an MFT record of recordSize bytes (magic, update sequence, fixup) and its first
// three attributes: $STANDARD_INFORMATION, $FILE_NAME with the given name (ASCII), and a
// non-resident $DATA from its first cluster on. 0 or DISK_ERR_NTFS.
int NtfsCheckRecord(u8* record, u32 recordSize, const char* name, NTFS_DATA_RUNS* data);

// Where the value of a resident attribute lies inside its record.
struct NTFS_RESIDENT_VALUE {
    u32 offset;
    u32 length;
};

// Checks an MFT record like NtfsCheckRecord up to its $FILE_NAME, then finds the first
// attribute of the given type, which must be resident. 0 or DISK_ERR_NTFS.
int NtfsFindResidentValue(u8* record, u32 recordSize, const char* name, u32 type,
                          NTFS_RESIDENT_VALUE* value);

#endif
