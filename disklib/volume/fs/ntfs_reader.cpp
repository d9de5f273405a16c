// NTFS reader of the volume list: boot sector, $MFT record 0, $Bitmap record 6, and the
// cluster bitmap itself, loaded whole at open.
#include "disklib/volume/fs/ntfs_reader.h"

#include <cstring>

#include "disklib/base/arith.h"
#include "disklib/base/bitmap.h"
#include "disklib/base/byte_order.h"
#include "disklib/base/memory.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

const u32 kSector = 512;
const u32 kMinRecordSize = 1024;
const u32 kMaxRecordSize = 4096;
const u32 kLogFileRecord = 2;
const u32 kVolumeRecord = 3;
const u32 kAttrVolumeInformation = 0x70;
const u16 kVolumeIsDirty = 0x0001;
const u16 kVolumeCheckUnderway = 0x4000;
const u32 kBitmapRecord = 6;
const u16 kLogNoClient = 0xFFFF;
const u16 kLogVolumeIsClean = 0x0002;

// Boot sector (first sector of the volume), fields used:
//   3   8  OEM id                       "NTFS    "
//   11  2  bytes per sector             512
//   13  1  sectors per cluster          a power of two up to 128
//   40  8  total sectors                not beyond the partition
//   48  8  first cluster of $MFT
//   64  1  clusters per MFT record      signed: -v gives 2^v bytes
//   510 2  signature                    0x55 0xAA
struct NTFS_BOOT_SECTOR {
    u32 sectorsPerCluster;
    u32 clusterCount;
    u64 mftCluster;
    u32 recordSize;
};

bool NtfsBootSectorDecode(const u8* bytes, u32 volumeSectors, NTFS_BOOT_SECTOR* boot)
{
    if (memcmp(bytes + 3, "NTFS    ", 8) != 0 || LoadLe16(bytes + 11) != kSector ||
        bytes[510] != 0x55 || bytes[511] != 0xAA)
        return false;
    u32 spc = bytes[13];
    if (spc == 0 || spc > 128 || (spc & (spc - 1)) != 0)
        return false;
    u64 totalSectors = LoadLe64(bytes + 40);
    if (totalSectors < spc || totalSectors > volumeSectors)
        return false;  // the file system may be smaller than its partition, never larger
    boot->sectorsPerCluster = spc;
    boot->clusterCount = (u32)(totalSectors / spc);
    boot->mftCluster = LoadLe64(bytes + 48);
    i8 perRecord = (i8)bytes[64];
    u64 recordSize = 0;
    if (perRecord < 0 && perRecord >= -12)
        recordSize = 1u << -perRecord;
    else if (perRecord > 0)
        recordSize = (u64)perRecord * spc * kSector;
    boot->recordSize = (u32)recordSize;
    return recordSize >= kMinRecordSize && recordSize <= kMaxRecordSize &&
           boot->mftCluster < boot->clusterCount;
}

// Decodes a checked record's $DATA run list into a new array; every run must hold
// clusters of this volume.
int NtfsLoadRuns(const u8* record, const NTFS_DATA_RUNS* data, u32 clusterCount,
                 NTFS_RUN** runs, u32* runCount)
{
    u32 count = 0;
    u32 holes = 0;
    const u8* list = record + data->offset;
    if (!NtfsDecodeRunListWithHoles(list, data->available, NULL, &count, &holes) ||
        count == 0 || holes != 0)
        return DISK_ERR_NTFS;  // sparse runs have no clusters to read from
    NTFS_RUN* array = static_cast<NTFS_RUN*>(MemAllocArray(count, sizeof(NTFS_RUN)));
    if (array == NULL)
        return DISK_ERR_NO_MEMORY;
    u32 filled = 0;
    NtfsDecodeRunListWithHoles(list, data->available, array, &filled, &holes);
    for (u32 i = 0; i < count; i++) {
        if (array[i].clusterCount == 0 ||
            (u64)array[i].firstCluster + array[i].clusterCount > clusterCount) {
            MemFree(array);
            return DISK_ERR_NTFS;
        }
    }
    *runs = array;
    *runCount = count;
    return DISK_OK;
}

// Reads length bytes at byte offset of the stream the runs describe; DISK_ERR_ARGUMENT
// when the runs end first.
int NtfsReadStream(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount, u32 spc,
                   const NTFS_RUN* runs, u32 runCount, u64 offset, u32 length, u8* buffer)
{
    u64 clusterBytes = (u64)spc * kSector;
    u64 runStart = 0;  // stream offset of the current run
    for (u32 i = 0; i < runCount && length > 0; i++) {
        u64 runBytes = runs[i].clusterCount * clusterBytes;
        if (offset < runStart + runBytes) {
            u64 inRun = offset - runStart;
            u32 piece = runBytes - inRun < length ? (u32)(runBytes - inRun) : length;
            int result = FsVolumeRead(handle, firstSector, sectorCount,
                                      runs[i].firstCluster * clusterBytes + inRun, piece,
                                      buffer);
            if (result != DISK_OK)
                return result;
            buffer += piece;
            length -= piece;
            offset += piece;
        }
        runStart += runBytes;
    }
    return length == 0 ? DISK_OK : DISK_ERR_ARGUMENT;
}

// Reads MFT record 0 and returns the runs of the $MFT.
int NtfsLoadMftRuns(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                    const NTFS_BOOT_SECTOR* boot, u8* record, NTFS_RUN** runs, u32* runCount)
{
    u64 clusterBytes = (u64)boot->sectorsPerCluster * kSector;
    int result = FsVolumeRead(handle, firstSector, sectorCount, boot->mftCluster * clusterBytes,
                              boot->recordSize, record);
    if (result != DISK_OK)
        return result;
    NTFS_DATA_RUNS data;
    result = NtfsCheckRecord(record, boot->recordSize, "$MFT", &data);
    if (result != DISK_OK)
        return result;
    return NtfsLoadRuns(record, &data, boot->clusterCount, runs, runCount);
}

// Reads MFT record `index` through the $MFT's runs, checks it under the given name and
// returns the runs of its $DATA.
int NtfsLoadFileRuns(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                     const NTFS_BOOT_SECTOR* boot, u8* record, const NTFS_RUN* mftRuns,
                     u32 mftRunCount, u32 index, const char* name, NTFS_RUN** runs,
                     u32* runCount)
{
    int result = NtfsReadStream(handle, firstSector, sectorCount, boot->sectorsPerCluster,
                                mftRuns, mftRunCount, (u64)index * boot->recordSize,
                                boot->recordSize, record);
    if (result != DISK_OK)
        return result;
    NTFS_DATA_RUNS data;
    result = NtfsCheckRecord(record, boot->recordSize, name, &data);
    if (result != DISK_OK)
        return result;
    return NtfsLoadRuns(record, &data, boot->clusterCount, runs, runCount);
}

// Reads record 6 through the $MFT's runs and then the bits of every cluster from $Bitmap.
int NtfsLoadBitmap(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                   const NTFS_BOOT_SECTOR* boot, u8* record, const NTFS_RUN* mftRuns,
                   u32 mftRunCount, u8** bitmap)
{
    u32 spc = boot->sectorsPerCluster;
    NTFS_RUN* runs = NULL;
    u32 runCount = 0;
    int result = NtfsLoadFileRuns(handle, firstSector, sectorCount, boot, record, mftRuns,
                                  mftRunCount, kBitmapRecord, "$Bitmap", &runs, &runCount);
    if (result != DISK_OK)
        return result;
    // Only the bits of existing clusters are kept; $Bitmap must hold all of them.
    u32 needed = DivRoundUp(boot->clusterCount, 8);
    u8* bits = static_cast<u8*>(MemAlloc(needed));
    result = bits != NULL ? DISK_OK : DISK_ERR_NO_MEMORY;
    if (result == DISK_OK)
        result = NtfsReadStream(handle, firstSector, sectorCount, spc, runs, runCount, 0,
                                needed, bits);
    if (result == DISK_ERR_ARGUMENT)
        result = DISK_ERR_NTFS;  // a $Bitmap shorter than the volume's clusters
    MemFree(runs);
    if (result != DISK_OK) {
        MemFree(bits);
        return result;
    }
    *bitmap = bits;
    return DISK_OK;
}

// $LogFile restart page (first 512 bytes of the $LogFile data), fields used:
//   0   4  magic                  "RSTR" (anything else but an empty log: declined)
//   24  2  restart area offset
// Restart area:
//   12  2  client in use list     0xFFFF: no client holds the volume
//   14  2  flags                  bit 1: the volume was left clean
// mkntfs and ntfsfix leave the log empty (all 0xFF), which is clean too.
bool NtfsRestartPageIsClean(const u8* page)
{
    bool empty = true;
    for (u32 i = 0; i < kSector && empty; i++)
        empty = page[i] == 0xFF;
    if (empty)
        return true;
    if (memcmp(page, "RSTR", 4) != 0)
        return false;
    u32 area = LoadLe16(page + 24);
    if (area + 16 > 510)
        return false;  // the fields would cross the update sequence slot
    return LoadLe16(page + area + 12) == kLogNoClient ||
           (LoadLe16(page + area + 14) & kLogVolumeIsClean) != 0;
}

// A volume that is mounted (a running or suspended machine) or was not cleanly unmounted
// may hold clusters in use that $Bitmap on disk does not show yet.
int NtfsCheckLogClean(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                      const NTFS_BOOT_SECTOR* boot, u8* record, const NTFS_RUN* mftRuns,
                      u32 mftRunCount)
{
    NTFS_RUN* runs = NULL;
    u32 runCount = 0;
    int result = NtfsLoadFileRuns(handle, firstSector, sectorCount, boot, record, mftRuns,
                                  mftRunCount, kLogFileRecord, "$LogFile", &runs, &runCount);
    if (result != DISK_OK)
        return result;
    u8 page[kSector];
    result = NtfsReadStream(handle, firstSector, sectorCount, boot->sectorsPerCluster, runs,
                            runCount, 0, kSector, page);
    MemFree(runs);
    if (result == DISK_OK && !NtfsRestartPageIsClean(page))
        result = DISK_ERR_NTFS;
    return result == DISK_ERR_ARGUMENT ? DISK_ERR_NTFS : result;
}

// $VOLUME_INFORMATION, the resident value of type 0x70 in MFT record 3 ($Volume):
//   0   8  reserved
//   8   1  major version
//   9   1  minor version
//   10  2  flags        bit 0: dirty (Windows, chkdsk /f pending, ntfsresize),
//                       bit 14: a check was started and has not finished
// Either asks for a check: the volume's own account of itself, $Bitmap included, is not
// to be trusted until one has run.
int NtfsCheckVolumeFlags(DISK_HANDLE* handle, u32 firstSector, u32 sectorCount,
                         const NTFS_BOOT_SECTOR* boot, u8* record, const NTFS_RUN* mftRuns,
                         u32 mftRunCount)
{
    int result = NtfsReadStream(handle, firstSector, sectorCount, boot->sectorsPerCluster,
                                mftRuns, mftRunCount, (u64)kVolumeRecord * boot->recordSize,
                                boot->recordSize, record);
    if (result == DISK_ERR_ARGUMENT)
        return DISK_ERR_NTFS;
    if (result != DISK_OK)
        return result;
    NTFS_RESIDENT_VALUE value;
    result = NtfsFindResidentValue(record, boot->recordSize, "$Volume", kAttrVolumeInformation,
                                   &value);
    if (result != DISK_OK)
        return result;
    if (value.length < 12)
        return DISK_ERR_NTFS;
    u16 flags = LoadLe16(record + value.offset + 10);
    return (flags & (kVolumeIsDirty | kVolumeCheckUnderway)) != 0 ? DISK_ERR_NTFS : DISK_OK;
}

}  // namespace

NTFS_READER* NtfsReaderAlloc()
{
    return static_cast<NTFS_READER*>(MemAlloc(sizeof(NTFS_READER)));
}

void NtfsReaderInit(NTFS_READER* reader)
{
    reader->firstSector = 0;
    reader->sectorsPerCluster = 0;
    reader->clusterCount = 0;
    reader->clusterBitmap = NULL;
}

int NtfsOpen(NTFS_READER* reader, DISK_HANDLE* handle, u32 firstSector, u32 sectorCount)
{
    u8 bytes[kSector];
    int result = FsVolumeRead(handle, firstSector, sectorCount, 0, kSector, bytes);
    if (result != DISK_OK)
        return result;
    NTFS_BOOT_SECTOR boot;
    if (!NtfsBootSectorDecode(bytes, sectorCount, &boot))
        return DISK_ERR_STRUCTURE;
    u8* record = static_cast<u8*>(MemAlloc(boot.recordSize));
    if (record == NULL)
        return DISK_ERR_NO_MEMORY;
    NTFS_RUN* mftRuns = NULL;
    u32 mftRunCount = 0;
    u8* bitmap = NULL;
    result = NtfsLoadMftRuns(handle, firstSector, sectorCount, &boot, record, &mftRuns,
                             &mftRunCount);
    if (result == DISK_OK)
        result = NtfsCheckLogClean(handle, firstSector, sectorCount, &boot, record, mftRuns,
                                   mftRunCount);
    if (result == DISK_OK)
        result = NtfsCheckVolumeFlags(handle, firstSector, sectorCount, &boot, record, mftRuns,
                                      mftRunCount);
    if (result == DISK_OK)
        result = NtfsLoadBitmap(handle, firstSector, sectorCount, &boot, record, mftRuns,
                                mftRunCount, &bitmap);
    MemFree(mftRuns);
    MemFree(record);
    if (result != DISK_OK)
        return result;
    reader->firstSector = firstSector;
    reader->sectorsPerCluster = boot.sectorsPerCluster;
    reader->clusterCount = boot.clusterCount;
    reader->clusterBitmap = bitmap;
    return DISK_OK;
}

int NtfsGetUsedSectors(NTFS_READER* reader, u32 first, u32 count, u8* bitmap, u32 firstBit)
{
    for (u32 i = 0; i < count; i++) {
        u32 cluster = (first + i) / reader->sectorsPerCluster;
        // Sectors after the last whole cluster (the backup boot sector) are kept.
        bool used = cluster >= reader->clusterCount || BitTest(cluster, reader->clusterBitmap);
        BitSet(firstBit + i, bitmap, used);
    }
    return DISK_OK;
}

void NtfsReaderDestroy(NTFS_READER* reader)
{
    MemFree(reader->clusterBitmap);
    NtfsReaderInit(reader);
}
