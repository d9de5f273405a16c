// Copy node of a machine with one 2 GiB disk whose ext3 partition is a quarter full of files
// and holds twice as much deleted data: the tree's own operation skipping unused sectors and
// copying every sector, against `qemu-img convert` of the same disk into a monolithicSparse
// VMDK. Prints the best times of a few runs (files synced) and their ratios; checks the full
// copy with qemu-img compare and the skipping copy's partition block by block where the file
// system uses it (e2image of the used blocks).
// Usage: node_copy_bench SCRATCH_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_tools.h"
#include "bench/support/bench_vm.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/ui/output_message.h"

namespace {

const int kRuns = 3;
const unsigned kDiskMiB = 2048;
const std::vector<std::string> kDisks = {"disk.vmdk"};
const char kPartitionOffset[] = "1048576";

struct Measure {
    const char* name;
    double seconds;
    unsigned long long allocated;
};

// The raw image of disk, the blocks its file system uses (e2image) and the MBR's first
// mebibyte, side by side with disk's path.
bool UsedBlocks(const std::string& disk)
{
    const std::string raw = disk + ".raw";
    return Run("qemu-img convert -f vmdk -O raw " + Quote(disk) + " " + Quote(raw)) &&
           Run("e2image -ra -o " + std::string(kPartitionOffset) + " " + Quote(raw) + " " +
               Quote(disk + ".used") + " 2>/dev/null") &&
           Run("head -c " + std::string(kPartitionOffset) + " " + Quote(raw) + " > " +
               Quote(disk + ".mbr")) &&
           Run("rm -f " + Quote(raw));
}

bool SameUsedBlocks(const std::string& disk, const std::string& source)
{
    return UsedBlocks(disk) && Run("cmp -s " + Quote(disk + ".used") + " " + Quote(source + ".used")) &&
           Run("cmp -s " + Quote(disk + ".mbr") + " " + Quote(source + ".mbr"));
}

// Copies the tree's root into fresh folders, answering the skip question with skipAnswer;
// the last copy is judged against the source.
bool TimeNodeCopy(ScriptedNodeUi& ui, const std::string& scratch, unsigned skipAnswer,
                  Measure* measure)
{
    const std::string folder = scratch + "/copy";
    const std::string source = NodeDiskPath(*ui.root, 0);
    measure->seconds = 1e30;
    for (int run = 0; run < kRuns; run++) {
        if (!Run("rm -rf " + Quote(folder) + " && mkdir " + Quote(folder)))
            return false;
        ui.folder = Utf8ToWide(folder);
        ui.answers = {skipAnswer};
        Run("sync");
        Stopwatch watch;
        if (CopyNodeOperation(ui, ui.root.get(), false) != 0 || !SyncBelow(folder)) {
            std::fprintf(stderr, "copy node failed (%s)\n", ShownBoxes(ui).c_str());
            return false;
        }
        KeepBest(watch.Seconds(), &measure->seconds);
    }
    measure->allocated = AllocatedBelow(folder);
    const std::string copy = folder + "/" + kDisks[0];
    bool same = skipAnswer == MESSAGE_RESULT_YES ? SameUsedBlocks(copy, source)
                                                 : QemuSame(copy, source);
    if (!same)
        std::fprintf(stderr, "the copy (%s) differs from its source\n", measure->name);
    return same && Run("rm -rf " + Quote(folder));
}

bool TimeQemuConvert(const std::string& scratch, const std::string& source, Measure* measure)
{
    const std::string output = scratch + "/qemu.vmdk";
    measure->seconds = 1e30;
    for (int run = 0; run < kRuns; run++) {
        std::remove(output.c_str());
        Run("sync");
        Stopwatch watch;
        if (!Run("qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse " +
                 Quote(source) + " " + Quote(output)) ||
            !SyncFile(output))
            return false;
        KeepBest(watch.Seconds(), &measure->seconds);
    }
    measure->allocated = SizeOf(output).allocated;
    bool same = QemuSame(output, source);
    std::remove(output.c_str());
    return same;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    const std::string machine = scratch + "/machine";
    std::printf("building a machine with a %u MiB disk: ext3 with %u MiB of files and %u MiB "
                "deleted\n",
                kDiskMiB, kDiskMiB / 4, kDiskMiB / 2);
    if (!Run("mkdir -p " + Quote(machine)) ||
        !MakeExt3Disk(scratch, machine + "/" + kDisks[0], kDiskMiB, kDiskMiB / 4, kDiskMiB / 2) ||
        !WriteBenchVmx(machine, kDisks) || !UsedBlocks(machine + "/" + kDisks[0]))
        return 1;
    ScriptedNodeUi ui;
    MakeBenchTree(ui, machine, kDisks, scratch + "/tree.vek");
    Run("cat " + Quote(machine + "/" + kDisks[0]) + " > /dev/null");   // warm source cache

    Measure skip{"library, skipping unused", 0, 0};
    Measure whole{"library, every sector", 0, 0};
    Measure qemu{"qemu-img convert", 0, 0};
    if (!TimeNodeCopy(ui, scratch, MESSAGE_RESULT_YES, &skip) ||
        !TimeNodeCopy(ui, scratch, MESSAGE_RESULT_NO, &whole) ||
        !TimeQemuConvert(scratch, machine + "/" + kDisks[0], &qemu))
        return 1;
    for (const Measure* m : {&skip, &whole, &qemu}) {
        std::printf("%-26s %7.3f s  %8.1f MiB allocated  time %.2fx qemu\n", m->name, m->seconds,
                    m->allocated / (double)kMiB, m->seconds / qemu.seconds);
    }
    std::printf("copy node vs qemu-img convert (target <= 1.00): skipping %.2fx %s, every "
                "sector %.2fx %s\n",
                skip.seconds / qemu.seconds, Verdict(skip.seconds <= qemu.seconds),
                whole.seconds / qemu.seconds, Verdict(whole.seconds <= qemu.seconds));
    return 0;
}
