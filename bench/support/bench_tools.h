// What the benchmarks share: shell commands run with quoted paths, files synced and measured,
// bytes written by this process and by the commands it ran, and the best time of a few runs.
#ifndef BENCH_SUPPORT_BENCH_TOOLS_H
#define BENCH_SUPPORT_BENCH_TOOLS_H

#include <chrono>
#include <string>

const unsigned long long kMiB = 1ull << 20;

// *scratch = the scratch folder the benchmark was given; false (usage shown) without one.
bool ScratchArgument(int argc, char** argv, std::string* scratch);

// text single-quoted for the shell.
std::string Quote(const std::string& text);
// Runs a shell command; false (and the command on stderr) when it fails.
bool Run(const std::string& command);

struct FileSizes {
    unsigned long long apparent;
    unsigned long long allocated;
};
FileSizes SizeOf(const std::string& path);
// Sum of the allocated sizes of the regular files below folder.
unsigned long long AllocatedBelow(const std::string& folder);

// Written data reaches the disk inside the timed span, whatever cache mode a tool uses.
bool SyncFile(const std::string& path);
// Every regular file below folder synced.
bool SyncBelow(const std::string& folder);

// Bytes this process has written (write_bytes of /proc/self/io) ...
unsigned long long SelfWrittenBytes();
// ... and the commands it ran and waited for (their output blocks).
unsigned long long ChildrenWrittenBytes();

// Incompressible, distinct bytes for every seed.
bool WriteRandomFile(const std::string& path, unsigned mebibytes, unsigned long long seed);
// A monolithicSparse VMDK made by qemu-img of diskMiB whose one MBR partition at sector 2,048
// holds ext3 with fileMiB of files and deletedMiB of deleted data.
bool MakeExt3Disk(const std::string& scratch, const std::string& disk, unsigned diskMiB,
                  unsigned fileMiB, unsigned deletedMiB);

// An XFS with reflink (blocks shared between files) of gibibytes, made in a sparse image
// file and mounted on folder through a loop device; false when that cannot be done here
// (it needs root and loop devices).
bool MountReflinkXfs(const std::string& image, const std::string& folder, unsigned gibibytes);
void Unmount(const std::string& folder);

// qemu-img compare of two disks (through their chains); false when they differ.
bool QemuSame(const std::string& first, const std::string& second);

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// The best of kRuns timings: *best lowered to seconds.
inline void KeepBest(double seconds, double* best)
{
    if (seconds < *best)
        *best = seconds;
}

// "met" or "NOT met".
inline const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

#endif
