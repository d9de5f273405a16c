// Copy node of a machine with one fully written 4 GiB disk, copying every sector, two ways:
// the tree's own operation run headless, and the built program driven through its window
// (popup menu, skip question, folder dialog, progress dialog) by bench/support/
// window_copy.sh under openbox, on Xvfb when there is no display. The window run is timed
// from the folder dialog's OK until the progress dialog is gone and the copy's .vmx is in
// place; both runs include syncing the copy's files. Prints the best of a few runs of each,
// their ratio and whether the window stays within 1.3x of the headless run; every copy is
// checked against its source with qemu-img compare.
// Usage: node_copy_window_bench SCRATCH_FOLDER
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_tools.h"
#include "bench/support/bench_vm.h"
#include "vmtree/nodeops/node_operations.h"
#include "vmtree/ui/output_message.h"

namespace {

const int kRuns = 3;
const unsigned kDiskGiB = 4;
const std::vector<std::string> kDisks = {"disk.vmdk"};
const double kTarget = 1.3;
// The whole window run (Xvfb, program start, the copy) may take this long before the
// watchdog ends it; the script's own waits are shorter.
const char kWindowLimit[] = "1200";

#if defined(VEK_PROGRAM) && defined(VEK_MESSAGES) && defined(VEK_WINDOW_SCRIPT)
const char* const kProgram = VEK_PROGRAM;
const char* const kMessages = VEK_MESSAGES;
const char* const kWindowScript = VEK_WINDOW_SCRIPT;
#else
const char* const kProgram = nullptr;
const char* const kMessages = nullptr;
const char* const kWindowScript = nullptr;
#endif

// A monolithicSparse disk with every grain written (a pattern, a gibibyte per request so
// that qemu-io's buffer stays small): the copy reads and writes all of it.
bool MakeFullDisk(const std::string& disk)
{
    std::string writes;
    for (unsigned gib = 0; gib < kDiskGiB; ++gib)
        writes += " -c 'write -q -P 0x5a " + std::to_string(gib) + "G 1G'";
    return Run("qemu-img create -q -f vmdk " + Quote(disk) + " " + std::to_string(kDiskGiB) +
               "G") &&
           Run("qemu-io -f vmdk" + writes + " " + Quote(disk) + " >/dev/null");
}

// The scripted UI, timing the disk copy behind the progress dialog (the window run's
// counterpart is the time the dialog is seen).
class TimedNodeUi : public ScriptedNodeUi {
public:
    double start = -1;   // seconds from the operation's start to the disk copy's start ...
    double end = -1;     // ... and to its end
    Stopwatch operation;

    int RunWithProgress(PROGRESS_WORKER worker, void* parameter, const char* line1,
                        const char* line2) override
    {
        start = operation.Seconds();
        int result = ScriptedNodeUi::RunWithProgress(worker, parameter, line1, line2);
        end = operation.Seconds();
        return result;
    }
};

// The copy in folder is the source's disk, then removed.
bool CheckAndRemove(const std::string& folder, const std::string& source, const char* what,
                    int run)
{
    if (!QemuSame(folder + "/" + kDisks[0], source)) {
        std::fprintf(stderr, "the %s copy of run %d differs from its source\n", what, run + 1);
        return false;
    }
    return Run("rm -rf " + Quote(folder));
}

// One headless copy into a fresh folder: *seconds, the copy checked and removed.
bool HeadlessRun(TimedNodeUi& ui, const std::string& scratch, int run, double* seconds)
{
    const std::string folder = scratch + "/copy";
    if (!Run("rm -rf " + Quote(folder) + " && mkdir " + Quote(folder)))
        return false;
    ui.folder = Utf8ToWide(folder);
    ui.answers = {MESSAGE_RESULT_NO};   // every sector
    ui.reports = 0;
    Run("sync");
    Stopwatch watch;
    ui.operation = watch;
    if (CopyNodeOperation(ui, ui.root.get(), false) != 0 || !SyncBelow(folder)) {
        std::fprintf(stderr, "copy node failed (%s)\n", ShownBoxes(ui).c_str());
        return false;
    }
    *seconds = watch.Seconds();
    std::printf("  headless run %d: %.3f s (disk copy from %.2f s to %.2f s, %d progress "
                "reports)\n",
                run + 1, *seconds, ui.start, ui.end, ui.reports);
    return CheckAndRemove(folder, NodeDiskPath(*ui.root, 0), "headless", run);
}

struct WindowTimes {
    double seconds;   // OK to the progress dialog gone, the copy in place and synced
    double shown;     // OK to the progress dialog first seen; negative when never seen
    double gone;      // OK to the progress dialog first seen gone (to 0.1 s)
};

// Runs window_copy.sh once: its "seconds S" and "phases A B" lines.
bool RunWindowCopy(const std::string& scratch, const std::string& tree,
                   const std::string& folder, const std::string& shot, WindowTimes* times)
{
    const char* display = std::getenv("DISPLAY");
    const std::string server =
        display != nullptr && *display != '\0'
            ? ""
            : "xvfb-run -a -s '-screen 0 1280x1024x24 -noreset' ";
    const std::string command = server + "timeout " + kWindowLimit + " bash " +
                                Quote(kWindowScript) + " " + Quote(kProgram) + " " +
                                Quote(kMessages) + " " + Quote(scratch + "/window") + " " +
                                Quote(tree) + " " + Quote(folder) + " vm.vmx " + Quote(shot);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char line[256];
    bool found = false;
    times->shown = times->gone = -1;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::sscanf(line, "seconds %lf", &times->seconds) == 1)
            found = true;
        std::sscanf(line, "phases %lf %lf", &times->shown, &times->gone);
    }
    const int status = pclose(pipe);
    if (status != 0 || !found) {
        std::fprintf(stderr, "the window run failed (status %d)%s\n", status,
                     WEXITSTATUS(status) == 124 ? ": the watchdog ended it" : "");
        return false;
    }
    return true;
}

// One copy through the window into a fresh folder: *seconds, the copy checked and removed.
bool WindowRun(const std::string& scratch, const std::string& tree, const std::string& source,
               int run, double* seconds)
{
    const std::string folder = scratch + "/window-copy";
    if (!Run("rm -rf " + Quote(folder) + " && mkdir -p " + Quote(folder) + " " +
             Quote(scratch + "/window")))
        return false;
    Run("sync");
    // The progress dialog is photographed once, in the first run.
    const std::string shot = run == 0 ? scratch + "/progress-dialog.png" : "";
    WindowTimes times;
    if (!RunWindowCopy(scratch, tree, folder, shot, &times))
        return false;
    *seconds = times.seconds;
    std::printf("  window run %d: %.3f s (progress dialog seen from %.2f s to ~%.1f s)\n",
                run + 1, times.seconds, times.shown, times.gone);
    return CheckAndRemove(folder, source, "window", run);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string scratch;
    if (!ScratchArgument(argc, argv, &scratch))
        return 2;
    if (kProgram == nullptr) {
        std::fprintf(stderr, "built without the program's path: this build has no vek\n");
        return 2;
    }
    const std::string machine = scratch + "/machine";
    const std::string source = machine + "/" + kDisks[0];
    const std::string tree = scratch + "/tree.vek";
    std::printf("building a machine with a fully written %u GiB disk\n", kDiskGiB);
    if (!Run("mkdir -p " + Quote(machine)) || !MakeFullDisk(source) ||
        !WriteBenchVmx(machine, kDisks))
        return 1;
    TimedNodeUi ui;
    MakeBenchTree(ui, machine, kDisks, tree);
    if (!ui.SaveData()) {
        std::fprintf(stderr, "the tree data file %s could not be written\n", tree.c_str());
        return 1;
    }
    Run("cat " + Quote(source) + " > /dev/null");   // warm source cache

    // The two kinds take turns, so that a disk busy with something else for a while slows
    // both alike.
    double headless = 1e30;
    double window = 1e30;
    for (int run = 0; run < kRuns; run++) {
        double seconds = 0;
        if (!HeadlessRun(ui, scratch, run, &seconds))
            return 1;
        KeepBest(seconds, &headless);
        if (!WindowRun(scratch, tree, source, run, &seconds))
            return 1;
        KeepBest(seconds, &window);
    }
    std::printf("copy node, every sector of %u GiB (best of %d, synced):\n", kDiskGiB, kRuns);
    std::printf("  headless (CopyNodeOperation)    %7.3f s\n", headless);
    std::printf("  window (OK to progress closed)  %7.3f s\n", window);
    std::printf("  window / headless               %7.2fx\n", window / headless);
    std::printf("window within %.1fx of headless: %s\n", kTarget,
                Verdict(window <= kTarget * headless));
    return 0;
}
