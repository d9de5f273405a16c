/*
 * Fills a folder with files whose bytes follow from each file's relative path alone, so the same
 * list always writes the same contents.
 */
#include "tests/support/fixture_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

std::vector<FixtureFile> WriteFixtureFiles(const std::string& folder, std::vector<FixtureFile> files)
{
    if (files.empty())
        files = {{"empty.txt", 0},          {"hello.txt", 6},
                 {"docs/page.txt", 5000},    {"docs/deep/tiny.bin", 1},
                 {"docs/deep/block.bin", 65536}, {"media/big.bin", 3 * 1024 * 1024 + 17},
                 {"media/mid.bin", 300000}};
    for (const FixtureFile& file : files) {
        std::string path = folder + "/" + file.relativePath;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        if (error)
            ADD_FAILURE() << "cannot create the folder of " << path;
        // FNV-1a over the path's bytes gives the seed, so one path always yields one byte
        // sequence.
        uint64_t state = 1469598103934665603ull;
        for (char c : file.relativePath)
            state = (state ^ (unsigned char)c) * 1099511628211ull;
        std::vector<unsigned char> bytes(file.size);
        for (uint64_t i = 0; i < file.size; i++) {
            // A 64-bit linear congruential step; only the top byte is kept, as an LCG's high bits
            // are its best mixed.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            bytes[i] = (unsigned char)(state >> 56);
        }
        WriteFileBytes(path, bytes);
    }
    return files;
}
