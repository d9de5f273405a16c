// Creating a new extent file, directly or as the temporary of a file-replacement slot.
#ifndef DISKLIB_VMDK_EXTENT_FILE_H
#define DISKLIB_VMDK_EXTENT_FILE_H

#include <cstdio>

#include "disklib/base/file_replace.h"

// Without a slot: creates path. With one: the slot gets path as target and path + "_temp" as
// temporary, the temporary is created and only then the slot is marked active. The new file
// is told (file_made.h) before anything is written into it.
// DISK_OK, DISK_ERR_ARGUMENT (names do not fit) or DISK_ERR_CREATE.
int VmdkCreateExtentFile(const char* path, FILE_REPLACE_SLOT* slot, FILE** file);

// Where a new extent file is made: at path (with an optional slot, as VmdkCreateExtentFile), or,
// when folderFd is 0 or more, as the name path inside that open folder, created there with the
// permission bits mode from the start (a slot is not used then).
struct VMDK_EXTENT_TARGET {
    const char* path;
    FILE_REPLACE_SLOT* slot;
    int folderFd;
    u32 mode;
};
// A target at path (folderFd -1, the usual mode of a new file).
VMDK_EXTENT_TARGET VmdkExtentTargetAtPath(const char* path, FILE_REPLACE_SLOT* slot);
int VmdkCreateExtentAt(const VMDK_EXTENT_TARGET* target, FILE** file);

#endif
