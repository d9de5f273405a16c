#include "tests/support/raw_digest_cache.h"

#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string g_folder;

std::string Hex(size_t value)
{
    char text[2 * sizeof(value) + 1];
    std::snprintf(text, sizeof(text), "%0*zx", int(2 * sizeof(value)), value);
    return text;
}

// The names a descriptor's text (a file of its own, or inside a monolithic sparse disk near
// its start) gives of the disk's extents and parent.
std::vector<std::string> NamedFiles(const std::string& text)
{
    static const std::regex named(
        "(?:^|\n)(?:(?:RW|RDONLY|NOACCESS) [0-9]+ [A-Z]+ |parentFileNameHint=)\"([^\"\n]+)\"");
    std::vector<std::string> names;
    for (std::sregex_iterator at(text.begin(), text.end(), named), end; at != end; ++at)
        names.push_back((*at)[1]);
    return names;
}

}  // namespace

std::string DiskFilesKey(const std::string& disk)
{
    const size_t kDescriptorRoom = 64 * 1024;
    std::set<std::string> seen;
    std::vector<std::string> pending = {disk};
    std::string key;
    while (!pending.empty()) {
        const std::string path = pending.back();
        pending.pop_back();
        if (!seen.insert(path).second)
            continue;
        const std::vector<unsigned char> bytes = ReadFileBytes(path);
        const std::string content(bytes.begin(), bytes.end());
        key += Hex(std::hash<std::string>()(content)) + ":" + std::to_string(content.size()) + "\n";
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        for (const std::string& name : NamedFiles(content.substr(0, kDescriptorRoom)))
            pending.push_back(name[0] == '/' ? name : folder + name);
    }
    return Hex(std::hash<std::string>()(key));
}

void RememberRawDigestsIn(const std::string& folder)
{
    g_folder = folder;
}

const std::string& RawDigestFolder()
{
    return g_folder;
}
