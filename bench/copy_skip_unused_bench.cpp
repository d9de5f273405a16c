// Copy of a 2 GiB disk whose one ext3 partition is a quarter full of files and holds twice
// as much deleted data, into a monolithicSparse VMDK: the library with the volume list
// (unused sectors skipped), the library without it, and qemu-img convert of the same source.
// Prints the times (best of a few runs, warm source cache, output synced), their ratios and
// the output sizes.
// Usage: copy_skip_unused_bench SCRATCH_FOLDER
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/vmdk_skip_copy.h"

namespace {

const unsigned long long kMiB = 1ull << 20;
const unsigned kDiskMiB = 2048;
const unsigned kFileMiB = 8;
const unsigned kFileCount = kDiskMiB / 4 / kFileMiB;   // a quarter of the disk
const unsigned kDeletedMiB = kDiskMiB / 2;
const int kRuns = 3;

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Run(const std::string& command)
{
    if (std::system(command.c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

struct FileSizes {
    unsigned long long apparent;
    unsigned long long allocated;
};

FileSizes SizeOf(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return {0, 0};
    return {(unsigned long long)info.st_size, (unsigned long long)info.st_blocks * 512};
}

// Incompressible, distinct bytes for every file.
bool WriteRandomFile(const std::string& path, unsigned mebibytes, unsigned long long seed)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<unsigned long long> block(kMiB / 8);
    unsigned long long state = seed * 0x9E3779B97F4A7C15ull + 1;
    bool ok = true;
    for (unsigned m = 0; m < mebibytes && ok; m++) {
        for (unsigned long long& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        ok = std::fwrite(block.data(), 1, kMiB, file) == kMiB;
    }
    return std::fclose(file) == 0 && ok;
}

// The source: files and a large deleted file in ext3 at sector 2,048 of an MBR disk, as a
// monolithicSparse VMDK made by qemu-img.
bool MakeSource(const std::string& scratch, const std::string& source)
{
    std::string content = scratch + "/content";
    std::string volume = scratch + "/volume.img";
    std::string disk = scratch + "/disk.raw";
    if (!Run("mkdir -p " + Quote(content)))
        return false;
    for (unsigned i = 0; i < kFileCount; i++) {
        if (!WriteRandomFile(content + "/file" + std::to_string(i) + ".bin", kFileMiB, i + 1))
            return false;
    }
    if (!WriteRandomFile(content + "/deleted.bin", kDeletedMiB, 999))
        return false;
    return Run("truncate -s " + std::to_string(kDiskMiB - 1) + "M " + Quote(volume)) &&
           Run("mkfs.ext3 -q -F -b 4096 -E nodiscard -d " + Quote(content) + " " + Quote(volume)) &&
           Run("debugfs -w -R 'rm deleted.bin' " + Quote(volume) + " 2>/dev/null") &&
           Run("rm -rf " + Quote(content)) &&
           Run("truncate -s " + std::to_string(kDiskMiB) + "M " + Quote(disk)) &&
           Run("echo 'label: dos\nstart=2048, type=83' | sfdisk -q " + Quote(disk)) &&
           Run("dd if=" + Quote(volume) + " of=" + Quote(disk) +
               " bs=1M seek=1 conv=sparse,notrunc status=none") &&
           Run("rm -f " + Quote(volume)) &&
           Run("qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse " + Quote(disk) +
               " " + Quote(source)) &&
           Run("rm -f " + Quote(disk));
}

struct Measure {
    const char* name;
    double seconds;
    FileSizes size;
};

// Written data reaches the disk inside the timed span, whatever cache mode a tool uses.
bool SyncFile(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return false;
    bool ok = fsync(descriptor) == 0;
    return close(descriptor) == 0 && ok;
}

// Best time of kRuns, each until the output is on disk; the output of the last run is
// measured, then removed.
template <typename Operation>
bool Time(const char* name, const std::string& output, Operation operation, Measure* measure)
{
    measure->name = name;
    measure->seconds = 1e30;
    for (int run = 0; run < kRuns; run++) {
        std::remove(output.c_str());
        Run("sync");
        auto start = std::chrono::steady_clock::now();
        if (!operation() || !SyncFile(output))
            return false;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measure->seconds = seconds < measure->seconds ? seconds : measure->seconds;
    }
    measure->size = SizeOf(output);
    std::remove(output.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string scratch = argv[1];
    const std::string source = scratch + "/source.vmdk";
    const std::string output = scratch + "/copy.vmdk";
    std::printf("building a %u MiB disk: ext3 with %u MiB of files and %u MiB deleted\n",
                kDiskMiB, kFileCount * kFileMiB, kDeletedMiB);
    if (!MakeSource(scratch, source))
        return 1;
    FileSizes sourceSize = SizeOf(source);
    std::printf("source monolithicSparse VMDK: %.1f MiB\n", sourceSize.apparent / (double)kMiB);
    Run("cat " + Quote(source) + " > /dev/null");   // every run starts with the source cached

    Measure skip, whole, qemu;
    bool ok =
        Time("library, volume list", output,
             [&] { return CopyDiskToSparseVmdk(source, output, true) == DISK_OK; }, &skip) &&
        Time("library, no list", output,
             [&] { return CopyDiskToSparseVmdk(source, output, false) == DISK_OK; }, &whole) &&
        Time("qemu-img convert", output,
             [&] {
                 return Run("qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse " +
                            Quote(source) + " " + Quote(output));
             },
             &qemu);
    if (!ok)
        return 1;
    for (const Measure* m : {&skip, &whole, &qemu}) {
        std::printf("%-22s %7.3f s  %8.1f MiB written (%8.1f MiB allocated)  time %.2fx qemu, "
                    "bytes %.2fx qemu\n",
                    m->name, m->seconds, m->size.apparent / (double)kMiB,
                    m->size.allocated / (double)kMiB, m->seconds / qemu.seconds,
                    (double)m->size.apparent / (double)qemu.size.apparent);
    }
    double timeRatio = skip.seconds / qemu.seconds;
    double byteRatio = (double)skip.size.apparent / (double)qemu.size.apparent;
    std::printf("skipping copy vs qemu-img: time %.0f%% (target <= 40%%), bytes %.0f%% "
                "(target <= 35%%): %s\n",
                100 * timeRatio, 100 * byteRatio,
                timeRatio <= 0.40 && byteRatio <= 0.35 ? "met" : "NOT met");
    return 0;
}
