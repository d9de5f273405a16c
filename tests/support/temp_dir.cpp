/*
 * TempDir makes a unique folder with mkdtemp and removes it in its destructor through
 * RemoveFolderTree. The file helpers read or write whole files. RunCommand runs a shell command
 * through popen with stderr merged into the captured text, and HaveTool and ShellQuote build on
 * it.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir()
{
    const char* base = getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp fills in the X's in place, so it needs a writable
    // NUL-terminated buffer.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vek_test_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        ADD_FAILURE() << "mkdtemp failed";
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        RemoveFolderTree(path_);
}

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    std::remove(path);
    return 0;  // on with the rest, as rm -rf goes on
}

}  // namespace

void RemoveFolderTree(const std::string& path)
{
    // In this process: a shell and rm for each of thousands of kill points cost more than
    // the removal. Links are removed, never followed.
    nftw(path.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::File(const std::string& name) const
{
    return path_ + "/" + name;
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    // ASSERT returns only from this function, so the calling test keeps running after a failed
    // write.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void WriteFileText(const std::string& path, const std::string& text)
{
    WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    // In blocks into room made once: a byte at a time, or growing as it goes, is slow in the
    // unoptimised sanitizer build.
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    struct stat info;
    // Space is reserved only for regular files, since a FIFO or device reports no useful size.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        bytes.reserve((size_t)info.st_size);
    unsigned char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), file)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    return bytes;
}

std::string ReadFileText(const std::string& path)
{
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool PathExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

int RunCommand(const std::string& command, std::string* output)
{
    // The 2>&1 is appended after the whole command, so stderr lands in the captured text.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    // A command ended by a signal also gives -1.
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool HaveTool(const std::string& name)
{
    // command -v also succeeds for shell builtins and functions.
    return RunCommand("command -v " + ShellQuote(name) + " >/dev/null") == 0;
}

std::string ShellQuote(const std::string& text)
{
    // Each single quote becomes '\'', so it's comes out as 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
