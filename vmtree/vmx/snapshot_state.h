// The snapshot state file of a suspended machine (.vmss): the copy of the machine's
// configuration stored in its "Snapshot" group, and the screenshot in its "MKSVMX" group.
//
// Layout, all integers least significant byte first:
//   header at 0: magic 0xBED2BED2 (4), version 8 (4), group count at most 127 (4);
//   group table at 12: per group a VMSS_ENTRY of 80 bytes.
//   "Snapshot" data: tag 0x3F, name length 7, "cfgFile", u64 (unused), area length u64
//     (at most 16,384), u16 0; then the configuration area (UTF-8, up to its first zero byte).
//   "MKSVMX" data (1 to 0x2000000 bytes): tag 4, name length 29,
//     "checkpoint.mks.numScreenshots", u32 count (not 0); tag 0x3F, name length 9, "imageData",
//     u64 (unused), image length u64, 2 bytes; the PNG image from offset 64.
// A group is found by its exact name; only the first entry of a name is looked at.
#ifndef VMTREE_VMX_SNAPSHOT_STATE_H
#define VMTREE_VMX_SNAPSHOT_STATE_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "disklib/base/types.h"

enum {
    VMSS_MAGIC = 0xBED2BED2u,
    VMSS_VERSION = 8,
    VMSS_MAX_GROUPS = 127,
    VMSS_HEADER_BYTES = 12,
    VMSS_ENTRY_BYTES = 80,
    VMSS_NAME_BYTES = 64,
    VMSS_CONFIG_TAG_BYTES = 27,         // the "cfgFile" tag before the configuration area
    VMSS_MAX_CONFIG_BYTES = 0x4000,
    VMSS_MAX_SCREENSHOT_GROUP_BYTES = 0x2000000,
    VMSS_SCREENSHOT_DATA_OFFSET = 64    // the PNG within the "MKSVMX" group
};

// One entry of the group table.
struct VMSS_ENTRY {
    char name[VMSS_NAME_BYTES];   // NUL-terminated
    u64 offset;                   // of the group's data in the file
    u64 size;                     // of the group's data
};

// The configuration area of the "Snapshot" group: area = its bytes, *areaOffset = its offset in
// the file. The area lies inside the group. False (outputs unchanged) when the file cannot be
// read or breaks a rule of the layout.
bool ReadSnapshotConfig(const std::wstring& statePath, std::vector<u8>& area, u64* areaOffset);

// Copies the lines (each with its own line break) one after another into a zeroed area of the
// same size as area; at least one zero byte must remain after them. False (area unchanged)
// when they do not fit.
bool PackSnapshotConfig(const std::vector<std::string>& lines, std::vector<u8>& area);

// Writes area back over the configuration area of the state file at statePath (a copy of the
// file it was read from). The file's own "Snapshot" group must have its area at areaOffset
// with exactly area's size, so the write stays inside that group. False when it does not or
// the write fails, or when mayWrite (if given) refuses the file opened under that path.
bool WriteSnapshotConfig(const std::wstring& statePath, u64 areaOffset, const std::vector<u8>& area,
                         const std::function<bool(FILE*)>& mayWrite = nullptr);

// The PNG bytes of the screenshot in the "MKSVMX" group; false (png unchanged) when the file
// cannot be read, breaks a rule of the layout, holds no screenshot or a shorter one than its
// image length says.
bool ReadSnapshotScreenshot(const std::wstring& statePath, std::vector<u8>& png);

#endif
