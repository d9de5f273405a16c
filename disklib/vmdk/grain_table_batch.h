// Grain tables read many at a time while an extent is opened: the tables of one directory
// mostly lie one right after another, and every one of them is loaded and checked at open, so
// one read serves a run of them. A run the file system keeps as a hole is not read at all:
// its tables hold nothing but zeros.
#ifndef DISKLIB_VMDK_GRAIN_TABLE_BATCH_H
#define DISKLIB_VMDK_GRAIN_TABLE_BATCH_H

#include <cstdio>

#include "disklib/base/types.h"

struct VMDK_TABLE_BATCH {
    u8* bytes;          // VMDK_TABLE_BATCH_TABLES tables of VMDK_GT_SECTORS sectors
    u32 first;          // directory index of the first table held
    u32 count;          // tables held; 0 when none
    u8 hole;            // the run is a hole: every table held is zeros, bytes not filled
};

enum { VMDK_TABLE_BATCH_TABLES = 256 };

// DISK_OK or DISK_ERR_NO_MEMORY.
int VmdkTableBatchInit(VMDK_TABLE_BATCH* batch);
void VmdkTableBatchFree(VMDK_TABLE_BATCH* batch);

// The bytes of the table that directory[index] (not 0) names, read together with the tables
// that follow it directly in the file. NULL when the read failed.
const u8* VmdkTableBatchGet(VMDK_TABLE_BATCH* batch, FILE* file, const u32* directory,
                            u32 tableCount, u32 index);

// Whether a table's bytes are all zeros: no entry names a grain.
bool VmdkTableBytesEmpty(const u8* bytes);

#endif
