// Copying a 1 GiB raw disk (a third random, a third text-like, a third zeros), described by a
// KTR descriptor, into (a) a monolithicSparse and (b) a compressed streamOptimized VMDK with
// VmdkCreateFromImage, against qemu-img convert -O vmdk of the same file. Prints the time
// ratios library / qemu-img (aims: (a) at most 1.0, (b) at most 0.33) and the library's peak
// memory (aim: below 64 MiB), and checks every copy with qemu-img compare.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/vmdk_create.h"

namespace {

// 1 GiB is 2,097,152 sectors of 512 bytes, which fits the u32 extent size set in LibraryCopy.
const uint64_t DISK_BYTES = 1ull << 30;
const uint32_t PIECE = 1u << 20;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

uint64_t Next(uint64_t* state)
{
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

// Lines of words from a small vocabulary, as logs and source files look.
void FillText(std::vector<char>* piece, uint64_t* state)
{
    // Twenty entries, matching the % 20 that picks one.
    static const char* const words[] = {"the", "disk", "sector", "grain", "table", "VMware",
                                        "return", "int", "void", "error", "file", "open",
                                        "read", "write", "child", "parent", "=", "{", "}", "0"};
    size_t at = 0;
    // The whole piece is overwritten, so no random bytes from an earlier piece remain.
    while (at < piece->size()) {
        const char* word = words[Next(state) % 20];
        size_t length = strlen(word);
        for (size_t i = 0; i < length && at < piece->size(); i++)
            (*piece)[at++] = word[i];
        // A word that does not fit is cut at the piece's end. About one separator in nine is a
        // newline, so the text forms short lines.
        if (at < piece->size())
            (*piece)[at++] = Next(state) % 9 == 0 ? '\n' : ' ';
    }
}

bool WriteRaw(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<char> piece(PIECE);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // 1 GiB / 3 is 341.33 MiB, rounded down to whole pieces: 341 MiB random, then 341 MiB of text.
    uint64_t third = DISK_BYTES / 3 / PIECE * PIECE;
    // Only the first two thirds are written. The remaining 342 MiB come from the ftruncate below.
    for (uint64_t at = 0; at < 2 * third; at += PIECE) {
        if (at < third) {
            // PIECE is a multiple of 8, so the words fill the piece exactly.
            for (size_t i = 0; i + 8 <= piece.size(); i += 8) {
                uint64_t word = Next(&state);
                std::memcpy(&piece[i], &word, 8);
            }
        } else {
            FillText(&piece, &state);
        }
        if (std::fwrite(piece.data(), 1, PIECE, file) != PIECE)
            return false;
    }
    // Extends the file from 682 MiB to 1 GiB without writing, so the tail is a hole that reads as
    // zeros.
    bool sized = ftruncate(fileno(file), (off_t)DISK_BYTES) == 0;
    if (std::fclose(file) != 0 || !sized)
        return false;
    // The descriptor sits beside the raw file with the last extension replaced: source.img gives
    // source.ktr.
    FILE* ktr = std::fopen((path.substr(0, path.rfind('.')) + ".ktr").c_str(), "w");
    if (ktr == nullptr)
        return false;
    // Gives the raw file's size in 512-byte sectors, 2,097,152 here; the other fields are written
    // as fixed values.
    std::fprintf(ktr, "KTR 0 %llu 255 63 512", (unsigned long long)(DISK_BYTES / 512));
    return std::fclose(ktr) == 0;
}

// Runs the library's copy in a child process, so that its peak memory is its own.
bool LibraryCopy(const std::string& raw, const std::string& vmdk, bool stream, double* seconds,
                 long* peakKiB)
{
    // Timing starts before fork, so it covers the fork, the open, the copy and the child's exit.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        DISK_HANDLE source;
        ImageHandleInit(&source);
        int result = ImageOpenByPath(&source, raw.c_str(), true);
        VMDK_NEW_DISK_PARAM* param = VmdkNewDiskParamAlloc(1);
        // Both flags follow stream: case (a) writes one uncompressed sparse extent, and case (b) a
        // compressed stream-optimized one.
        param->policy = VMDK_COPY_GENERATE;
        param->split = 0;
        param->extentKind = VMDK_NEW_EXTENT_SPARSE;
        param->compressed = stream;
        param->streamOptimized = stream;
        param->adapterType = VMDK_ADAPTER_LSILOGIC;
        param->hwVersionIndex = 4;
        param->descriptorEncoding = 0;
        VmdkNewDiskExtents(param)[0].name[0] = 0;
        VmdkNewDiskExtents(param)[0].sectors = (u32)(DISK_BYTES / 512);
        // If the open failed, its error code carries on to the exit status, and the source is
        // still closed.
        if (result == DISK_OK)
            result = VmdkCreateFromImage(vmdk.c_str(), &source, NULL, NULL, NULL, param);
        MemFree(param);
        ImageClose(&source);
        if (result != DISK_OK)
            std::fprintf(stderr, "VmdkCreateFromImage: %d\n", result);
        // _exit skips atexit handlers and stdio flushing, so buffers inherited from the parent are
        // not written a second time.
        _exit(result == DISK_OK ? 0 : 1);
    }
    int status = 0;
    struct rusage usage;
    // wait4 returns this child's own usage, so ru_maxrss is the copy's peak resident memory, in
    // KiB on Linux.
    if (wait4(child, &status, 0, &usage) != child)
        return false;
    *seconds = Seconds(start);
    *peakKiB = usage.ru_maxrss;
    // Only a normal exit with status 0 counts; a child ended by a signal fails.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool QemuCopy(const std::string& raw, const std::string& vmdk, const char* subformat,
              double* seconds)
{
    auto start = std::chrono::steady_clock::now();
    // The measured time covers the whole system() call, shell start-up included.
    bool done = Run("qemu-img convert -f raw -O vmdk -o subformat=" + std::string(subformat) +
                    " '" + raw + "' '" + vmdk + "'");
    *seconds = Seconds(start);
    return done;
}

bool Compare(const std::string& vmdk, const std::string& raw)
{
    // Exits 0 only when the contents match; a read error also gives false.
    return Run("qemu-img compare -q '" + vmdk + "' '" + raw + "'");
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "/tmp";
    std::string raw = folder + "/source.img";
    if (!WriteRaw(raw)) {
        std::fprintf(stderr, "cannot write %s\n", raw.c_str());
        return 1;
    }
    // The library copy runs first in each case, so without this it alone would pay for reading the
    // source from disk.
    Run("cat '" + raw + "' > /dev/null");   // both sides start with the source cached
    struct Case {
        const char* label;
        const char* subformat;
        bool stream;
        double aim;
    } cases[] = {{"(a) monolithicSparse", "monolithicSparse", false, 1.0},
                 {"(b) streamOptimized", "streamOptimized", true, 1.0 / 3}};
    int status = 0;
    for (const Case& c : cases) {
        // The same names are used for both cases and removed at the end of each iteration.
        std::string ours = folder + "/library.vmdk";
        std::string theirs = folder + "/qemu.vmdk";
        double librarySeconds = 0, qemuSeconds = 0;
        long peakKiB = 0;
        if (!LibraryCopy(raw, ours, c.stream, &librarySeconds, &peakKiB) ||
            !QemuCopy(raw, theirs, c.subformat, &qemuSeconds)) {
            std::fprintf(stderr, "%s: a copy failed\n", c.label);
            // A failed copy ends the run at once, without comparing or removing files.
            return 1;
        }
        // Only the library's output is compared with the raw source.
        bool same = Compare(ours, raw);
        double ratio = librarySeconds / qemuSeconds;
        std::printf("%s: library %.2f s, qemu-img %.2f s, ratio %.2f (aim <= %.2f), peak memory "
                    "%.1f MiB (aim < 64), content %s\n",
                    c.label, librarySeconds, qemuSeconds, ratio, c.aim, peakKiB / 1024.0,
                    same ? "identical" : "DIFFERENT");
        // A difference sets the exit status, but the next case still runs.
        if (!same)
            status = 1;
        std::remove(ours.c_str());
        std::remove(theirs.c_str());
    }
    std::remove(raw.c_str());
    return status;
}
