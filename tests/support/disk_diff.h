// Judging a disk copy that may leave the sectors no file system uses as zeros: sector by
// sector against its original, and helpers that put old data into free space first.
#ifndef TESTS_SUPPORT_DISK_DIFF_H
#define TESTS_SUPPORT_DISK_DIFF_H

#include <cstdint>
#include <string>
#include <vector>

struct SkippedCopyDiff {
    uint64_t sectors = 0;          // sectors of the original
    bool sameSize = false;
    std::vector<bool> zeroed;      // per sector: differs from the original and reads as zeros
    uint64_t zeroedCount = 0;
    uint64_t changedCount = 0;     // differ and hold something other than zeros
    uint64_t firstChanged = 0;     // valid when changedCount is not 0
};

// Compares two raw images of the same disk; false (and a test failure) when one cannot be read.
bool DiffSkippedCopy(const std::string& original, const std::string& copy, SkippedCopyDiff* out);

// Writes seeded non-zero bytes into the blocks marked free (block b at byte b x blockSize),
// spread evenly over them and at most maxBytes in all; returns the bytes written.
uint64_t ScribbleFreeBlocks(const std::string& image, const std::vector<bool>& freeBlocks,
                            uint32_t blockSize, uint64_t maxBytes, uint32_t seed);
// Writes seeded non-zero bytes over sectors [first, first + count) of a file.
void ScribbleSectors(const std::string& image, uint64_t first, uint64_t count, uint32_t seed);

// A per-block map turned into a per-sector one (blockSize a multiple of 512).
std::vector<bool> BlockMapToSectors(const std::vector<bool>& blocks, uint32_t blockSize);

// Copies count sectors from sector fromFirst of one file to sector toFirst of another, which
// is created or extended as needed. Zero blocks are skipped, not written: the target range
// must read as zeros before (a new file, or a hole).
bool CopySectors(const std::string& from, uint64_t fromFirst, uint64_t count,
                 const std::string& to, uint64_t toFirst);
// qemu-img convert -O raw of any image qemu reads.
bool QemuConvertToRaw(const std::string& image, const std::string& raw);
uint64_t FileSize(const std::string& path);

#endif
