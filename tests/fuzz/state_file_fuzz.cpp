// Snapshot state files from arbitrary bytes: reading the stored configuration and the
// screenshot never crashes or reads outside the file; the screenshot, and the input itself
// taken as a PNG, decode in bounded memory into no more pixels than the bounds allow; and
// the configuration packed and written back changes the file only inside its own area.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_disk.h"
#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/vmx/screenshot_png.h"
#include "vmtree/vmx/snapshot_state.h"

using namespace FX;

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

// A new file under path (CreateFile makes only new files) holding the bytes.
bool WriteWhole(const std::wstring& path, const uint8_t* data, size_t size)
{
    CFile file;
    RemoveFile(path);
    return CreateFile(file, path) && (size == 0 || file.WriteAt(0, u32(size), data)) &&
           file.Close();
}

std::vector<u8> ReadWhole(const std::wstring& path)
{
    CFile file;
    u64 size = 0;
    Require(OpenFile(file, path, true) && file.GetSize(size));
    std::vector<u8> bytes(static_cast<size_t>(size));
    Require(size == 0 || file.ReadAt(0, u32(size), bytes.data()));
    return bytes;
}

// Decodes and reads every pixel, so that a buffer shorter than its sides shows.
void DecodeWithinBounds(const std::vector<u8>& png)
{
    FXint width = 0, height = 0;
    FXColor* pixels = DecodeScreenshotPixels(png, &width, &height);
    if (pixels == nullptr)
        return;
    Require(width >= 1 && height >= 1 && width <= SCREENSHOT_MAX_SIDE &&
            height <= SCREENSHOT_MAX_SIDE && u64(width) * height <= SCREENSHOT_MAX_PIXELS);
    FXColor mix = 0;
    for (size_t i = 0; i < size_t(width) * height; ++i)
        mix ^= pixels[i];
    FXFREE(&pixels);
    volatile FXColor sink = mix;
    (void)sink;
}

// The configuration is read from inside the file; packed again from its own lines it is its
// text followed by zeros, and written back it changes no byte outside its area.
void CheckConfigRoundTrip(const std::wstring& path, const uint8_t* data, size_t size)
{
    std::vector<u8> area;
    u64 offset = 0;
    if (!ReadSnapshotConfig(path, area, &offset))
        return;
    Require(area.size() <= VMSS_MAX_CONFIG_BYTES && offset <= size &&
            area.size() <= size - offset &&
            (area.empty() || std::memcmp(data + offset, area.data(), area.size()) == 0));
    std::vector<std::string> lines;
    if (!SplitMultiString(reinterpret_cast<const char*>(area.data()), u32(area.size()), lines))
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line;
    std::vector<u8> packed = area;
    const bool fits = text.size() < area.size();
    Require(PackSnapshotConfig(lines, packed) == fits);
    if (!fits)
        return;
    std::vector<u8> expected(area.size(), 0);
    std::memcpy(expected.data(), text.data(), text.size());
    Require(packed == expected);
    Require(!WriteSnapshotConfig(path, offset + 1, packed));
    Require(WriteSnapshotConfig(path, offset, packed));
    std::vector<u8> after(data, data + size);
    std::copy(packed.begin(), packed.end(), after.begin() + static_cast<std::ptrdiff_t>(offset));
    Require(ReadWhole(path) == after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzDisk scratch("state_file_fuzz");   // its image path holds the state file
    const std::wstring path(scratch.image.begin(), scratch.image.end());
    Require(WriteWhole(path, data, size));
    std::vector<u8> png;
    if (ReadSnapshotScreenshot(path, png)) {
        Require(png.size() + VMSS_SCREENSHOT_DATA_OFFSET <= size);
        DecodeWithinBounds(png);
    }
    DecodeWithinBounds(std::vector<u8>(data, data + size));
    CheckConfigRoundTrip(path, data, size);
    return 0;
}
