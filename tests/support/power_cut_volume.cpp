#include "tests/support/power_cut_volume.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The shutdown request xfs_io's "shutdown" sends (ext4 and XFS take it); NOLOGFLUSH leaves
// the journal as it is on the disk, as a power cut would.
const unsigned long kGoingDown = _IOR('X', 125, uint32_t);
const uint32_t kGoingDownNoLogFlush = 2;

// commit=3600: the journal's timer never commits within a test, so what survives a cut is
// exactly what the program synced (and what ext4 committed along with it).
// noauto_da_alloc: no flush of a file's data when a rename or truncate replaces another,
// which file systems other than ext4 do not do either.
// barrier=0: no flushes of the image file under the loop device, which cost a real disk's
// time; the image never loses what reached it, so the cut alone decides what survives.
const char kMountOptions[] = "loop,commit=3600,noauto_da_alloc,barrier=0";

std::string CopyImage(const std::string& from, const std::string& to)
{
    return "cp --reflink=auto --sparse=always " + ShellQuote(from) + " " + ShellQuote(to);
}

}  // namespace

PowerCutVolume::PowerCutVolume(unsigned sizeMiB)
    : image_(folder_.File("volume.img")), mountPoint_(folder_.File("mount"))
{
    if (geteuid() != 0) {
        error_ = "mounting needs root";
        return;
    }
    std::string output;
    if (RunCommand("truncate -s " + std::to_string(sizeMiB) + "M " + ShellQuote(image_) +
                       " && mkfs.ext4 -q -F " + ShellQuote(image_) + " 2>&1 && mkdir " +
                       ShellQuote(mountPoint_),
                   &output) != 0) {
        error_ = "mkfs.ext4 failed: " + output;
        return;
    }
    Mount();
}

PowerCutVolume::PowerCutVolume(const std::string& image)
    : image_(folder_.File("volume.img")), mountPoint_(folder_.File("mount"))
{
    if (geteuid() != 0) {
        error_ = "mounting needs root";
        return;
    }
    std::string output;
    if (RunCommand(CopyImage(image, image_) + " && mkdir " + ShellQuote(mountPoint_) + " 2>&1",
                   &output) != 0) {
        error_ = "copying the image failed: " + output;
        return;
    }
    Mount();
}

PowerCutVolume::~PowerCutVolume()
{
    Unmount();
}

bool PowerCutVolume::Mount()
{
    std::string output;
    mounted_ = RunCommand(std::string("mount -t ext4 -o ") + kMountOptions + " " +
                              ShellQuote(image_) + " " + ShellQuote(mountPoint_) + " 2>&1",
                          &output) == 0;
    if (!mounted_)
        error_ = "mount failed: " + output;
    return mounted_;
}

// The loop device mount made goes with the last unmount (it is set to clear itself). Still in
// use elsewhere (a process in it), the file system is only detached from the mount point, and
// lives on with its loop device until its last user goes.
void PowerCutVolume::Unmount()
{
    if (!mounted_)
        return;
    mounted_ = false;
    if (umount2(mountPoint_.c_str(), 0) != 0)
        umount2(mountPoint_.c_str(), MNT_DETACH);
}

// Mounting the same image again would find its loop device still attached wherever the
// shut-down file system lives on (a process in it, or a mount namespace made while it was
// mounted, which an unmount here does not reach), and hand back that file system. A copy of
// the image holds what reached the disk, no more: its own loop device and mount replay the
// journal as after a restart, whoever holds the old one.
bool PowerCutVolume::MoveToACopy()
{
    const std::string copy = folder_.File("volume-" + std::to_string(++copies_) + ".img");
    std::string output;
    if (RunCommand(CopyImage(image_, copy) + " 2>&1", &output) != 0) {
        error_ = "copying the image after the cut failed: " + output;
        return false;
    }
    unlink(image_.c_str());  // the old loop device keeps it open as long as it lives
    image_ = copy;
    return true;
}

bool PowerCutVolume::Sync()
{
    const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}

bool PowerCutVolume::SaveImage(const std::string& image)
{
    if (!mounted_ || !Sync())
        return false;
    // Held elsewhere, the file system lives on unchanged and synced: its image is whole, and
    // mounting it again joins that same file system.
    Unmount();
    std::string output;
    if (RunCommand(CopyImage(image_, image) + " 2>&1", &output) != 0)
        error_ = "copying the image failed: " + output;
    return Mount() && error_.empty();
}

bool PowerCutVolume::CutPower()
{
    if (!mounted_)
        return false;
    const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        error_ = std::string("cannot open the mount point: ") + std::strerror(errno);
        return false;
    }
    uint32_t how = kGoingDownNoLogFlush;
    const bool down = ioctl(fd, kGoingDown, &how) == 0;
    if (!down)
        error_ = std::string("shutdown refused: ") + std::strerror(errno);
    close(fd);
    Unmount();
    return down && MoveToACopy() && Mount();
}
