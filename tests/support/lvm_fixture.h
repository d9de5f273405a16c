// LVM2 physical volumes made by the LVM tools in a plain file (through a loop device), with
// logical volumes that are never activated, so no device-mapper is needed.
#ifndef TESTS_SUPPORT_LVM_FIXTURE_H
#define TESTS_SUPPORT_LVM_FIXTURE_H

#include <cstdint>
#include <string>

struct LvmLogicalVolume {
    uint64_t firstSector = 0;   // inside the physical volume
    uint64_t sectors = 0;
};

// Makes path a physical volume of sizeMiB holding one volume group with one logical volume
// of lvMiB in a single segment; fails the current test (returning false) when a tool fails.
bool MakeLvmPhysicalVolume(const std::string& path, uint32_t sizeMiB, uint32_t lvMiB,
                           LvmLogicalVolume* lv);

#endif
