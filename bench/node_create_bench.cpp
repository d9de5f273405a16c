// Create child of a machine with two 4 GiB disks: the tree's own operation (a new folder
// with a .vmx and a child disk of each disk, the tree data file saved) against two
// `qemu-img create -f vmdk -b PARENT -F vmdk` of the same disks. Prints the best times of a
// few runs (files synced), their ratio, and checks every child with qemu-img compare. Both
// take milliseconds; the target is create child under 100 ms (qemu-img's own time is
// mostly the start of two processes).
// Usage: node_create_bench SCRATCH_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_tools.h"
#include "bench/support/bench_vm.h"
#include "vmtree/nodeops/node_operations.h"

namespace {

const int kRuns = 5;
const std::vector<std::string> kDisks = {"disk1.vmdk", "disk2.vmdk"};
const double kMillisecondsTarget = 100;

// Two 4 GiB monolithicSparse disks, each with a little data at both ends.
bool MakeParent(const std::string& folder)
{
    if (!Run("mkdir -p " + Quote(folder)))
        return false;
    for (size_t i = 0; i < kDisks.size(); ++i) {
        std::string disk = Quote(folder + "/" + kDisks[i]);
        std::string pattern = std::to_string(0x40 + i);
        if (!Run("qemu-img create -q -f vmdk " + disk + " 4G") ||
            !Run("qemu-io -c 'write -P " + pattern + " 0 16M' -c 'write -P " + pattern +
                 " 4080M 16M' " + disk + " > /dev/null"))
            return false;
    }
    return WriteBenchVmx(folder, kDisks);
}

std::string QemuChildren(const std::string& parent, const std::string& folder)
{
    std::string command = "mkdir -p " + Quote(folder);
    for (const std::string& disk : kDisks)
        command += " && qemu-img create -q -f vmdk -b " + Quote(parent + "/" + disk) +
                   " -F vmdk " + Quote(folder + "/" + disk);
    return command;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    const std::string parent = scratch + "/parent";
    std::printf("building a machine with two 4 GiB disks\n");
    if (!MakeParent(parent))
        return 1;
    ScriptedNodeUi ui;
    MakeBenchTree(ui, parent, kDisks, scratch + "/tree.vek");

    double library = 1e30, qemu = 1e30;
    for (int run = 0; run < kRuns; run++) {
        const std::string libraryFolder = scratch + "/library" + std::to_string(run);
        const std::string qemuFolder = scratch + "/qemu" + std::to_string(run);
        if (!Run("mkdir -p " + Quote(libraryFolder)))
            return 1;
        ui.folder = Utf8ToWide(libraryFolder);
        const size_t children = ui.root->children.size();
        Run("sync");
        Stopwatch libraryWatch;
        CreateChildNodeOperation(ui, ui.root.get(), false);
        if (ui.root->children.size() != children + 1 || !SyncBelow(libraryFolder) ||
            !SyncFile(scratch + "/tree.vek")) {
            std::fprintf(stderr, "create child failed (%s)\n", ShownBoxes(ui).c_str());
            return 1;
        }
        KeepBest(libraryWatch.Seconds(), &library);

        Run("sync");
        Stopwatch qemuWatch;
        if (!Run(QemuChildren(parent, qemuFolder)) || !SyncBelow(qemuFolder))
            return 1;
        KeepBest(qemuWatch.Seconds(), &qemu);

        const CVEKNode& child = *ui.root->children.back();
        for (size_t i = 0; i < kDisks.size(); ++i) {
            if (!QemuSame(NodeDiskPath(child, i), NodeDiskPath(*ui.root, i)) ||
                !QemuSame(NodeDiskPath(child, i), qemuFolder + "/" + kDisks[i])) {
                std::fprintf(stderr, "the child disk %s differs\n", NodeDiskPath(child, i).c_str());
                return 1;
            }
        }
    }
    std::printf("library create child  %8.1f ms\n", library * 1000);
    std::printf("qemu-img create -b x2 %8.1f ms\n", qemu * 1000);
    std::printf("create child vs qemu-img: time %.2fx; create child under %.0f ms: %s\n",
                library / qemu, kMillisecondsTarget,
                Verdict(library * 1000 < kMillisecondsTarget));
    return 0;
}
