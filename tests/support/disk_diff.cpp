/*
 * Compares a raw disk copy with its original sector by sector. Each differing sector is sorted as
 * zeroed (the copy reads zeros there) or changed (it holds other bytes). The other helpers plant
 * seeded non-zero data in free blocks or chosen sectors, widen a per-block map to sectors, copy
 * sector ranges with dd and convert images with qemu-img. Free space scribbled before a copy is
 * what makes skipped sectors show up: the copy returns them as zeros, and the diff's zeroed map
 * can then be checked against the sector map of free space.
 */
#include "tests/support/disk_diff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vmdk_chain_fixture.h"

namespace {

const uint32_t kSector = 512;
// 2048 sectors of 512 bytes makes each read 1 MiB, so long identical stretches cost one memcmp per
// chunk rather than one per sector.
const uint32_t kChunkSectors = 2048;

bool IsZeroSector(const unsigned char* bytes)
{
    for (uint32_t i = 0; i < kSector; i++) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// Reads up to count sectors at sector `at`; the rest of the buffer is zeros (past the end).
void ReadChunk(FILE* file, uint64_t at, uint32_t count, std::vector<unsigned char>* buffer)
{
    // The buffer is zeroed before the read, so a seek or read that fails or stops at end of file
    // leaves zeros. A copy shorter than the original therefore shows its missing tail as zeroed
    // sectors, not as an error.
    buffer->assign((size_t)count * kSector, 0);
    if (fseeko(file, (off_t)(at * kSector), SEEK_SET) == 0)
        (void)fread(buffer->data(), 1, buffer->size(), file);
}

}  // namespace

uint64_t FileSize(const std::string& path)
{
    std::error_code error;
    uint64_t size = std::filesystem::file_size(path, error);
    // A missing or unreadable file counts as 0 bytes, so two missing files compare as the same
    // size.
    return error ? 0 : size;
}

bool DiffSkippedCopy(const std::string& original, const std::string& copy, SkippedCopyDiff* out)
{
    *out = SkippedCopyDiff();
    uint64_t size = FileSize(original);
    // A partial sector at the end of the original is not compared: a 1000-byte original gives 1
    // sector.
    out->sectors = size / kSector;
    out->sameSize = size == FileSize(copy);
    out->zeroed.assign(out->sectors, false);
    FILE* a = fopen(original.c_str(), "rb");
    FILE* b = fopen(copy.c_str(), "rb");
    bool opened = a != nullptr && b != nullptr;
    std::vector<unsigned char> left, right;
    for (uint64_t at = 0; opened && at < out->sectors; at += kChunkSectors) {
        uint32_t count = (uint32_t)std::min<uint64_t>(kChunkSectors, out->sectors - at);
        ReadChunk(a, at, count, &left);
        ReadChunk(b, at, count, &right);
        // Equal chunks skip the per-sector pass entirely.
        if (memcmp(left.data(), right.data(), left.size()) == 0)
            continue;
        for (uint32_t s = 0; s < count; s++) {
            const unsigned char* l = left.data() + (size_t)s * kSector;
            const unsigned char* r = right.data() + (size_t)s * kSector;
            if (memcmp(l, r, kSector) == 0)
                continue;
            // Only sectors that differ reach this point, so a sector that is zero in both files is
            // never marked zeroed.
            if (IsZeroSector(r)) {
                out->zeroed[at + s] = true;
                out->zeroedCount++;
            } else if (out->changedCount++ == 0) {
                out->firstChanged = at + s;
            }
        }
    }
    if (a != nullptr)
        fclose(a);
    if (b != nullptr)
        fclose(b);
    // When either file fails to open, out keeps its reset values apart from sectors, sameSize and
    // the all-false zeroed map.
    if (!opened)
        ADD_FAILURE() << "cannot read " << original << " or " << copy;
    return opened;
}

uint64_t ScribbleFreeBlocks(const std::string& image, const std::vector<bool>& freeBlocks,
                            uint32_t blockSize, uint64_t maxBytes, uint32_t seed)
{
    uint64_t freeCount = 0;
    for (bool isFree : freeBlocks)
        freeCount += isFree ? 1 : 0;
    if (freeCount == 0 || blockSize == 0)
        return 0;
    // Example: maxBytes 1 MiB and blockSize 4096 give wanted 256; with 1024 free blocks, stride is
    // 4, so every fourth free block is written, 256 in all. If maxBytes is below blockSize, wanted
    // is still 1, but the loop bound writes nothing and 0 is returned.
    uint64_t wanted = std::max<uint64_t>(1, maxBytes / blockSize);
    uint64_t stride = std::max<uint64_t>(1, freeCount / wanted);
    std::vector<unsigned char> bytes = TestBytes(blockSize, seed);
    uint64_t written = 0;
    uint64_t seen = 0;
    for (uint64_t block = 0; block < freeBlocks.size() && written + blockSize <= maxBytes;
         block++) {
        if (!freeBlocks[block] || seen++ % stride != 0)
            continue;
        bytes[0] = (unsigned char)(block | 1);   // no two blocks alike
        PatchFileBytes(image, block * blockSize, bytes);
        written += blockSize;
    }
    return written;
}

void ScribbleSectors(const std::string& image, uint64_t first, uint64_t count, uint32_t seed)
{
    // The length is taken as 32 bits, so count must stay below 2^23 sectors (4 GiB).
    PatchFileBytes(image, first * kSector, TestBytes((uint32_t)(count * kSector), seed));
}

std::vector<bool> BlockMapToSectors(const std::vector<bool>& blocks, uint32_t blockSize)
{
    // Example: blockSize 4096 gives 8 sectors per block, and block 3 fills sectors 24 to 31. A
    // blockSize below 512 gives 0 per block and an empty map.
    uint32_t perBlock = blockSize / kSector;
    std::vector<bool> sectors(blocks.size() * perBlock);
    for (size_t b = 0; b < blocks.size(); b++) {
        for (uint32_t s = 0; s < perBlock; s++)
            sectors[b * perBlock + s] = blocks[b];
    }
    return sectors;
}

bool CopySectors(const std::string& from, uint64_t fromFirst, uint64_t count,
                 const std::string& to, uint64_t toFirst)
{
    // iflag=skip_bytes,count_bytes and oflag=seek_bytes make skip, count and seek byte counts,
    // hence the multiplication by 512: fromFirst 4 becomes skip=2048. notrunc keeps the target's
    // bytes past the range.
    return RunOk("dd if=" + ShellQuote(from) + " of=" + ShellQuote(to) +
                 " bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes conv=notrunc,sparse status=none" +
                 " skip=" + std::to_string(fromFirst * kSector) +
                 " seek=" + std::to_string(toFirst * kSector) +
                 " count=" + std::to_string(count * kSector) + " 2>&1");
}

bool QemuConvertToRaw(const std::string& image, const std::string& raw)
{
    return RunOk("qemu-img convert -O raw " + ShellQuote(image) + " " + ShellQuote(raw) + " 2>&1");
}
