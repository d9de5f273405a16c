// Paths the file layer hands the C library inside a held-folder scope name the folder by its
// descriptor (/proc/self/fd/N/name); tests that judge calls by the path as the program knows
// it take it back to that.
#ifndef TESTS_SUPPORT_HELD_PATH_H
#define TESTS_SUPPORT_HELD_PATH_H

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

// path itself, or for /proc/self/fd/N/name the folder N has open joined with name.
inline std::string PathAsKnown(const char* path)
{
    const char prefix[] = "/proc/self/fd/";
    const size_t length = sizeof(prefix) - 1;
    if (std::strncmp(path, prefix, length) != 0)
        return path;
    const char* slash = std::strchr(path + length, '/');
    if (slash == nullptr)
        return path;
    char folder[PATH_MAX];
    const std::string link(path, slash);
    const ssize_t got = readlink(link.c_str(), folder, sizeof(folder) - 1);
    if (got <= 0)
        return path;
    return std::string(folder, size_t(got)) + slash;
}

#endif
