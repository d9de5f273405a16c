// What a disk's capacity costs when its data stays the same: machines with one 16 GiB and one
// 2047 GiB disk, each holding 256 MiB spread over the whole disk. Create child, copy node
// (every sector) and merge into parent of a child holding 64 MiB, the tree's own operations
// against qemu-img (create -b, convert, commit) run in the same go: best time of a few runs
// (files synced) and the size on disk of what each made. The results are compared with
// qemu-img compare. Targets: create child of the 1 TiB and the 2047 GiB disk within qemu-img's
// time (each grain directory written whole), within 2x its size on disk at 2047 GiB, and
// create child under 100 ms up to 1 TiB (a 1 TiB row of create child alone).
// Usage: node_capacity_bench SCRATCH_FOLDER
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_tools.h"
#include "bench/support/bench_vm.h"
#include "vmtree/nodeops/node_operations.h"

namespace {

const int kRuns = 3;
const std::vector<std::string> kDisks = {"disk.vmdk"};
const unsigned kPieces = 16;             // the parent's 256 MiB, in pieces over the disk
const unsigned kPieceMiB = 16;
const unsigned kChildMiB = 64;           // the merged child's data, one piece in the middle

struct Measure {
    double seconds = 1e30;
    unsigned long long allocated = 0;    // what the operation made, on disk

    void Keep(double runSeconds, unsigned long long runAllocated)
    {
        if (runSeconds < seconds)
            seconds = runSeconds;
        allocated = runAllocated;
    }
};

struct Row {
    const char* job;
    Measure library;
    Measure qemu;
};

std::string Mib(unsigned long long mebibytes) { return std::to_string(mebibytes) + "M"; }

bool WriteSpread(const std::string& disk, unsigned long long capacityMiB)
{
    std::string command = "qemu-io";
    for (unsigned i = 0; i < kPieces; i++) {
        unsigned long long offset = capacityMiB / kPieces * i + (i == 0 ? 0 : kPieceMiB);
        command += " -c 'write -P " + std::to_string(0x30 + i) + " " + Mib(offset) + " " +
                   Mib(kPieceMiB) + "'";
    }
    return Run(command + " " + Quote(disk) + " > /dev/null");
}

bool WriteChildData(const std::string& disk, unsigned long long capacityMiB)
{
    return Run("qemu-io -c 'write -P 0x77 " + Mib(capacityMiB / 2 - kChildMiB / 2) + " " +
               Mib(kChildMiB) + "' " + Quote(disk) + " > /dev/null");
}

bool MakePristine(const std::string& folder, unsigned long long capacityMiB)
{
    const std::string disk = folder + "/" + kDisks[0];
    return Run("mkdir -p " + Quote(folder)) &&
           Run("qemu-img create -q -f vmdk " + Quote(disk) + " " + Mib(capacityMiB)) &&
           WriteSpread(disk, capacityMiB) && WriteBenchVmx(folder, kDisks);
}

bool Fresh(const std::string& folder)
{
    return Run("rm -rf " + Quote(folder) + " && mkdir -p " + Quote(folder));
}

bool CopyOf(const std::string& pristine, const std::string& folder)
{
    return Run("rm -rf " + Quote(folder) + " && cp -r --sparse=always " + Quote(pristine) + " " +
               Quote(folder));
}

// Children of a copy of the pristine machine, made one after another in the same tree.
bool TimeCreateChild(const std::string& pristine, const std::string& scratch, Row* row)
{
    const std::string parent = scratch + "/create";
    if (!CopyOf(pristine, parent))
        return false;
    ScriptedNodeUi ui;
    MakeBenchTree(ui, parent, kDisks, scratch + "/tree.vek");
    const std::string parentDisk = parent + "/" + kDisks[0];
    for (int run = 0; run < kRuns; run++) {
        const std::string folder = scratch + "/child" + std::to_string(run);
        const std::string qemuChild = scratch + "/qemu-child.vmdk";
        if (!Fresh(folder))
            return false;
        ui.folder = Utf8ToWide(folder);
        Run("sync");
        Stopwatch watch;
        CreateChildNodeOperation(ui, ui.root.get(), false);
        if (ui.root->children.size() != (size_t)run + 1 || !SyncBelow(folder) ||
            !SyncFile(scratch + "/tree.vek")) {
            std::fprintf(stderr, "create child failed (%s)\n", ShownBoxes(ui).c_str());
            return false;
        }
        const double seconds = watch.Seconds();
        const std::string child = NodeDiskPath(*ui.root->children.back(), 0);
        row->library.Keep(seconds, SizeOf(child).allocated);

        std::remove(qemuChild.c_str());
        Run("sync");
        Stopwatch qemuWatch;
        if (!Run("qemu-img create -q -f vmdk -b " + Quote(parentDisk) + " -F vmdk " +
                 Quote(qemuChild)) ||
            !SyncFile(qemuChild))
            return false;
        row->qemu.Keep(qemuWatch.Seconds(), SizeOf(qemuChild).allocated);
        if (!QemuSame(child, parentDisk) || !QemuSame(qemuChild, parentDisk)) {
            std::fprintf(stderr, "a child does not read as its parent\n");
            return false;
        }
    }
    return Run("rm -rf " + Quote(parent) + " " + Quote(scratch + "/qemu-child.vmdk") + " " +
               Quote(scratch) + "/child*");
}

bool TimeCopyNode(const std::string& pristine, const std::string& scratch, Row* row)
{
    ScriptedNodeUi ui;
    MakeBenchTree(ui, pristine, kDisks, scratch + "/tree.vek");
    const std::string source = pristine + "/" + kDisks[0];
    const std::string folder = scratch + "/copy";
    const std::string qemuCopy = scratch + "/qemu-copy.vmdk";
    for (int run = 0; run < kRuns; run++) {
        if (!Fresh(folder))
            return false;
        ui.folder = Utf8ToWide(folder);
        ui.answers = {MESSAGE_RESULT_NO};   // every sector
        Run("sync");
        Stopwatch watch;
        if (CopyNodeOperation(ui, ui.root.get(), false) != 0 || !SyncBelow(folder)) {
            std::fprintf(stderr, "copy node failed (%s)\n", ShownBoxes(ui).c_str());
            return false;
        }
        row->library.Keep(watch.Seconds(), AllocatedBelow(folder));

        std::remove(qemuCopy.c_str());
        Run("sync");
        Stopwatch qemuWatch;
        if (!Run("qemu-img convert -f vmdk -O vmdk -o subformat=monolithicSparse " +
                 Quote(source) + " " + Quote(qemuCopy)) ||
            !SyncFile(qemuCopy))
            return false;
        row->qemu.Keep(qemuWatch.Seconds(), SizeOf(qemuCopy).allocated);
    }
    if (!QemuSame(folder + "/" + kDisks[0], source) || !QemuSame(qemuCopy, source)) {
        std::fprintf(stderr, "a copy does not read as its source\n");
        return false;
    }
    return Run("rm -rf " + Quote(folder) + " " + Quote(qemuCopy));
}

// A child made by the tree's operation and filled by qemu-io, merged by the operation; a
// child made by qemu-img create -b on a second copy of the parent, filled alike and merged by
// qemu-img commit. Sizes: the merged parent on disk.
bool TimeMerge(const std::string& pristine, const std::string& scratch,
               unsigned long long capacityMiB, Row* row)
{
    const std::string parent = scratch + "/merge";
    const std::string childFolder = scratch + "/merge-child";
    const std::string qemuParent = scratch + "/qemu-merge";
    const std::string qemuMerged = qemuParent + "/" + kDisks[0];
    const std::string qemuChild = scratch + "/qemu-merge-child.vmdk";
    for (int run = 0; run < kRuns; run++) {
        if (!CopyOf(pristine, parent) || !Fresh(childFolder))
            return false;
        ScriptedNodeUi ui;
        MakeBenchTree(ui, parent, kDisks, scratch + "/merge-tree.vek");
        ui.folder = Utf8ToWide(childFolder);
        CreateChildNodeOperation(ui, ui.root.get(), false);
        if (ui.root->children.size() != 1) {
            std::fprintf(stderr, "create child failed (%s)\n", ShownBoxes(ui).c_str());
            return false;
        }
        CVEKNode* child = ui.root->children[0].get();
        const std::string merged = NodeDiskPath(*ui.root, 0);
        if (!WriteChildData(NodeDiskPath(*child, 0), capacityMiB))
            return false;
        Run("sync");
        Stopwatch watch;
        MergeIntoParentOperation(ui, child);
        if (!ui.root->children.empty() || !SyncBelow(parent)) {
            std::fprintf(stderr, "merge into parent failed (%s)\n", ShownBoxes(ui).c_str());
            return false;
        }
        row->library.Keep(watch.Seconds(), SizeOf(merged).allocated);

        if (!CopyOf(pristine, qemuParent) ||
            !Run("rm -f " + Quote(qemuChild) + " && qemu-img create -q -f vmdk -b " +
                 Quote(qemuMerged) + " -F vmdk " + Quote(qemuChild)) ||
            !WriteChildData(qemuChild, capacityMiB))
            return false;
        Run("sync");
        Stopwatch qemuWatch;
        if (!Run("qemu-img commit -q " + Quote(qemuChild)) || !SyncFile(qemuMerged))
            return false;
        row->qemu.Keep(qemuWatch.Seconds(), SizeOf(qemuMerged).allocated);
        if (!QemuSame(merged, qemuMerged)) {
            std::fprintf(stderr, "the merged parents differ\n");
            return false;
        }
    }
    return Run("rm -rf " + Quote(parent) + " " + Quote(childFolder) + " " + Quote(qemuParent) +
               " " + Quote(qemuChild));
}

void Print(const char* label, const Row& row)
{
    std::printf("%-10s %-13s library %8.3f s %9.1f MiB   qemu-img %8.3f s %9.1f MiB   "
                "time %6.2fx  size %6.2fx\n",
                label, row.job, row.library.seconds, row.library.allocated / (double)kMiB,
                row.qemu.seconds, row.qemu.allocated / (double)kMiB,
                row.library.seconds / row.qemu.seconds,
                (double)row.library.allocated / (double)row.qemu.allocated);
}

// The rows of one capacity (only create child when createOnly); *create = its create child row.
bool Capacity(const std::string& scratch, unsigned long long capacityMiB, const char* label,
              bool createOnly, Row* create)
{
    const std::string pristine = scratch + "/pristine";
    std::printf("%s: a disk holding %u MiB in %u pieces\n", label, kPieces * kPieceMiB, kPieces);
    if (!MakePristine(pristine, capacityMiB))
        return false;
    Row copy{"copy node", {}, {}};
    Row merge{"merge", {}, {}};
    *create = Row{"create child", {}, {}};
    if (!TimeCreateChild(pristine, scratch, create) ||
        (!createOnly && (!TimeCopyNode(pristine, scratch, &copy) ||
                         !TimeMerge(pristine, scratch, capacityMiB, &merge))))
        return false;
    Print(label, *create);
    if (!createOnly) {
        Print(label, copy);
        Print(label, merge);
    }
    return Run("rm -rf " + Quote(pristine) + " " + Quote(scratch + "/tree.vek") + " " +
               Quote(scratch + "/merge-tree.vek"));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    Row small, terabyte, large;
    if (!Capacity(scratch, 16ull * 1024, "16 GiB", false, &small) ||
        !Capacity(scratch, 1024ull * 1024, "1 TiB", true, &terabyte) ||
        !Capacity(scratch, 2047ull * 1024, "2047 GiB", false, &large))
        return 1;
    const double time = large.library.seconds / large.qemu.seconds;
    const double size = (double)large.library.allocated / (double)large.qemu.allocated;
    const double terabyteTime = terabyte.library.seconds / terabyte.qemu.seconds;
    std::printf("create child at 1 TiB vs qemu-img create -b: time %.2fx (target at most 1x: %s)\n",
                terabyteTime, Verdict(terabyteTime <= 1.0));
    std::printf("create child at 2047 GiB vs qemu-img create -b: time %.2fx (target at most 1x: "
                "%s), size on disk %.2fx (target at most 2x: %s)\n",
                time, Verdict(time <= 1.0), size, Verdict(size <= 2.0));
    const double slowest = std::max(small.library.seconds, terabyte.library.seconds);
    std::printf("create child up to 1 TiB: at most %.1f ms (target under 100 ms: %s)\n",
                slowest * 1000, Verdict(slowest < 0.1));
    return 0;
}
