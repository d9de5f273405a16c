/*
 * Computes digests of regular files and of whole folder trees, and a file's digest does not depend
 * on where its holes lie. ContentDigest reads the file in 64 KiB chunks at fixed offsets and uses
 * SEEK_DATA to skip ranges without data. AddChunk mixes each non-zero chunk and its offset into
 * four 64-bit lanes, and Finish folds in the file size and prints the lanes as 64 hex digits.
 * FolderDigests walks the tree through AddFolder and maps each regular file's relative path to its
 * digest; an empty string marks a file that could not be opened or read.
 */
#include "tests/support/content_digest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/bit_mix.h"

namespace {

// Files are digested in chunks at fixed offsets; a chunk that reads as zeros adds nothing,
// so where a file's holes lie does not matter.
const size_t kChunkBytes = 1 << 16;
// Four lanes, each taking every fourth 8-byte word of a chunk.
const size_t kLanes = 4;

uint64_t RotateLeft(uint64_t value, int bits)
{
    // The only caller passes 31, so both shifts stay below 64.
    return (value << bits) | (value >> (64 - bits));
}

uint64_t MixWord(uint64_t lane, uint64_t word)
{
    lane ^= word * 0x9E3779B97F4A7C15ull;
    return RotateLeft(lane, 31) * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
}

struct DIGEST_STATE {
    uint64_t lanes[kLanes] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull,
                              0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
};

// Adds the chunk at offset unless it is all zeros. length is a multiple of 8 or the file's
// last chunk, whose tail is padded with zeros (the length goes in at the end).
void AddChunk(DIGEST_STATE* state, uint64_t offset, const unsigned char* bytes, size_t length)
{
    // The work is done on a copy, so a chunk found to be all zeros leaves the state exactly as
    // before.
    DIGEST_STATE next = *state;
    for (size_t lane = 0; lane < kLanes; ++lane)
        next.lanes[lane] = MixWord(next.lanes[lane], offset + lane);
    uint64_t seen = 0;
    size_t at = 0;
    for (; at + 8 * kLanes <= length; at += 8 * kLanes) {
        for (size_t lane = 0; lane < kLanes; ++lane) {
            uint64_t word;
            std::memcpy(&word, bytes + at + 8 * lane, 8);
            // seen collects the OR of all words, so it stays zero only when every byte of the
            // chunk was zero.
            seen |= word;
            next.lanes[lane] = MixWord(next.lanes[lane], word);
        }
    }
    // The tail loop covers whatever is left under 32 bytes, starting again at lane 0. For a
    // 44-byte chunk, after one full round the word at 32 goes to lane 0 and the 4 bytes at 40 go
    // to lane 1.
    for (size_t lane = 0; at < length; ++lane, at += 8) {
        uint64_t word = 0;
        // word is zeroed first, so a short last word is padded with zero bytes. The copy is raw,
        // so the value follows the host's byte order.
        std::memcpy(&word, bytes + at, length - at < 8 ? length - at : 8);
        seen |= word;
        next.lanes[lane % kLanes] = MixWord(next.lanes[lane % kLanes], word);
    }
    if (seen != 0)
        *state = next;
}

std::string Finish(DIGEST_STATE state, uint64_t length)
{
    std::string hex;
    for (size_t lane = 0; lane < kLanes; ++lane) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx",
                      (unsigned long long)Avalanche64(MixWord(state.lanes[lane], length)));
        hex += digits;
    }
    return hex;
}

// The next offset at or after from that may hold data, at a chunk boundary; size when none.
uint64_t NextData(int fd, uint64_t from, uint64_t size)
{
    const off_t data = lseek(fd, (off_t)from, SEEK_DATA);
    if (data < 0)
        return errno == ENXIO ? size : from;  // no data left, or holes not told: read on
    // The result is rounded down to a chunk boundary so that chunks are always read at the same
    // offsets: data at 70000 means reading from 65536.
    return (uint64_t)data / kChunkBytes * kChunkBytes;
}

bool ReadFully(int fd, unsigned char* buffer, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(fd, buffer + done, length - done, (off_t)(offset + done));
        // A result of 0 means the file is shorter than fstat reported. That, or an error, makes
        // the whole digest fail.
        if (got <= 0)
            return false;
        done += (size_t)got;
    }
    return true;
}

void AddFolder(const std::string& folder, const std::string& relative,
               std::map<std::string, std::string>* files)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat does not follow links, so symbolic links fall through both branches and are
        // skipped, as are other entries that are neither folders nor regular files.
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            AddFolder(path, relative + "/" + name, files);
        else if (S_ISREG(info.st_mode))
            (*files)[relative + "/" + name] = ContentDigest(path);
    }
    closedir(dir);
}

}  // namespace

std::string ContentDigest(const std::string& path)
{
    // O_NOFOLLOW refuses a symbolic link at path, and O_NONBLOCK keeps open from waiting on a
    // FIFO, which the fstat check then rejects.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "";
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return "";
    }
    const uint64_t size = (uint64_t)info.st_size;
    DIGEST_STATE state;
    std::vector<unsigned char> buffer(kChunkBytes);
    bool ok = true;
    // For an empty or all-hole file the loop never runs, and the digest depends on the size alone.
    for (uint64_t offset = NextData(fd, 0, size); offset < size;) {
        // Every chunk but the last is kChunkBytes long, so each read starts on a 64 KiB boundary.
        const size_t length = (size_t)(size - offset < kChunkBytes ? size - offset : kChunkBytes);
        if (!ReadFully(fd, buffer.data(), length, offset)) {
            ok = false;
            break;
        }
        AddChunk(&state, offset, buffer.data(), length);
        offset = NextData(fd, offset + length, size);
    }
    close(fd);
    return ok ? Finish(state, size) : "";
}

std::map<std::string, std::string> FolderDigests(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // Keys start with "./": a file a/b inside folder is stored under "./a/b".
    AddFolder(folder, ".", &files);
    return files;
}
