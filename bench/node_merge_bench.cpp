// Merge into parent of a child holding 512 MiB into a parent holding 2 GiB (a 4 GiB disk):
// the tree's own operation (through temporary files, so that a failure loses nothing)
// against `qemu-img commit` of the same chain (in place). Prints the best times of a few
// runs (files synced), their ratio, the bytes each wrote (write_bytes of this process for
// the operation, the output blocks of qemu-img), and checks that the operation writes each
// of the parent's allocated data and the child's at most once. Both merged parents are
// compared with qemu-img compare. Run on the scratch folder's file system, and again on an
// XFS with reflink made on a loop device when the benchmark runs as root.
// Usage: node_merge_bench SCRATCH_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_tools.h"
#include "bench/support/bench_vm.h"
#include "vmtree/nodeops/node_operations.h"

namespace {

const int kRuns = 3;
const std::vector<std::string> kDisks = {"disk.vmdk"};
const unsigned kParentMiB = 2048;
const unsigned kChildMiB = 512;
const unsigned kChildOffsetMiB = 1792;   // half over the parent's data, half past it
const unsigned kWriteMiB = 256;

// qemu-io writes of `mebibytes` at `offsetMiB` in pieces, a pattern byte per piece.
bool WriteData(const std::string& disk, unsigned offsetMiB, unsigned mebibytes, int pattern)
{
    std::string command = "qemu-io";
    for (unsigned done = 0; done < mebibytes; done += kWriteMiB, pattern++)
        command += " -c 'write -P " + std::to_string(pattern & 0xFF) + " " +
                   std::to_string(offsetMiB + done) + "M " + std::to_string(kWriteMiB) + "M'";
    return Run(command + " " + Quote(disk) + " > /dev/null");
}

bool MakePristine(const std::string& folder)
{
    const std::string disk = folder + "/" + kDisks[0];
    return Run("mkdir -p " + Quote(folder)) &&
           Run("qemu-img create -q -f vmdk " + Quote(disk) + " 4G") &&
           WriteData(disk, 0, kParentMiB, 0x21) && WriteBenchVmx(folder, kDisks);
}

bool CopyPristine(const std::string& pristine, const std::string& folder)
{
    return Run("rm -rf " + Quote(folder) + " && cp -r --sparse=always " + Quote(pristine) + " " +
               Quote(folder));
}

struct Measure {
    double seconds = 1e30;
    unsigned long long written = 0;      // of the best run
    unsigned long long allocated = 0;    // parent and child data before the merge

    void KeepIfBest(double runSeconds, unsigned long long runWritten,
                    unsigned long long runAllocated)
    {
        if (runSeconds < seconds) {
            seconds = runSeconds;
            written = runWritten;
            allocated = runAllocated;
        }
    }
};

// One merge by the tree's operation: the parent copied from pristine, a child created by the
// operation and filled by qemu-io. *merged = the merged parent disk.
bool RunLibraryMerge(const std::string& pristine, const std::string& scratch, Measure* measure,
                     std::string* merged)
{
    const std::string parent = scratch + "/library";
    const std::string childFolder = scratch + "/library-child";
    if (!CopyPristine(pristine, parent) ||
        !Run("rm -rf " + Quote(childFolder) + " && mkdir " + Quote(childFolder)))
        return false;
    ScriptedNodeUi ui;
    MakeBenchTree(ui, parent, kDisks, scratch + "/tree.vek");
    ui.folder = Utf8ToWide(childFolder);
    CreateChildNodeOperation(ui, ui.root.get(), false);
    if (ui.root->children.size() != 1) {
        std::fprintf(stderr, "create child failed (%s)\n", ShownBoxes(ui).c_str());
        return false;
    }
    CVEKNode* child = ui.root->children[0].get();
    const std::string childDisk = NodeDiskPath(*child, 0);
    *merged = NodeDiskPath(*ui.root, 0);
    if (!WriteData(childDisk, kChildOffsetMiB, kChildMiB, 0x61))
        return false;
    const unsigned long long allocated = SizeOf(*merged).allocated + SizeOf(childDisk).allocated;
    Run("sync");
    const unsigned long long before = SelfWrittenBytes();
    Stopwatch watch;
    MergeIntoParentOperation(ui, child);
    if (!ui.root->children.empty() || !SyncBelow(parent)) {
        std::fprintf(stderr, "merge into parent failed (%s)\n", ShownBoxes(ui).c_str());
        return false;
    }
    measure->KeepIfBest(watch.Seconds(), SelfWrittenBytes() - before, allocated);
    return true;
}

bool RunQemuCommit(const std::string& pristine, const std::string& scratch, Measure* measure,
                   std::string* merged)
{
    const std::string parent = scratch + "/qemu";
    const std::string childDisk = scratch + "/qemu-child.vmdk";
    *merged = parent + "/" + kDisks[0];
    if (!CopyPristine(pristine, parent) ||
        !Run("rm -f " + Quote(childDisk) + " && qemu-img create -q -f vmdk -b " + Quote(*merged) +
             " -F vmdk " + Quote(childDisk)) ||
        !WriteData(childDisk, kChildOffsetMiB, kChildMiB, 0x61))
        return false;
    const unsigned long long allocated = SizeOf(*merged).allocated + SizeOf(childDisk).allocated;
    Run("sync");
    const unsigned long long before = ChildrenWrittenBytes();
    Stopwatch watch;
    if (!Run("qemu-img commit -q " + Quote(childDisk)) || !SyncFile(*merged))
        return false;
    measure->KeepIfBest(watch.Seconds(), ChildrenWrittenBytes() - before, allocated);
    return true;
}

double Mebibytes(unsigned long long bytes) { return bytes / (double)kMiB; }

// The whole comparison with every disk in folder; its lines start with label. The time ratio
// must stay at or below targetRatio.
bool Compare(const std::string& folder, const char* label, double targetRatio)
{
    const std::string pristine = folder + "/pristine";
    std::printf("%s: building a 4 GiB parent disk holding %u MiB; children get %u MiB\n", label,
                kParentMiB, kChildMiB);
    if (!MakePristine(pristine))
        return false;
    Measure library, qemu;
    for (int run = 0; run < kRuns; run++) {
        std::string libraryMerged, qemuMerged;
        if (!RunLibraryMerge(pristine, folder, &library, &libraryMerged) ||
            !RunQemuCommit(pristine, folder, &qemu, &qemuMerged))
            return false;
        if (!QemuSame(libraryMerged, qemuMerged)) {
            std::fprintf(stderr, "the merged parents differ\n");
            return false;
        }
    }
    const double ratio = library.seconds / qemu.seconds;
    std::printf("%s: library merge into parent %7.3f s  %8.1f MiB written\n", label,
                library.seconds, Mebibytes(library.written));
    std::printf("%s: qemu-img commit           %7.3f s  %8.1f MiB written\n", label,
                qemu.seconds, Mebibytes(qemu.written));
    std::printf("%s: parent and child data allocated before the merge: %.1f MiB\n", label,
                Mebibytes(library.allocated));
    std::printf("%s: merge vs qemu-img commit: time %.2fx (target at most %.2fx: %s), bytes "
                "written %.2fx; each allocated byte written at most once (%.1f <= %.1f MiB): "
                "%s\n",
                label, ratio, targetRatio, Verdict(ratio <= targetRatio),
                (double)library.written / (double)qemu.written, Mebibytes(library.written),
                Mebibytes(library.allocated), Verdict(library.written <= library.allocated));
    return Run("rm -rf " + Quote(pristine) + " " + Quote(folder + "/library") + " " +
               Quote(folder + "/library-child") + " " + Quote(folder + "/qemu") + " " +
               Quote(folder + "/qemu-child.vmdk"));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    // On the scratch folder's own file system the parent is copied by the kernel.
    if (!Compare(scratch, "scratch folder", 1.2))
        return 1;
    // Where blocks can be shared the parent's copy costs nothing, and the merge writes little
    // more than the child's grains: it must beat qemu-img commit.
    const std::string xfs = scratch + "/xfs";
    if (!MountReflinkXfs(scratch + "/xfs.img", xfs, 24)) {
        std::printf("XFS with reflink: skipped (needs root and a loop device)\n");
        return 0;
    }
    bool compared = Compare(xfs, "XFS with reflink", 1.0);
    Unmount(xfs);
    return compared ? 0 : 1;
}
