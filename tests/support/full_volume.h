// A small tmpfs mounted for a test (needs root), to see how writers behave on a full volume.
#ifndef TESTS_SUPPORT_FULL_VOLUME_H
#define TESTS_SUPPORT_FULL_VOLUME_H

#include "tests/support/temp_dir.h"

#include <string>

class SmallVolume {
public:
    // Mounts a tmpfs of sizeKiB in a fresh folder; Mounted() tells whether that worked.
    explicit SmallVolume(unsigned sizeKiB = 256);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    // Fills every free byte with a file named "filler"; true when the volume is then full.
    bool Fill();

private:
    TempDir folder_;
    bool mounted_ = false;
};

#endif
