// A small ext4 file system in an image file, mounted through a loop device (needs root), on
// which a power cut can be simulated: the file system stops at once without writing what it
// has not committed, and is mounted again, replaying its journal, as after a restart.
#ifndef TESTS_SUPPORT_POWER_CUT_VOLUME_H
#define TESTS_SUPPORT_POWER_CUT_VOLUME_H

#include "tests/support/temp_dir.h"

#include <string>

class PowerCutVolume {
public:
    // Makes and mounts a file system of sizeMiB in a fresh folder; Mounted() tells whether
    // that worked, Error() why not.
    explicit PowerCutVolume(unsigned sizeMiB = 96);
    // Mounts a copy of a file system image SaveImage wrote (cheaper than making one).
    explicit PowerCutVolume(const std::string& image);
    ~PowerCutVolume();
    PowerCutVolume(const PowerCutVolume&) = delete;
    PowerCutVolume& operator=(const PowerCutVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return mountPoint_; }
    std::string File(const std::string& name) const { return mountPoint_ + "/" + name; }

    // Everything written to the volume so far made durable.
    bool Sync();
    // Writes the file system as it is now, all of it durable, to the image file image;
    // the volume stays mounted. True when it did.
    bool SaveImage(const std::string& image);
    // The power goes: the file system is shut down without flushing its journal or any
    // cached data, and what reached the disk is mounted again, replaying its journal, even
    // while something else on the machine still holds the shut-down file system. True when
    // it is mounted again.
    bool CutPower();

private:
    bool Mount();
    void Unmount();
    bool MoveToACopy();

    TempDir folder_;
    std::string image_;
    std::string mountPoint_;
    std::string error_;
    bool mounted_ = false;
    unsigned copies_ = 0;
};

#endif
