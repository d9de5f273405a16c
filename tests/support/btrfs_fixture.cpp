/*
 * Builds btrfs images for tests by running rm, truncate and mkfs.btrfs through the shell, and
 * reads back what `btrfs inspect-internal dump-tree` prints for the extent and chunk trees.
 * DumpBtrfsTrees parses that text line by line. KeysOfType picks out the (start, TYPE, length)
 * keys of one leaf item type, while chunk items and their stripe counts are tallied directly.
 * Paths go through ShellQuote; extraOptions reach the command line unquoted.
 */
#include "tests/support/btrfs_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_dir.h"

bool MakeBtrfsImage(const std::string& imagePath, uint32_t sizeMiB, const std::string& folder,
                    const std::string& extraOptions)
{
    std::string output;
    // The old file is removed first so that truncate starts from nothing: no data from an earlier
    // image survives below the new size, and the file stays sparse until mkfs.btrfs writes.
    int status = RunCommand("rm -f " + ShellQuote(imagePath) + " && truncate -s " +
                                std::to_string(sizeMiB) + "M " + ShellQuote(imagePath) +
                                " && mkfs.btrfs -q -f " + extraOptions + " --rootdir " +
                                ShellQuote(folder) + " " + ShellQuote(imagePath),
                            &output);
    // The failure is recorded in the running test, and false still goes back so the caller can
    // stop early.
    if (status != 0)
        ADD_FAILURE() << "mkfs.btrfs failed: " << output;
    return status == 0;
}

namespace {

// Key ranges of lines "item N key (A TYPE B) ..." for one item type.
std::vector<BtrfsKeyRange> KeysOfType(const std::string& dump, const std::string& type)
{
    std::vector<BtrfsKeyRange> keys;
    std::istringstream lines(dump);
    std::string line;
    std::string marker = " " + type + " ";
    while (std::getline(lines, line)) {
        // Leaf items only: inner nodes list the keys of their children too.
        size_t key = line.find("key (");
        // A line such as "item 3 key (30408704 EXTENT_ITEM 4096) itemoff ..." passes all three
        // checks. A line without "item " or with another type is skipped.
        if (key == std::string::npos || line.find("item ") == std::string::npos ||
            line.find(marker, key) == std::string::npos)
            continue;
        // Skips the five characters of "key (", so the fields begin at the key's first number.
        std::istringstream fields(line.substr(key + 5));
        BtrfsKeyRange range;
        std::string name;
        // For the line above, start is 30408704, name is EXTENT_ITEM and length is 4096;
        // extraction of length stops at the ')'. A line where the type occurs but is not the key's
        // middle field fails the name check.
        if (fields >> range.start >> name >> range.length && name == type)
            keys.push_back(range);
    }
    return keys;
}

}  // namespace

bool DumpBtrfsTrees(const std::string& imagePath, BtrfsTreeDump* out)
{
    std::string extent, chunk;
    // stderr is dropped so that only dump text is parsed. If either command fails, the result is
    // false and out is left untouched.
    if (RunCommand("btrfs inspect-internal dump-tree -t extent " + ShellQuote(imagePath) +
                       " 2>/dev/null",
                   &extent) != 0 ||
        RunCommand("btrfs inspect-internal dump-tree -t chunk " + ShellQuote(imagePath) +
                       " 2>/dev/null",
                   &chunk) != 0)
        return false;
    out->extentItems = KeysOfType(extent, "EXTENT_ITEM");
    out->blockGroups = KeysOfType(extent, "BLOCK_GROUP_ITEM");
    std::istringstream lines(chunk);
    std::string line;
    out->chunkItems = 0;
    out->stripes = 0;
    while (std::getline(lines, line)) {
        if (line.find(" CHUNK_ITEM ") != std::string::npos && line.find("key (") != std::string::npos)
            out->chunkItems++;
        size_t at = line.find("num_stripes ");
        if (at != std::string::npos)
            out->stripes += (uint32_t)std::stoul(line.substr(at + 12));
    }
    return true;
}
