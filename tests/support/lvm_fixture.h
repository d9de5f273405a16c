// LVM2 physical volumes made by the LVM tools in a plain file (through a loop device), with
// logical volumes that are never activated, so no device-mapper is needed.
#ifndef TESTS_SUPPORT_LVM_FIXTURE_H
#define TESTS_SUPPORT_LVM_FIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct LvmSegment {
    uint64_t firstSector;   // inside the physical volume
    uint64_t sectors;
};

// Makes path a physical volume of sizeMiB holding one volume group with one logical volume
// of lvMiB, whose segments (in the volume's order) go to *segments. With firstSegmentMiB
// not 0 the volume is laid out in two segments, the second one extent after the end of the
// first, as a volume that was extended later. Fails the current test (returning false) when
// a tool fails. Sizes are whole extents (4 MiB).
bool MakeLvmPhysicalVolume(const std::string& path, uint32_t sizeMiB, uint32_t lvMiB,
                           std::vector<LvmSegment>* segments, uint32_t firstSegmentMiB = 0);

#endif
