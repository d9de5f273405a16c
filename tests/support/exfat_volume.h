// A small exFAT file system in an image file, mounted through a loop device and the FUSE
// driver (needs root, mount.exfat-fuse and /dev/fuse), as a USB drive is: no hard links,
// modification times kept to the second, and inode numbers that change at each mount.
#ifndef TESTS_SUPPORT_EXFAT_VOLUME_H
#define TESTS_SUPPORT_EXFAT_VOLUME_H

#include "tests/support/temp_dir.h"

#include <string>

class ExfatVolume {
public:
    // Makes and mounts a file system of sizeMiB in a fresh folder; Mounted() tells whether
    // that worked, Error() why not.
    explicit ExfatVolume(unsigned sizeMiB = 64);
    ~ExfatVolume();
    ExfatVolume(const ExfatVolume&) = delete;
    ExfatVolume& operator=(const ExfatVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return mountPoint_; }
    std::string File(const std::string& name) const { return mountPoint_ + "/" + name; }

    // The drive unplugged and plugged in again: everything synced, unmounted and mounted
    // again; inode numbers are handed out anew. True when it is mounted again.
    bool Remount();

private:
    bool Mount();
    void Unmount();

    TempDir folder_;
    std::string image_;
    std::string mountPoint_;
    std::string device_;   // the loop device, while attached
    std::string error_;
    bool mounted_ = false;
};

#endif
