// Real volumes with bytes of their metadata overwritten at random: every reader either
// declines or answers for every sector asked, without crashing or reading out of bounds
// (run under the sanitizer build).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "disklib/volume/volume.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume_map.h"

namespace {

struct CorruptionCase {
    const char* name;
    int32_t kind;
    // Byte ranges whose contents matter most to the reader.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

uint32_t Next(uint32_t* state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

// Runs the reader over the image `rounds` times, each time with a few bytes of one range
// replaced (and put back afterwards); counts the rounds the reader still accepted.
void CorruptAndRead(const std::string& image, int32_t kind,
                    const std::vector<std::pair<uint64_t, uint64_t>>& ranges, int rounds,
                    int* acceptedRounds)
{
    RawImage disk(image);
    EXPECT_EQ(disk.OpenResult(), DISK_OK);
    uint32_t sectors = disk.Sectors();
    {
        VOLUME pristine;
        VolumeInit(&pristine);
        EXPECT_EQ(VolumeOpenKind(&pristine, disk.Handle(), 0, sectors, kind), DISK_OK);
        VolumeDestroy(&pristine);
    }
    uint32_t state = 12345;
    int accepted = 0;
    for (int round = 0; round < rounds; round++) {
        const auto& range = ranges[Next(&state) % ranges.size()];
        std::vector<std::pair<uint64_t, std::vector<unsigned char>>> saved;
        int edits = 1 + Next(&state) % 4;
        for (int e = 0; e < edits; e++) {
            uint64_t at = range.first + Next(&state) % (range.second - range.first);
            size_t length = 1 + Next(&state) % 4;
            saved.push_back({at, ReadFileRange(image, at, length)});
            std::vector<unsigned char> bytes(saved.back().second.size());
            for (unsigned char& b : bytes) {
                uint32_t pick = Next(&state) % 4;
                b = pick == 0 ? 0x00 : pick == 1 ? 0xFF : (unsigned char)Next(&state);
            }
            PatchFileBytes(image, at, bytes);
        }
        VOLUME volume;
        VolumeInit(&volume);
        // A fresh handle per round: an open one may still hold the previous round's bytes
        // in its stdio buffer.
        DISK_HANDLE handle;
        ImageHandleInit(&handle);
        ASSERT_EQ(ImageOpenKtr(&handle, image.c_str(), true), DISK_OK);
        if (VolumeOpenKind(&volume, &handle, 0, sectors, kind) == DISK_OK) {
            accepted++;
            // Every bit of the span is written, whatever the buffer held before.
            std::vector<unsigned char> ones(sectors / 8 + 1, 0xFF), zeros(sectors / 8 + 1, 0);
            EXPECT_EQ(VolumeGetUsedSectors(&volume, 0, sectors, ones.data(), 0), DISK_OK);
            EXPECT_EQ(VolumeGetUsedSectors(&volume, 0, sectors, zeros.data(), 0), DISK_OK);
            EXPECT_EQ(BitsToBools(ones, sectors), BitsToBools(zeros, sectors)) << "round " << round;
            VolumeDestroy(&volume);
        }
        ImageClose(&handle);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            PatchFileBytes(image, it->first, it->second);
    }
    *acceptedRounds = accepted;
}

TEST(FsCorruption, ReadersDeclineOrAnswerEverySector)
{
    TempDir dir;
    std::string content = MakeSampleTree(dir.Path(), "content");
    std::string ext = dir.File("ext.img");
    std::string fat = dir.File("fat.img");
    std::string fat32 = dir.File("fat32.img");
    std::string exfat = dir.File("exfat.img");
    std::string ntfs = dir.File("ntfs.img");
    ASSERT_TRUE(MakeExtImage(ext, "ext2", 2048, 1024, "-N 64", content));
    ASSERT_TRUE(MakeFatImage(fat, 12, 1024, 1, content));
    // One FAT: edits of its entries are not caught by comparing copies, so they reach the map.
    ASSERT_TRUE(RunOk("mkfs.fat -C -F 32 -f 1 -s 1 " + ShellQuote(fat32) + " 34000"));
    ASSERT_TRUE(MakeExfatImage(exfat, 4096, "-c 512"));
    ASSERT_TRUE(MakeNtfsImage(ntfs, 2048, "", content));
    std::vector<unsigned char> ntfsBoot = ReadFileRange(ntfs, 0, 512);
    uint64_t mft = 0;
    for (int i = 7; i >= 0; i--)
        mft = mft << 8 | ntfsBoot[48 + i];
    mft *= ntfsBoot[13] * 512;
    const std::vector<std::pair<std::string, CorruptionCase>> cases = {
        {ext, {"ext2", FS_KIND_EXT, {{1024, 2048}, {2048, 3072}, {3072, 8192}}}},
        {fat, {"fat12", FS_KIND_FAT, {{0, 90}, {512, 4096}}}},
        {fat32, {"fat32", FS_KIND_FAT, {{0, 90}, {32 * 512, 40 * 512}}}},
        {exfat, {"exfat", FS_KIND_EXFAT, {{0, 512}, {24 * 512, 40 * 512}, {2048 * 512, 2200 * 512}}}},
        {ntfs, {"ntfs", FS_KIND_NTFS, {{0, 512}, {mft, mft + 1024}, {mft + 6 * 1024, mft + 7 * 1024}}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.second.name);
        int accepted = 0;
        CorruptAndRead(entry.first, entry.second.kind, entry.second.ranges, 150, &accepted);
        // Some edits hit bytes the reader ignores: it still opens then.
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, 150);
    }
}

}  // namespace
