// A folder of files with known, distinct contents for filling file-system fixtures.
#ifndef TESTS_SUPPORT_FIXTURE_FILES_H
#define TESTS_SUPPORT_FIXTURE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

struct FixtureFile {
    std::string relativePath;   // '/'-separated below the folder
    uint64_t size;
};

// Writes the files below folder (creating subfolders); each file's bytes come from a
// generator seeded by its path, so two files never share content. Empty list: a default
// set of small, medium and multi-megabyte files in two levels of folders.
std::vector<FixtureFile> WriteFixtureFiles(const std::string& folder,
                                           std::vector<FixtureFile> files = {});

#endif
