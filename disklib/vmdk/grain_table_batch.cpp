/*
 * Serves grain tables from one buffer that holds a run of tables lying back to back in the file,
 * and refills that buffer from the requested table on when it asks for one outside the held run. A
 * run that the file system reports as a hole is not read, and each of its tables is handed out as
 * one shared all-zero table.
 */
#include "disklib/vmdk/grain_table_batch.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/sparse_header.h"

namespace {

const u32 TABLE_BYTES = VMDK_GT_SECTORS * VMDK_SECTOR_SIZE;
// Shared zero table handed out for hole runs; VmdkTableBytesEmpty recognises it by its address
// before comparing bytes.
const u8 ZERO_TABLE[TABLE_BYTES] = {};

// The tables from index on whose sectors follow each other without a gap, at most a batch.
u32 RunLength(const u32* directory, u32 tableCount, u32 index)
{
    // Example with 4-sector tables: directory entries 100, 104, 108, 200 from index on give a run
    // of 3.
    u32 count = 1;
    while (count < VMDK_TABLE_BATCH_TABLES && index + count < tableCount &&
           directory[index + count] == directory[index + count - 1] + VMDK_GT_SECTORS)
        count++;
    return count;
}

bool Fill(VMDK_TABLE_BATCH* batch, FILE* file, const u32* directory, u32 tableCount, u32 index)
{
    // Cleared first so that a failed read leaves nothing held and the next request reads again.
    batch->count = 0;
    u32 count = RunLength(directory, tableCount, index);
    u64 offset = (u64)directory[index] * VMDK_SECTOR_SIZE;
    u64 length = (u64)count * TABLE_BYTES;
    batch->hole = FileRangeIsHole(file, offset, length) ? 1 : 0;
    if (!batch->hole && !FileReadAt(file, offset, (u32)length, batch->bytes))
        return false;
    batch->first = index;
    batch->count = count;
    return true;
}

}  // namespace

int VmdkTableBatchInit(VMDK_TABLE_BATCH* batch)
{
    std::memset(batch, 0, sizeof(*batch));
    batch->bytes = static_cast<u8*>(MemAllocArray(VMDK_TABLE_BATCH_TABLES, TABLE_BYTES));
    return batch->bytes != NULL ? DISK_OK : DISK_ERR_NO_MEMORY;
}

void VmdkTableBatchFree(VMDK_TABLE_BATCH* batch)
{
    MemFree(batch->bytes);
    std::memset(batch, 0, sizeof(*batch));
}

const u8* VmdkTableBatchGet(VMDK_TABLE_BATCH* batch, FILE* file, const u32* directory,
                            u32 tableCount, u32 index)
{
    // The subtraction runs only after index >= first, so it cannot wrap.
    bool held = batch->count > 0 && index >= batch->first && index - batch->first < batch->count;
    if (!held && !Fill(batch, file, directory, tableCount, index))
        return NULL;
    if (batch->hole)
        return ZERO_TABLE;
    return batch->bytes + (size_t)(index - batch->first) * TABLE_BYTES;
}

bool VmdkTableBytesEmpty(const u8* bytes)
{
    return bytes == ZERO_TABLE || std::memcmp(bytes, ZERO_TABLE, TABLE_BYTES) == 0;
}
