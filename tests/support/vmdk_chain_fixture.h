// Library-made VMDK disks and chains for tests: every layout the creator writes, writes through
// a disk mirrored into a raw file that holds what the disk must read, folder snapshots to prove
// that files were left alone, and qemu-img's view of an image.
// Header-only so that the library symbols it uses resolve in the test's own link line.
#ifndef TESTS_SUPPORT_VMDK_CHAIN_FIXTURE_H
#define TESTS_SUPPORT_VMDK_CHAIN_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disklib/base/memory.h"
#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_generate.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "tests/support/ktr_raw_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"

struct VmdkLayout {
    const char* name;
    uint32_t split;
    uint32_t extentKind;
    uint32_t compressed;
    uint32_t streamOptimized;
    const char* createType;   // as qemu-img reports it
};

// monolithicSparse, twoGbMaxExtentSparse, streamOptimized, monolithicFlat, twoGbMaxExtentFlat.
inline const std::vector<VmdkLayout>& AllVmdkLayouts()
{
    static const std::vector<VmdkLayout> layouts = {
        {"monolithicSparse", 0, VMDK_NEW_EXTENT_SPARSE, 0, 0, "monolithicSparse"},
        {"twoGbMaxExtentSparse", 1, VMDK_NEW_EXTENT_SPARSE, 0, 0, "twoGbMaxExtentSparse"},
        {"streamOptimized", 0, VMDK_NEW_EXTENT_SPARSE, 1, 1, "streamOptimized"},
        {"monolithicFlat", 0, VMDK_NEW_EXTENT_FLAT, 0, 0, "monolithicFlat"},
        {"twoGbMaxExtentFlat", 1, VMDK_NEW_EXTENT_FLAT, 0, 0, "twoGbMaxExtentFlat"},
    };
    return layouts;
}

inline const VmdkLayout& VmdkLayoutNamed(const std::string& name)
{
    for (const VmdkLayout& layout : AllVmdkLayouts()) {
        if (name == layout.name)
            return layout;
    }
    return AllVmdkLayouts()[0];
}

// A description for policy 0 (generated descriptor): split layouts get the sectors cut into
// three extents, the first two a whole number of grains (as VMware cuts them; qemu reads a
// partial last grain of an inner extent past the extent's end), single ones one extent.
// Free with MemFree.
inline VMDK_NEW_DISK_PARAM* NewDiskParam(const VmdkLayout& layout, uint32_t sectors)
{
    uint32_t count = layout.split ? 3 : 1;
    VMDK_NEW_DISK_PARAM* param = VmdkNewDiskParamAlloc(count);
    param->policy = VMDK_COPY_GENERATE;
    param->split = layout.split;
    param->extentKind = layout.extentKind;
    param->compressed = layout.compressed;
    param->streamOptimized = layout.streamOptimized;
    param->adapterType = VMDK_ADAPTER_LSILOGIC;
    param->hwVersionIndex = 4;
    param->descriptorEncoding = 0;
    VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(param);
    uint32_t inner = sectors / count / 128 * 128;
    for (uint32_t i = 0; i < count; i++) {
        extents[i].name[0] = 0;
        extents[i].sectors = i + 1 < count ? inner : sectors - (count - 1) * inner;
    }
    return param;
}

// Copies a raw file (through a KTR descriptor beside it) into a new VMDK with the layout;
// returns the library's result.
inline int CreateVmdkFromRaw(const std::string& raw, const std::string& vmdk,
                             const VmdkLayout& layout)
{
    DISK_HANDLE source;
    int result = KtrRawDiskOpen(raw, &source);
    if (result != DISK_OK)
        return result;
    DISK_GEOMETRY geometry;
    ImageGetGeometry(&source, &geometry);
    VMDK_NEW_DISK_PARAM* param = NewDiskParam(layout, geometry.totalSectors);
    result = VmdkCreateFromImage(vmdk.c_str(), &source, NULL, NULL, NULL, param);
    MemFree(param);
    ImageClose(&source);
    return result;
}

// Opens parent and writes a child disk of it; returns the library's result.
inline int CreateChildOf(const std::string& parent, const std::string& child,
                         bool absoluteHint = false)
{
    VMDK_DISK* disk = VmdkDiskAlloc();
    VmdkDiskInit(disk);
    int result = VmdkOpenFile(disk, parent.c_str(), true, VMDK_PARENT_REQUIRED);
    if (result == DISK_OK)
        result = VmdkCreateChild(disk, parent.c_str(), child.c_str(), absoluteHint);
    VmdkClose(disk);
    MemFree(disk);
    return result;
}

// Writes bytes at offset into a plain file (the raw mirror), extending it when needed.
inline void WriteFileAt(const std::string& path, uint64_t offset,
                        const std::vector<unsigned char>& data)
{
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(fseeko(file, (off_t)offset, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), file), data.size());
    ASSERT_EQ(std::fclose(file), 0);
}

// Writes bytes at offset through the disk at path (opened writable with its parents) and the
// same bytes into the raw mirror.
inline void WriteThrough(const std::string& vmdk, uint64_t offset,
                         const std::vector<unsigned char>& data, const std::string& mirror)
{
    DISK_HANDLE handle;
    ImageHandleInit(&handle);
    ASSERT_EQ(ImageOpenByPath(&handle, vmdk.c_str(), false), DISK_OK) << vmdk;
    EXPECT_EQ(ImageWrite(&handle, offset, (u32)data.size(), data.data()), DISK_OK);
    ImageClose(&handle);
    WriteFileAt(mirror, offset, data);
}

// Deterministic non-zero bytes.
inline std::vector<unsigned char> TestBytes(uint32_t length, uint32_t seed)
{
    std::vector<unsigned char> bytes(length);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < length; i++) {
        state = state * 1103515245u + 12345u;
        bytes[i] = (unsigned char)((state >> 16) | 1);
    }
    return bytes;
}

inline void CopyFileForTest(const std::string& from, const std::string& to)
{
    ASSERT_EQ(RunCommand("cp --sparse=always " + ShellQuote(from) + " " + ShellQuote(to)), 0);
}

// The digest of a file's contents ("" when it cannot be read), as FolderDigests gives it.
inline std::string FileDigest(const std::string& path)
{
    return ContentDigest(path);
}

// Names of files below folder that contain part.
inline std::vector<std::string> FilesContaining(const std::string& folder, const std::string& part)
{
    std::vector<std::string> found;
    for (const auto& entry : FolderDigests(folder)) {
        if (entry.first.find(part) != std::string::npos)
            found.push_back(entry.first);
    }
    return found;
}

// qemu-img info --backing-chain --output=json; the value of "key" (a number or a string,
// without quotes) in the index-th image of the chain; "" when absent.
inline std::string QemuInfoValue(const std::string& vmdk, const std::string& key, int index = 0)
{
    std::string output;
    RunCommand("qemu-img info --backing-chain --output=json " + ShellQuote(vmdk) + " 2>&1",
               &output);
    // Each image of the chain ends with its "dirty-flag".
    size_t at = 0;
    for (int image = 0; image < index; image++) {
        at = output.find("\"dirty-flag\"", at);
        if (at == std::string::npos)
            return "";
        at++;
    }
    size_t limit = output.find("\"dirty-flag\"", at);
    size_t found = output.find("\"" + key + "\": ", at);
    if (found == std::string::npos || (limit != std::string::npos && found > limit))
        return "";
    size_t value = found + key.size() + 4;
    size_t end = output.find_first_of(",\n", value);
    std::string text = output.substr(value, end - value);
    if (!text.empty() && text.front() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

#endif
