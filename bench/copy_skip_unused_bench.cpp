// Copy of a 2 GiB disk whose one ext3 partition is a quarter full of files and holds twice
// as much deleted data, into a monolithicSparse VMDK: the library with the volume list
// (unused sectors skipped), the library without it, and qemu-img convert of the same source.
// Prints the times (best of a few runs, warm source cache, output synced), their ratios and
// the output sizes.
// Usage: copy_skip_unused_bench SCRATCH_FOLDER
#include <cstdio>
#include <string>

#include "bench/support/bench_tools.h"
#include "tests/support/vmdk_skip_copy.h"

namespace {

const unsigned kDiskMiB = 2048;
const unsigned kFileMiB = kDiskMiB / 4;   // a quarter of the disk
const unsigned kDeletedMiB = kDiskMiB / 2;
const int kRuns = 3;

struct Measure {
    const char* name;
    double seconds;
    FileSizes size;
};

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
        Stopwatch watch;
        if (!operation() || !SyncFile(output))
            return false;
        KeepBest(watch.Seconds(), &measure->seconds);
    }
    measure->size = SizeOf(output);
    std::remove(output.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    const std::string source = scratch + "/source.vmdk";
    const std::string output = scratch + "/copy.vmdk";
    std::printf("building a %u MiB disk: ext3 with %u MiB of files and %u MiB deleted\n",
                kDiskMiB, kFileMiB, kDeletedMiB);
    if (!MakeExt3Disk(scratch, source, kDiskMiB, kFileMiB, kDeletedMiB))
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
                Verdict(timeRatio <= 0.40 && byteRatio <= 0.35));
    return 0;
}
