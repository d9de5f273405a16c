// A raw image file and its KTR descriptor in $TMPDIR (or /tmp), one pair per fuzzing
// process, rewritten for every input and removed when the process ends.
#ifndef TESTS_FUZZ_FUZZ_DISK_H
#define TESTS_FUZZ_FUZZ_DISK_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

struct FuzzDisk {
    std::string image;
    std::string descriptor;
    explicit FuzzDisk(const char* name)
    {
        const char* folder = getenv("TMPDIR");
        std::string base = std::string(folder != NULL ? folder : "/tmp") + "/" + name + "_" +
                           std::to_string(getpid());
        image = base + ".img";
        descriptor = base + ".ktr";
    }
    ~FuzzDisk()
    {
        remove(image.c_str());
        remove(descriptor.c_str());
    }
    FuzzDisk(const FuzzDisk&) = delete;
    FuzzDisk& operator=(const FuzzDisk&) = delete;
};

#endif
