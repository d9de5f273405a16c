#include "vmtree/vmx/snapshot_state.h"

#include <cstring>

#include "disklib/base/byte_order.h"
#include "vmtree/support/wide_file.h"

namespace {

// An open state file with its checked header and its group table.
struct STATE_FILE {
    CFile file;
    std::vector<VMSS_ENTRY> groups;
};

bool OpenStateFile(const std::wstring& path, bool readOnly, STATE_FILE* state)
{
    if (!OpenFile(state->file, path, readOnly))
        return false;
    u8 header[VMSS_HEADER_BYTES];
    if (!state->file.ReadAt(0, VMSS_HEADER_BYTES, header) || LoadLe32(header) != VMSS_MAGIC ||
        LoadLe32(header + 4) != VMSS_VERSION)
        return false;
    const u32 count = LoadLe32(header + 8);
    if (count > VMSS_MAX_GROUPS)
        return false;
    std::vector<u8> table(count * VMSS_ENTRY_BYTES);
    if (count > 0 && !state->file.ReadAt(VMSS_HEADER_BYTES, static_cast<u32>(table.size()),
                                         table.data()))
        return false;
    state->groups.resize(count);
    for (u32 i = 0; i < count; ++i) {
        const u8* raw = &table[i * VMSS_ENTRY_BYTES];
        std::memcpy(state->groups[i].name, raw, VMSS_NAME_BYTES);
        state->groups[i].offset = LoadLe64(raw + VMSS_NAME_BYTES);
        state->groups[i].size = LoadLe64(raw + VMSS_NAME_BYTES + 8);
    }
    return true;
}

// The first group entry whose name field holds exactly name (with its terminating zero).
const VMSS_ENTRY* FindGroup(const STATE_FILE& state, const char* name)
{
    const size_t length = std::strlen(name);
    for (const VMSS_ENTRY& entry : state.groups) {
        if (std::memcmp(entry.name, name, length) == 0 && entry.name[length] == 0)
            return &entry;
    }
    return nullptr;
}

// Where the configuration area of the "Snapshot" group lies. The area must end inside the
// group's data, so that writing it back never reaches the next group.
bool FindConfigArea(STATE_FILE* state, u64* areaOffset, u32* areaLength)
{
    const VMSS_ENTRY* group = FindGroup(*state, "Snapshot");
    if (group == nullptr || group->size < VMSS_CONFIG_TAG_BYTES)
        return false;
    u8 tag[VMSS_CONFIG_TAG_BYTES];
    if (!state->file.ReadAt(group->offset, VMSS_CONFIG_TAG_BYTES, tag))
        return false;
    const u64 length = LoadLe64(tag + 17);
    if (tag[0] != 0x3F || tag[1] != 7 || std::memcmp(tag + 2, "cfgFile", 7) != 0 ||
        LoadLe16(tag + 25) != 0 || length > VMSS_MAX_CONFIG_BYTES ||
        length > group->size - VMSS_CONFIG_TAG_BYTES ||
        group->offset > UINT64_MAX - VMSS_CONFIG_TAG_BYTES - length)
        return false;
    *areaOffset = group->offset + VMSS_CONFIG_TAG_BYTES;
    *areaLength = static_cast<u32>(length);
    return true;
}

// Whether a group's data lies inside the file: memory for it is then sized by bytes that
// exist, not by what the group table claims.
bool GroupInsideFile(STATE_FILE* state, const VMSS_ENTRY& group)
{
    u64 fileSize;
    return state->file.GetSize(fileSize) && group.offset <= fileSize &&
           group.size <= fileSize - group.offset;
}

// The two tags before the screenshot (layout in the header); true with the image length when
// the group data follows them and holds that many image bytes.
bool CheckScreenshotTags(const std::vector<u8>& data, u64* imageLength)
{
    if (data.size() < VMSS_SCREENSHOT_DATA_OFFSET)
        return false;
    const u8* d = data.data();
    if (d[0] != 4 || d[1] != 29 || std::memcmp(d + 2, "checkpoint.mks.numScreenshots", 29) != 0 ||
        LoadLe32(d + 31) == 0)
        return false;
    if (d[35] != 0x3F || d[36] != 9 || std::memcmp(d + 37, "imageData", 9) != 0)
        return false;
    *imageLength = LoadLe64(d + 54);
    return *imageLength <= data.size() - VMSS_SCREENSHOT_DATA_OFFSET;
}

}  // namespace

bool ReadSnapshotConfig(const std::wstring& statePath, std::vector<u8>& area, u64* areaOffset)
{
    STATE_FILE state;
    u64 offset;
    u32 length;
    if (!OpenStateFile(statePath, true, &state) || !FindConfigArea(&state, &offset, &length))
        return false;
    std::vector<u8> bytes(length, 0);
    if (length > 0 && !state.file.ReadAt(offset, length, bytes.data()))
        return false;
    area.swap(bytes);
    *areaOffset = offset;
    return true;
}

bool PackSnapshotConfig(const std::vector<std::string>& lines, std::vector<u8>& area)
{
    std::vector<u8> packed(area.size(), 0);
    size_t used = 0;
    for (const std::string& line : lines) {
        if (used + line.size() >= packed.size())
            return false;   // one zero byte must stay after the text
        std::memcpy(packed.data() + used, line.data(), line.size());
        used += line.size();
    }
    area.swap(packed);
    return true;
}

bool WriteSnapshotConfig(const std::wstring& statePath, u64 areaOffset, const std::vector<u8>& area,
                         const std::function<bool(FILE*)>& mayWrite)
{
    STATE_FILE state;
    u64 offset;
    u32 length;
    if (!OpenStateFile(statePath, false, &state) ||
        (mayWrite && !mayWrite(state.file.Handle())) || !FindConfigArea(&state, &offset, &length) ||
        offset != areaOffset || length != area.size())
        return false;
    if (length > 0 && !state.file.WriteAt(offset, length, area.data()))
        return false;
    return state.file.Close();   // a full disk may show only when the write is flushed
}

bool ReadSnapshotScreenshot(const std::wstring& statePath, std::vector<u8>& png)
{
    STATE_FILE state;
    if (!OpenStateFile(statePath, true, &state))
        return false;
    const VMSS_ENTRY* group = FindGroup(state, "MKSVMX");
    if (group == nullptr || group->size < 1 || group->size > VMSS_MAX_SCREENSHOT_GROUP_BYTES ||
        !GroupInsideFile(&state, *group))
        return false;
    std::vector<u8> data(static_cast<size_t>(group->size));
    u64 imageLength;
    if (!state.file.ReadAt(group->offset, static_cast<u32>(data.size()), data.data()) ||
        !CheckScreenshotTags(data, &imageLength))
        return false;
    // The image moved to the front of the group's own buffer: one copy of it in memory.
    data.erase(data.begin(), data.begin() + VMSS_SCREENSHOT_DATA_OFFSET);
    data.resize(static_cast<size_t>(imageLength));
    png.swap(data);
    return true;
}
