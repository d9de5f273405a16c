#include "tests/support/raw_digest_cache.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

#include "tests/support/content_digest.h"

namespace {

std::string g_folder;

std::string Hex(size_t value)
{
    char text[2 * sizeof(value) + 1];
    std::snprintf(text, sizeof(text), "%0*zx", int(2 * sizeof(value)), value);
    return text;
}

// The first quoted text of line after its start, when the line starts with one of starts.
void AddQuoted(const std::string& line, std::initializer_list<const char*> starts,
               std::vector<std::string>& names)
{
    for (const char* start : starts) {
        if (line.compare(0, std::string(start).size(), start) != 0)
            continue;
        const size_t open = line.find('"');
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos && close > open + 1)
            names.push_back(line.substr(open + 1, close - open - 1));
        return;
    }
}

// The names a descriptor's text (a file of its own, or inside a monolithic sparse disk near
// its start) gives of the disk's extents and parent. Lines are scanned by hand: a regular
// expression over binary bytes is slow under the sanitizers.
std::vector<std::string> NamedFiles(const std::string& text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        AddQuoted(text.substr(start, end - start),
                  {"RW ", "RDONLY ", "NOACCESS ", "parentFileNameHint="}, names);
        start = end + 1;
    }
    return names;
}

// Up to length bytes from the start of the file at path.
std::string FileStart(const std::string& path, size_t length)
{
    std::string text(length, '\0');
    FILE* file = std::fopen(path.c_str(), "rb");
    const size_t got = file ? std::fread(&text[0], 1, length, file) : 0;
    if (file)
        std::fclose(file);
    text.resize(got);
    return text;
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
        key += ContentDigest(path) + "\n";
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        for (const std::string& name : NamedFiles(FileStart(path, kDescriptorRoom)))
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
