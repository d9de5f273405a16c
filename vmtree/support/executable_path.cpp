/*
 * Reads the executable's path from the /proc/self/exe link and cuts off its folder. An unreadable
 * or over-long link gives an empty path and an empty folder.
 */
#include "vmtree/support/executable_path.h"

#include <unistd.h>

#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {
const size_t kLinkBufferSize = 4096;
}

std::wstring ReadLinkPath(const char* link)
{
    char buffer[kLinkBufferSize] = {0};
    ssize_t length = readlink(link, buffer, sizeof buffer);
    // A target that fills the whole buffer may have been cut off.
    if (length < 0 || size_t(length) > kLinkBufferSize - 1)
        return std::wstring();
    // readlink writes no terminator, so the string is built from the returned length.
    return Utf8ToWide(std::string(buffer, size_t(length)));
}

std::wstring GetExecutablePath() { return ReadLinkPath("/proc/self/exe"); }

std::wstring GetExecutableDirectory()
{
    std::wstring directory;
    SplitPath(GetExecutablePath(), &directory, nullptr);
    return directory;
}
