/*
 * Wraps the shell steps the benchmarks run and the measurements they take around them. Quoted
 * commands go through the shell; allocated sizes come from stat's 512-byte block counts; syncing
 * makes sure written data reaches the disk before a timing stops; and the kernel's write counters
 * give the bytes this process and its waited-for children wrote. The two directory walks keep
 * their running result in file-scope variables, because nftw callbacks take no context argument,
 * and each walk resets its variable before starting. The remaining functions build inputs:
 * reproducible random files, an ext3 disk converted to VMDK, and a reflink XFS on a loop image.
 */
#include "bench/support/bench_tools.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

bool ScratchArgument(int argc, char** argv, std::string* scratch)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
        return false;
    }
    *scratch = argv[1];
    // When stdout is a file or pipe it is fully buffered by default, so without line buffering the
    // benchmark's lines could appear after the output of commands started later by system().
    std::setvbuf(stdout, nullptr, _IOLBF, 0);   // lines in order with the tools' output
    return true;
}

std::string Quote(const std::string& text)
{
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes 'it'\''s'
    // and the shell passes it back unchanged.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool Run(const std::string& command)
{
    // A nonzero result covers both a command that exited with an error and a shell that could not
    // be started.
    if (std::system(command.c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

FileSizes SizeOf(const std::string& path)
{
    struct stat info;
    // A path that cannot be stat'ed counts as empty, so sums built from it simply leave it out.
    if (stat(path.c_str(), &info) != 0)
        return {0, 0};
    // st_blocks is counted in 512-byte units, so for a sparse file the second value can be far
    // below st_size.
    return {(unsigned long long)info.st_size, (unsigned long long)info.st_blocks * 512};
}

namespace {

unsigned long long g_allocated = 0;
bool g_synced = true;

// With FTW_PHYS, symbolic links arrive as FTW_SL and are skipped, so only regular files inside the
// tree are counted.
int AddAllocated(const char*, const struct stat* info, int type, struct FTW*)
{
    if (type == FTW_F && S_ISREG(info->st_mode))
        g_allocated += (unsigned long long)info->st_blocks * 512;
    return 0;
}

int SyncOne(const char* path, const struct stat* info, int type, struct FTW*)
{
    // A failed sync is recorded, but the callback still returns 0, so the walk goes on and every
    // other file is still synced.
    if (type == FTW_F && S_ISREG(info->st_mode) && !SyncFile(path))
        g_synced = false;
    return 0;
}

}  // namespace

unsigned long long AllocatedBelow(const std::string& folder)
{
    g_allocated = 0;
    // 16 is the most directory descriptors nftw may keep open. The walk's result is ignored, so an
    // unreadable folder adds nothing instead of failing.
    nftw(folder.c_str(), AddAllocated, 16, FTW_PHYS);
    return g_allocated;
}

bool SyncFile(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        return false;
    bool ok = fsync(descriptor) == 0;
    // close is attempted even after a failed fsync, so the descriptor is not leaked, and either
    // failure gives false.
    return close(descriptor) == 0 && ok;
}

bool SyncBelow(const std::string& folder)
{
    g_synced = true;
    return nftw(folder.c_str(), SyncOne, 16, FTW_PHYS) == 0 && g_synced;
}

unsigned long long SelfWrittenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    // /proc/self/io holds "key: value" pairs. The reader scans them until it finds write_bytes and
    // returns 0 if the file or the key is missing.
    while (io >> key >> value) {
        if (key == "write_bytes:")
            return value;
    }
    return 0;
}

unsigned long long ChildrenWrittenBytes()
{
    struct rusage usage;
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0)
        return 0;
    // ru_oublock counts block output operations of children that have ended and been waited for,
    // such as those run by system(). Each is taken as 512 bytes.
    return (unsigned long long)usage.ru_oublock * 512;
}

bool WriteRandomFile(const std::string& path, unsigned mebibytes, unsigned long long seed)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::vector<unsigned long long> block(kMiB / 8);
    // With seed 0 the state starts at 1 rather than 0; a zero state would make xorshift produce
    // only zeros.
    unsigned long long state = seed * 0x9E3779B97F4A7C15ull + 1;
    bool ok = true;
    for (unsigned m = 0; m < mebibytes && ok; m++) {
        for (unsigned long long& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // Each 1 MiB block continues the same state, so a file of n MiB differs from the first n
        // MiB of a longer file with the same seed only in its length.
        ok = std::fwrite(block.data(), 1, kMiB, file) == kMiB;
    }
    // fclose runs even after a short write, so the FILE is always released.
    return std::fclose(file) == 0 && ok;
}

bool MakeExt3Disk(const std::string& scratch, const std::string& disk, unsigned diskMiB,
                  unsigned fileMiB, unsigned deletedMiB)
{
    const unsigned kFileMiB = 8;
    std::string content = scratch + "/content";
    std::string volume = scratch + "/volume.img";
    std::string raw = scratch + "/disk.raw";
    if (!Run("mkdir -p " + Quote(content)))
        return false;
    // Files are 8 MiB each, so fileMiB is rounded down: 100 gives 12 files holding 96 MiB.
    for (unsigned i = 0; i < fileMiB / kFileMiB; i++) {
        if (!WriteRandomFile(content + "/file" + std::to_string(i) + ".bin", kFileMiB, i + 1))
            return false;
    }
    if (!WriteRandomFile(content + "/deleted.bin", deletedMiB, 999))
        return false;
    // The volume is 1 MiB short of the disk because the partition starts at sector 2,048 (1 MiB).
    // mkfs fills the volume from content. debugfs then removes deleted.bin, and with nodiscard its
    // blocks keep their data. dd writes the volume at 1 MiB into the partitioned raw file,
    // skipping zero blocks and keeping the file's length, before the conversion to
    // monolithicSparse.
    return Run("truncate -s " + std::to_string(diskMiB - 1) + "M " + Quote(volume)) &&
           Run("mkfs.ext3 -q -F -b 4096 -E nodiscard -d " + Quote(content) + " " + Quote(volume)) &&
           Run("debugfs -w -R 'rm deleted.bin' " + Quote(volume) + " 2>/dev/null") &&
           Run("rm -rf " + Quote(content)) &&
           Run("truncate -s " + std::to_string(diskMiB) + "M " + Quote(raw)) &&
           Run("echo 'label: dos\nstart=2048, type=83' | sfdisk -q " + Quote(raw)) &&
           Run("dd if=" + Quote(volume) + " of=" + Quote(raw) +
               " bs=1M seek=1 conv=sparse,notrunc status=none") &&
           Run("rm -f " + Quote(volume)) &&
           Run("qemu-img convert -f raw -O vmdk -o subformat=monolithicSparse " + Quote(raw) +
               " " + Quote(disk)) &&
           Run("rm -f " + Quote(raw));
}

bool MountReflinkXfs(const std::string& image, const std::string& folder, unsigned gibibytes)
{
    // Without root this gives false before creating anything, which the caller reports as skipped.
    if (getuid() != 0)
        return false;
    // This calls system() directly instead of Run, and mount's stderr is discarded, so an
    // environment without loop devices fails quietly.
    return std::system(("truncate -s " + std::to_string(gibibytes) + "G " + Quote(image) +
                        " && mkfs.xfs -q -m reflink=1 " + Quote(image) + " && mkdir -p " +
                        Quote(folder) + " && mount -o loop " + Quote(image) + " " +
                        Quote(folder) + " 2>/dev/null")
                           .c_str()) == 0;
}

void Unmount(const std::string& folder)
{
    Run("umount " + Quote(folder));
}

bool QemuSame(const std::string& first, const std::string& second)
{
    // With -q only the exit status matters; it is 0 only for identical contents, so both a
    // difference and an error give false.
    return Run("qemu-img compare -q " + Quote(first) + " " + Quote(second));
}
