// A folder of the fuzz target's own in $TMPDIR (or /tmp): made once per process under a name of
// its own (so workers never share files), removed with everything in it when the process ends.
#ifndef TESTS_FUZZ_FUZZ_FOLDER_H
#define TESTS_FUZZ_FUZZ_FOLDER_H

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Creates (or truncates) path and writes the bytes; false when any step fails.
inline bool FuzzWriteFile(const std::string& path, const void* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (file == NULL)
        return false;
    bool written = fwrite(data, 1, size, file) == size;
    return fclose(file) == 0 && written;
}

inline int FuzzRemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// Removes a folder and everything below it; links are removed, never followed.
inline void FuzzRemoveTree(const std::string& path)
{
    nftw(path.c_str(), FuzzRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A new folder path + "XXXXXX" (mkdtemp); its absolute path without links, or "" on failure.
inline std::string FuzzMakeFolder(const std::string& pattern)
{
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (mkdtemp(name.data()) == NULL)
        return "";
    char* real = realpath(name.data(), NULL);
    std::string path = real != NULL ? real : "";
    free(real);
    return path;
}

struct FuzzFolder {
    std::string path;   // absolute, without links; "" when it could not be made

    explicit FuzzFolder(const char* name)
    {
        const char* tmp = getenv("TMPDIR");
        path = FuzzMakeFolder(std::string(tmp != NULL && *tmp != 0 ? tmp : "/tmp") + "/" + name +
                              "_XXXXXX");
    }
    ~FuzzFolder()
    {
        if (!path.empty())
            FuzzRemoveTree(path);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    std::string File(const std::string& name) const { return path + "/" + name; }
};

#endif
