// .vmx files from arbitrary bytes: reading the disk list, the displayName, the snapshot state
// file and the nvram never throws or crashes, and a file the reader refuses leaves the outputs
// as they were. Every match runs instrumented here, so each input is read once per reader.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_reader.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// A file in memory, rewritten for every input: no file is left behind when the run ends.
struct MEMORY_FILE {
    int fd;
    std::wstring path;
    MEMORY_FILE() : fd(memfd_create("vmx_reader_fuzz", 0))
    {
        Require(fd >= 0);
        std::string text = "/proc/self/fd/" + std::to_string(fd);
        path.assign(text.begin(), text.end());
    }
    void Write(const uint8_t* data, size_t size)
    {
        Require(ftruncate(fd, 0) == 0);
        Require(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Within the file bounds, so that the reader sees every line.
    if (size > VMX_MAX_LINE_BYTES)
        return 0;
    static MEMORY_FILE file;
    file.Write(data, size);
    // The size picks the option, so that mutations try both on every text.
    const bool includeIndependent = (size & 1) != 0;
    const std::vector<std::wstring> before = {L"before"};
    std::vector<std::wstring> disks = before;
    std::wstring displayName = L"kept";
    if (!ReadVmxDisksFromFile(file.path, disks, displayName, includeIndependent))
        Require(disks == before && displayName == L"kept");

    std::wstring state = L"s", nvram = L"n";
    if (!ReadVmxStateAndNvram(file.path, state, nvram))
        Require(state == L"s" && nvram == L"n");
    return 0;
}
