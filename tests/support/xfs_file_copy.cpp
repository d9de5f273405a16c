/*
 * Copies a file out of an XFS image without mounting it. One xfs_db run prints the geometry, the
 * file's size and its extent map. Each written extent's blocks are copied into out at the extent's
 * file offset. Out is then truncated to the file's size, which trims the last block and zero-fills
 * any hole at the end.
 */
#include "tests/support/xfs_file_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/disk_diff.h"
#include "tests/support/fs_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

const uint64_t kSector = 512;

}  // namespace

bool XfsToolCopyFile(const std::string& image, const std::string& path, const std::string& out)
{
    std::string text;
    if (!RunOk("xfs_db -r -c 'sb 0' -c 'print blocksize agblocks' -c " +
                   ShellQuote("path " + path) + " -c 'print core.size' -c bmap " +
                   ShellQuote(image) + " 2>&1",
               &text))
        return false;
    unsigned long long blockSize = 0, agblocks = 0, size = 0;
    // Parsing relies on blocksize and agblocks being the first output; core.size may appear
    // anywhere in the text.
    size_t at = text.find("core.size = ");
    if (sscanf(text.c_str(), "blocksize = %llu agblocks = %llu", &blockSize, &agblocks) != 2 ||
        blockSize < kSector || at == std::string::npos ||
        sscanf(text.c_str() + at, "core.size = %llu", &size) != 1) {
        ADD_FAILURE() << "xfs_db output not understood for " << path << ":\n" << text;
        return false;
    }
    // Out starts empty, so ranges never copied (holes and unwritten extents) read as zeros.
    if (!RunOk("rm -f " + ShellQuote(out) + " && truncate -s 0 " + ShellQuote(out)))
        return false;
    uint64_t sectorsPerBlock = blockSize / kSector;
    // "data offset 0 startblock 32780 (1/12) count 74 flag 0": file block, group/block, count.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long offset = 0, start = 0, group = 0, block = 0, count = 0, flag = 0;
        if (sscanf(line.c_str(),
                   "data offset %llu startblock %llu (%llu/%llu) count %llu flag %llu", &offset,
                   &start, &group, &block, &count, &flag) != 6)
            continue;
        // Unwritten extents (flag 1) read as zeros.
        uint64_t first = (group * agblocks + block) * sectorsPerBlock;
        if (flag == 0 &&
            !CopySectors(image, first, count * sectorsPerBlock, out, offset * sectorsPerBlock))
            return false;
    }
    return RunOk("truncate -s " + std::to_string(size) + " " + ShellQuote(out));
}
