/*
 * Resolves a path by moving up one name at a time until realpath succeeds on a folder, then
 * appends the names that did not resolve. SameResolvedPath compares two paths through it.
 * AbsolutePath only prefixes the working folder.
 */
#include "vmtree/support/resolved_path.h"

#include <unistd.h>

#include <cstdlib>

std::string ResolvedPath(const std::string& path)
{
    std::string folder = path;
    std::string rest;
    // For /data/link/new/f with new missing: /data/link/new fails with rest "f", then /data/link
    // resolves to /real/x, giving /real/x/new/f.
    while (!folder.empty()) {
        const size_t slash = folder.rfind('/');
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        rest = rest.empty() ? name : name + "/" + rest;
        folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
        char* resolved = realpath(folder.c_str(), nullptr);
        if (resolved != nullptr) {
            const std::string real = resolved;
            free(resolved);
            // Root resolves to "/", which is dropped so the join does not give "//name".
            return (real == "/" ? std::string() : real) + "/" + rest;
        }
        // No folder is left above these, so the path comes back unchanged.
        if (folder == "/" || folder == ".")
            break;
    }
    return path;
}

bool SameResolvedPath(const std::string& a, const std::string& b)
{
    // Equal text matches without any lookup, and an empty path never matches a different one.
    return a == b || (!a.empty() && !b.empty() && ResolvedPath(a) == ResolvedPath(b));
}

std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char* current = getcwd(nullptr, 0);
    const std::string absolute = current != nullptr ? std::string(current) + "/" + path : path;
    free(current);
    return absolute;
}
