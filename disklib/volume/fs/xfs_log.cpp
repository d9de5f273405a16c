#include "disklib/volume/fs/xfs_log.h"

#include "disklib/base/byte_order.h"
#include "disklib/volume/fs/fs_volume_read.h"

namespace {

const u32 kRecordMagic = 0xFEEDBABE;
const u32 kBasicBlock = 512;
const u32 kHeaderSpan = 32768;          // bytes of data one header block describes
const u32 kMaxBufferSize = 262144;      // the largest log buffer, and log stripe unit
const u32 kWindowBlocks = 8192;         // 4 MiB after the head: more than all log buffers
const u32 kRecordSearchBlocks = 1024;   // the largest record with its headers
const u8 kClientLog = 0xAA;
const u8 kUnmountTransaction = 0x20;

struct LOG_AREA {
    DISK_HANDLE* disk;
    u32 firstSector;
    u32 sectorCount;
    u64 start;    // byte offset of the log in the volume
    u32 blocks;   // 512-byte basic blocks
};

int ReadBlock(const LOG_AREA* log, u32 block, u8* bytes)
{
    return FsVolumeRead(log->disk, log->firstSector, log->sectorCount,
                        log->start + (u64)block * kBasicBlock, kBasicBlock, bytes);
}

// Every basic block of the log starts with its cycle number; a record header starts with
// the magic number and carries the cycle in its second word.
int ReadCycle(const LOG_AREA* log, u32 block, u32* cycle, bool* header, u8* bytes)
{
    int result = ReadBlock(log, block, bytes);
    if (result != DISK_OK)
        return result;
    *header = LoadBe32(bytes) == kRecordMagic;
    *cycle = *header ? LoadBe32(bytes + 4) : LoadBe32(bytes);
    return DISK_OK;
}

// The first block of the older cycle: the log is written in passes, each stamping its
// blocks with a cycle one higher than the pass before.
int FindHead(const LOG_AREA* log, u32* head, u32* firstCycle, u32* lastCycle, u8* bytes)
{
    bool header;
    int result = ReadCycle(log, 0, firstCycle, &header, bytes);
    if (result == DISK_OK)
        result = ReadCycle(log, log->blocks - 1, lastCycle, &header, bytes);
    if (result != DISK_OK)
        return result;
    if (*firstCycle == 0)
        return DISK_ERR_STRUCTURE;   // never written
    if (*firstCycle == *lastCycle) {
        *head = 0;   // a pass ended exactly at the log's end
        return DISK_OK;
    }
    if (*firstCycle != *lastCycle + 1)
        return DISK_ERR_STRUCTURE;
    u32 low = 0, high = log->blocks - 1;
    while (high - low > 1) {
        u32 middle = low + (high - low) / 2;
        u32 cycle;
        result = ReadCycle(log, middle, &cycle, &header, bytes);
        if (result != DISK_OK)
            return result;
        if (cycle == *firstCycle)
            low = middle;
        else if (cycle == *lastCycle)
            high = middle;
        else
            return DISK_ERR_STRUCTURE;
    }
    *head = high;
    return DISK_OK;
}

// After the head nothing of the current pass may stand: such blocks mean writes that went
// out of order, and the head found is not the end of the log.
int CheckAfterHead(const LOG_AREA* log, u32 head, u32 firstCycle, u32 lastCycle, u8* bytes)
{
    u32 window = log->blocks < kWindowBlocks ? log->blocks : kWindowBlocks;
    for (u32 i = 0; i < window; i++) {
        u32 block = head + i;
        u32 expected = lastCycle;
        if (block >= log->blocks) {
            block -= log->blocks;
            expected = firstCycle;   // written by the current pass, before the head
            if (block >= head)
                break;
        }
        u32 cycle;
        bool header;
        int result = ReadCycle(log, block, &cycle, &header, bytes);
        if (result != DISK_OK)
            return result;
        if (cycle != expected)
            return DISK_ERR_STRUCTURE;
    }
    return DISK_OK;
}

// The header blocks of a record (*headerBlocks) and whether its data length fits its log
// buffer. Version 2 names its buffer size; a buffer above 32 KiB keeps the cycle data of
// every further 32 KiB in an extended header block. A log stripe unit pads each record to
// a whole stripe (the buffer is at least a stripe), so the unmount record of a striped log
// is as long as its buffer, less its headers.
bool RecordFits(u32 version, u32 length, u32 bufferSize, u32* headerBlocks)
{
    *headerBlocks = 1;
    if (length == 0)
        return false;
    if (version == 1)
        return length <= kHeaderSpan;
    if (version != 2 || bufferSize == 0 || bufferSize > kMaxBufferSize)
        return false;
    *headerBlocks = (bufferSize + kHeaderSpan - 1) / kHeaderSpan;
    return length <= bufferSize;
}

// Record header: 0 magic, 4 cycle, 8 version, 12 len (data bytes), 16 lsn (cycle, block),
// 24 tail lsn (not needed: an unmount record is written only once everything is on disk),
// 32 crc, 36 prev block, 40 num_logops, 44 cycle data[64], 300 fmt, 304 fs uuid, 320 size
// (log buffer size). Extended header blocks follow it when the buffer is larger than
// 32 KiB. The first data block opens with an operation header: 0 tid (replaced by the
// cycle), 4 len, 8 clientid, 9 flags.
int CheckLastRecord(const LOG_AREA* log, u32 head, u32 cycle, u8* bytes)
{
    u32 searched = log->blocks < kRecordSearchBlocks ? log->blocks : kRecordSearchBlocks;
    for (u32 back = 1; back <= searched; back++) {
        u32 block = (head + log->blocks - back) % log->blocks;
        u32 blockCycle;
        bool header;
        int result = ReadCycle(log, block, &blockCycle, &header, bytes);
        if (result != DISK_OK)
            return result;
        if (blockCycle != cycle)
            return DISK_ERR_STRUCTURE;
        if (!header)
            continue;
        u32 length = LoadBe32(bytes + 12);
        u64 lsn = LoadBe64(bytes + 16);
        u32 operations = LoadBe32(bytes + 40);
        u32 headerBlocks;
        u64 end = (u64)back;   // blocks from the record's start to the head
        if (!RecordFits(LoadBe32(bytes + 8), length, LoadBe32(bytes + 320), &headerBlocks) ||
            lsn != (((u64)cycle << 32) | block) || operations != 1 ||
            headerBlocks + (length + kBasicBlock - 1) / kBasicBlock != end)
            return DISK_ERR_STRUCTURE;
        result = ReadBlock(log, (block + headerBlocks) % log->blocks, bytes);
        if (result != DISK_OK)
            return result;
        if (bytes[8] != kClientLog || (bytes[9] & kUnmountTransaction) == 0)
            return DISK_ERR_STRUCTURE;
        return DISK_OK;
    }
    return DISK_ERR_STRUCTURE;
}

}  // namespace

int XfsCheckLogClean(DISK_HANDLE* disk, u32 firstSector, u32 sectorCount,
                     const XFS_SUPERBLOCK* sb)
{
    if (sb->logstart == 0 || sb->agblklog == 0 || sb->agblklog > 31 || sb->logblocks == 0)
        return DISK_ERR_STRUCTURE;   // external log, or a layout not understood
    u64 group = sb->logstart >> sb->agblklog;
    u64 within = sb->logstart & ((1ull << sb->agblklog) - 1);
    u64 firstBlock = group * sb->agblocks + within;
    u64 logBytes = (u64)sb->logblocks * sb->blocksize;
    if (within >= sb->agblocks || firstBlock + sb->logblocks > sb->dblocks ||
        logBytes / kBasicBlock > UINT32_MAX)
        return DISK_ERR_STRUCTURE;
    LOG_AREA log = {disk, firstSector, sectorCount, firstBlock * sb->blocksize,
                    (u32)(logBytes / kBasicBlock)};
    u8 bytes[kBasicBlock];
    u32 head, firstCycle, lastCycle;
    int result = FindHead(&log, &head, &firstCycle, &lastCycle, bytes);
    if (result == DISK_OK)
        result = CheckAfterHead(&log, head, firstCycle, lastCycle, bytes);
    if (result == DISK_OK)
        result = CheckLastRecord(&log, head, head == 0 ? lastCycle : firstCycle, bytes);
    return result;
}
