// Builds snapshot state files (.vmss) for tests: header, 64-byte group names with offsets and
// sizes, the tag-encoded "Snapshot" configuration and "MKSVMX" screenshot groups, decoy groups,
// and small PNG images made with zlib.
#ifndef TESTS_SUPPORT_VMSS_BUILDER_H
#define TESTS_SUPPORT_VMSS_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/png_builder.h"

struct VmssGroup {
    std::string name;     // written into the 64-byte name field (cut to 63 bytes)
    Bytes data;
};

struct VmssLayout {
    uint32_t magic = 0xBED2BED2u;
    uint32_t version = 8;
    std::vector<VmssGroup> groups;
    // Where each group's data starts in the built file (filled by BuildVmss).
    std::vector<uint64_t> offsets;
};

// The file: 12-byte header, the group table, then each group's data in order.
Bytes BuildVmss(VmssLayout* layout);

// "Snapshot" group data: the 0x3F "cfgFile" tag with areaLength, then an area of areaLength
// bytes holding config (cut to fit) and zeros, then `extra` bytes of 0xEE.
Bytes SnapshotGroupData(const std::string& config, uint64_t areaLength, uint32_t extra = 0);

// "MKSVMX" group data: the numScreenshots tag, the 0x3F "imageData" tag with imageLength, and
// the image bytes from offset 64.
Bytes ScreenshotGroupData(const Bytes& png, uint32_t screenshots, uint64_t imageLength);

// A decoy group of `size` bytes of a repeating pattern.
VmssGroup DecoyGroup(const std::string& name, uint32_t size);

// An 8-bit RGB PNG of width x height with a gradient (deflated with zlib); the IHDR may claim
// other dimensions than the rows it carries (claimedWidth/Height 0: the real ones).
Bytes MakePng(uint32_t width, uint32_t height, uint32_t claimedWidth = 0,
              uint32_t claimedHeight = 0);

#endif
