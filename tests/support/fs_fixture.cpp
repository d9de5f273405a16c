/*
 * Builds test fixtures by running the real file-system tools through RunOk, which turns any
 * nonzero exit into a gtest failure that shows the command and its captured output. The image
 * makers first create or size the image file, then format it, then copy content in. The parsers
 * run a tool on a finished image and scrape its text output into counts, block maps or cluster
 * lists. Paths go into commands through ShellQuote, and 2>&1 folds stderr into the captured text
 * so a failure shows the tool's message. Sample data comes from a seeded generator, so the same
 * seed always gives the same bytes.
 */
#include "tests/support/fs_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "tests/support/temp_dir.h"

void WriteSampleFile(const std::string& path, size_t size, uint32_t seed)
{
    std::vector<unsigned char> bytes(size);
    // Unsigned 32-bit arithmetic wraps modulo 2^32; the +1 keeps seed 0 from starting at state 0.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        // Each byte is taken from bits 16 to 23 of the state; the cast drops the higher bits.
        bytes[i] = (unsigned char)(state >> 16);
    }
    WriteFileBytes(path, bytes);
}

std::string MakeSampleTree(const std::string& root, const std::string& name)
{
    std::string dir = root + "/" + name;
    // mkdir -p creates dir and both nested folders in one call, and does not fail when they
    // already exist.
    RunOk("mkdir -p " + ShellQuote(dir + "/sub/deeper"));
    // Sizes range from 1 byte to 300000, so files need anywhere from one block or cluster to many;
    // zeros.bin holds only zero bytes, unlike the seeded files.
    WriteSampleFile(dir + "/big.bin", 300000, 1);
    WriteSampleFile(dir + "/small.txt", 100, 2);
    WriteSampleFile(dir + "/sub/mid.bin", 70000, 3);
    WriteSampleFile(dir + "/sub/deeper/tiny", 1, 4);
    WriteFileBytes(dir + "/zeros.bin", std::vector<unsigned char>(20000, 0));
    return dir;
}

// A missing file or a failed seek gives an empty vector without failing the test, so callers must
// check the returned size.
std::vector<unsigned char> ReadFileRange(const std::string& path, uint64_t offset, size_t length)
{
    std::vector<unsigned char> bytes(length);
    FILE* file = fopen(path.c_str(), "rb");
    size_t got = 0;
    if (file != nullptr && fseeko(file, (off_t)offset, SEEK_SET) == 0)
        got = fread(bytes.data(), 1, length, file);
    if (file != nullptr)
        fclose(file);
    // Shrinks the buffer to the bytes actually read: asking for 100 bytes when 50 remain before
    // the end returns 50.
    bytes.resize(got);
    return bytes;
}

void PatchFileBytes(const std::string& path, uint64_t offset, const std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path.c_str(), "r+b");
    bool ok = file != nullptr && fseeko(file, (off_t)offset, SEEK_SET) == 0 &&
              fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well, because buffered bytes are only flushed there and a write error
    // can first appear at that point; ok stays false if any earlier step failed.
    if (file != nullptr)
        ok = fclose(file) == 0 && ok;
    // ASSERT_TRUE returns only from this void helper, so the calling test is marked failed but
    // keeps running.
    ASSERT_TRUE(ok) << "cannot patch " << path;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    return RunOk("cp " + ShellQuote(from) + " " + ShellQuote(to));
}

// The output is stored even when the command fails, so callers can inspect it; a nonzero status
// adds a non-fatal failure and returns false, leaving the caller to decide whether to stop.
bool RunOk(const std::string& command, std::string* output)
{
    std::string text;
    int status = RunCommand(command, &text);
    if (output != nullptr)
        *output = text;
    if (status != 0) {
        ADD_FAILURE() << "command failed (" << status << "): " << command << "\n" << text;
        return false;
    }
    return true;
}

namespace {

// rm -f first, so truncate starts from an empty file instead of keeping old content; truncate then
// extends it to sizeKiB KiB of zeros (1024 gives 1 MiB).
bool MakeEmptyFile(const std::string& path, uint64_t sizeKiB)
{
    return RunOk("rm -f " + ShellQuote(path) + " && truncate -s " + std::to_string(sizeKiB) +
                 "K " + ShellQuote(path));
}

}  // namespace

bool MakeExtImage(const std::string& path, const std::string& type, uint64_t sizeKiB,
                  uint32_t blockSize, const std::string& options, const std::string& contentDir,
                  uint64_t blocksCount)
{
    // options are appended unquoted so one string can carry several flags; -F makes mkfs accept a
    // regular file and -q quiets it.
    std::string command = "mkfs." + type + " -q -F -b " + std::to_string(blockSize) + " " +
                          options;
    if (!contentDir.empty())
        command += " -d " + ShellQuote(contentDir);
    command += " " + ShellQuote(path);
    // A nonzero blocksCount is passed after the path as the file-system size, so the file system
    // can be smaller than the file.
    if (blocksCount != 0)
        command += " " + std::to_string(blocksCount);
    // The file is sized before mkfs runs; && short-circuits, so mkfs is skipped when sizing fails.
    return MakeEmptyFile(path, sizeKiB) && RunOk(command + " 2>&1");
}

bool MakeFatImage(const std::string& path, int bits, uint64_t sizeKiB, uint32_t sectorsPerCluster,
                  const std::string& contentDir)
{
    // mkfs.fat -C creates the file itself, taking its size in KiB as the last argument, so no
    // truncate is needed here; the old file is removed first.
    if (!RunOk("rm -f " + ShellQuote(path) + " && mkfs.fat -C -F " + std::to_string(bits) +
               " -s " + std::to_string(sectorsPerCluster) + " " + ShellQuote(path) + " " +
               std::to_string(sizeKiB) + " 2>&1"))
        return false;
    if (contentDir.empty())
        return true;
    return RunOk("mcopy -s -i " + ShellQuote(path) + " " + ShellQuote(contentDir) + "/* :: 2>&1");
}

bool MakeExfatImage(const std::string& path, uint64_t sizeKiB, const std::string& options)
{
    return MakeEmptyFile(path, sizeKiB) &&
           RunOk("mkfs.exfat " + options + " " + ShellQuote(path) + " 2>&1");
}

bool MakeNtfsImage(const std::string& path, uint64_t sizeKiB, const std::string& options,
                   const std::string& contentDir)
{
    if (!MakeEmptyFile(path, sizeKiB) ||
        !RunOk("mkntfs -F -Q " + options + " " + ShellQuote(path) + " 2>&1"))
        return false;
    if (contentDir.empty())
        return true;
    std::string list;
    // find lists only the regular files directly inside contentDir, one name per line, so
    // subfolders and their contents are not copied.
    if (!RunOk("find " + ShellQuote(contentDir) + " -maxdepth 1 -type f -printf '%f\\n'", &list))
        return false;
    std::istringstream names(list);
    std::string name;
    // Each name becomes a root-level file on the image; the first copy that fails ends the loop
    // with false.
    while (std::getline(names, name)) {
        if (!RunOk("ntfscp -f " + ShellQuote(path) + " " + ShellQuote(contentDir + "/" + name) +
                   " " + ShellQuote(name) + " 2>&1"))
            return false;
    }
    return true;
}

// The script is written beside the disk as path.sfdisk and fed to sfdisk on stdin; the disk is
// recreated at sizeBytes, which here is in bytes rather than KiB.
bool MakePartitionedDisk(const std::string& path, uint64_t sizeBytes, const std::string& script)
{
    std::string scriptPath = path + ".sfdisk";
    WriteFileText(scriptPath, script);
    return RunOk("rm -f " + ShellQuote(path) + " && truncate -s " + std::to_string(sizeBytes) +
                 " " + ShellQuote(path)) &&
           RunOk("sfdisk -q " + ShellQuote(path) + " < " + ShellQuote(scriptPath) + " 2>&1");
}

bool WriteImageAt(const std::string& disk, uint64_t byteOffset, const std::string& image)
{
    // With bs=512, oflag=seek_bytes makes seek a byte offset rather than a block count.
    // conv=notrunc keeps the disk's size and any data past the image. sparse skips all-zero input
    // blocks and leaves the disk's existing bytes there.
    return RunOk("dd if=" + ShellQuote(image) + " of=" + ShellQuote(disk) +
                 " bs=512 conv=notrunc,sparse status=none oflag=seek_bytes seek=" +
                 std::to_string(byteOffset) + " 2>&1");
}

// Block count sizes the map with every block marked in use; each indented Free blocks line then
// marks its listed ranges free.
bool ExtToolFreeBlocks(const std::string& image, std::vector<bool>* free, uint32_t* blockSize)
{
    std::string text;
    if (!RunOk("dumpe2fs " + ShellQuote(image) + " 2>/dev/null", &text))
        return false;
    std::istringstream lines(text);
    std::string line;
    uint64_t blocks = 0;
    *blockSize = 0;
    // Both outputs are reset, so a failed parse never leaves values from an earlier call.
    free->clear();
    while (std::getline(lines, line)) {
        unsigned long long value = 0;
        if (sscanf(line.c_str(), "Block count: %llu", &value) == 1) {
            blocks = value;
            // Relies on Block count appearing before any free list: while blocks is 0, the k <
            // blocks test drops every range.
            free->assign(blocks, false);
        } else if (sscanf(line.c_str(), "Block size: %llu", &value) == 1) {
            *blockSize = (uint32_t)value;
        } else if (line.rfind("  Free blocks: ", 0) == 0) {
            // 15 is the length of the two-space prefix; an unindented Free blocks line fails the
            // prefix test above and is not parsed.
            std::istringstream ranges(line.substr(15));
            std::string range;
            while (std::getline(ranges, range, ',')) {
                unsigned long long a = 0, b = 0;
                // Each comma-separated item is either a-b or a single block: " 100-103" frees 100
                // to 103, while " 7" returns 1 and frees block 7 alone; an empty item parses
                // nothing.
                int got = sscanf(range.c_str(), " %llu-%llu", &a, &b);
                if (got < 1)
                    continue;
                if (got == 1)
                    b = a;
                for (unsigned long long k = a; k <= b && k < blocks; k++)
                    (*free)[k] = true;
            }
        }
    }
    // A zero count or size means the expected header lines were missing.
    if (blocks == 0 || *blockSize == 0) {
        ADD_FAILURE() << "dumpe2fs output not understood:\n" << text;
        return false;
    }
    return true;
}

bool FatToolClusterCounts(const std::string& image, uint32_t* used, uint32_t* total)
{
    std::string text;
    if (!RunOk("fsck.fat -n -v " + ShellQuote(image) + " 2>&1", &text))
        return false;
    // Uses the last " files, " in the text, so "...: 5 files, 120/16000 clusters" gives used 120
    // and total 16000.
    size_t at = text.rfind(" files, ");
    unsigned a = 0, b = 0;
    if (at == std::string::npos || sscanf(text.c_str() + at, " files, %u/%u clusters", &a, &b) != 2) {
        ADD_FAILURE() << "fsck.fat output not understood:\n" << text;
        return false;
    }
    *used = a;
    *total = b;
    return true;
}

bool FatToolFileClusters(const std::string& image, const std::string& name,
                         std::vector<uint32_t>* clusters)
{
    std::string text;
    if (!RunOk("mshowfat -i " + ShellQuote(image) + " " + ShellQuote(name) + " 2>&1", &text))
        return false;
    clusters->clear();
    // "::/name <2-294><300>"
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        // Reads each '<' as either <a-b> or <a>: <2-294><300> yields the 293 clusters 2 to 294,
        // then 300.
        unsigned a = 0, b = 0;
        int got = sscanf(text.c_str() + at, "<%u-%u>", &a, &b);
        if (got < 1)
            continue;
        if (got == 1)
            b = a;
        for (unsigned k = a; k <= b; k++)
            clusters->push_back(k);
    }
    // Output with no ranges at all is treated as unparsed, so an item that owns no clusters also
    // fails.
    if (clusters->empty()) {
        ADD_FAILURE() << "mshowfat output not understood:\n" << text;
        return false;
    }
    return true;
}

bool NtfsToolBitmap(const std::string& image, std::vector<unsigned char>* bitmap)
{
    // The shell redirects ntfscat's output into a file in a fresh TempDir, which is then read back
    // whole; the single quotes stop the shell from expanding $Bitmap.
    TempDir dir;
    std::string out = dir.File("bitmap");
    if (!RunOk("ntfscat " + ShellQuote(image) + " '$Bitmap' > " + ShellQuote(out)))
        return false;
    *bitmap = ReadFileBytes(out);
    // An empty bitmap returns false without adding a failure here.
    return !bitmap->empty();
}

bool ExfatToolCounts(const std::string& image, uint32_t* clusters, uint32_t* freeClusters)
{
    std::string text;
    if (!RunOk("dump.exfat " + ShellQuote(image) + " 2>&1", &text))
        return false;
    // Each label is searched for anywhere in the text and parsed from there, so the two labels may
    // appear in either order.
    size_t total = text.find("Total Clusters:");
    size_t free = text.find("Free Clusters:");
    if (total == std::string::npos || free == std::string::npos ||
        sscanf(text.c_str() + total, "Total Clusters: %u", clusters) != 1 ||
        sscanf(text.c_str() + free, "Free Clusters: %u", freeClusters) != 1) {
        ADD_FAILURE() << "dump.exfat output not understood:\n" << text;
        return false;
    }
    return true;
}
