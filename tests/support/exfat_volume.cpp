/*
 * Builds an exFAT image, attaches it to a loop device and mounts that through the FUSE driver,
 * keeping in error_ the message of the step that failed. The constructor stops at the first
 * failure with mounted_ still false; the destructor unmounts before detaching the device, and
 * Remount syncs, unmounts and mounts the same device again.
 */
#include "tests/support/exfat_volume.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/fs_fixture.h"

namespace {

// Why exFAT through FUSE cannot be mounted here, or empty when it can.
std::string MissingPrerequisite()
{
    if (geteuid() != 0)
        return "mounting needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse";
    for (const char* tool : {"mount.exfat-fuse", "mkfs.exfat", "losetup"})
        if (!HaveTool(tool))
            return std::string("no ") + tool;
    return "";
}

}  // namespace

ExfatVolume::ExfatVolume(unsigned sizeMiB)
    : image_(folder_.File("volume.img")), mountPoint_(folder_.File("mount"))
{
    error_ = MissingPrerequisite();
    if (!error_.empty())
        return;
    std::string output;
    if (!MakeExfatImage(image_, uint64_t(sizeMiB) * 1024, "") ||
        RunCommand("mkdir " + ShellQuote(mountPoint_) + " 2>&1", &output) != 0) {
        error_ = "mkfs.exfat failed " + output;
        return;
    }
    // The FUSE driver takes only a block device.
    if (RunCommand("losetup -f --show " + ShellQuote(image_) + " 2>&1", &output) != 0 ||
        output.find("/dev/") != 0) {
        error_ = "losetup failed: " + output;
        return;
    }
    // losetup prints the device it picked; only output beginning with /dev/ is accepted, and its
    // first line becomes device_, so the destructor detaches only a device that was attached.
    device_ = output.substr(0, output.find('\n'));
    Mount();
}

ExfatVolume::~ExfatVolume()
{
    Unmount();
    if (!device_.empty())
        RunCommand("losetup -d " + ShellQuote(device_) + " 2>&1");
}

bool ExfatVolume::Mount()
{
    std::string output;
    // The driver of the last mount may still hold the device for a moment after unmounting.
    for (int attempt = 0; attempt < 50 && !mounted_; ++attempt) {
        // Up to 50 tries 100 ms apart, about five seconds in all; output holds the last try's
        // message for error_.
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mounted_ = RunCommand("mount.exfat-fuse " + ShellQuote(device_) + " " +
                                  ShellQuote(mountPoint_) + " 2>&1",
                              &output) == 0;
    }
    if (!mounted_)
        error_ = "mount.exfat-fuse failed: " + output;
    return mounted_;
}

void ExfatVolume::Unmount()
{
    if (!mounted_)
        return;
    // A busy mount point is detached lazily instead; mounted_ is cleared either way.
    if (umount2(mountPoint_.c_str(), 0) != 0)
        umount2(mountPoint_.c_str(), MNT_DETACH);
    mounted_ = false;
}

bool ExfatVolume::Remount()
{
    if (!mounted_)
        return false;
    const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The image gets its data before the unmount; a failed sync is recorded but the volume is
    // still mounted again, and true comes back only when both worked.
    const bool synced = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!synced)
        error_ = "sync failed";
    Unmount();
    return Mount() && synced;
}
