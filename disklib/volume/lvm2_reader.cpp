// Reads an LVM2 physical volume into partition entries.
#include "disklib/volume/lvm2.h"

int LvmReadPartitions(DISK_HANDLE*, u32, u32, u32*, PARTITION_ENTRY*)
{
    return DISK_ERR_STRUCTURE;
}
