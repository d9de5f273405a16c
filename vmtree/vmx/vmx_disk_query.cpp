/*
 * Answers disk questions from a VMDK descriptor that is read afresh on every call.
 * ReadDescriptorResult opens the file, lets the disk library parse it and closes it before
 * returning. The descriptor and its text live in two holders that free through MemFree. Both
 * holders must outlive any use of the descriptor, because its views point into that text.
 */
#include "vmtree/vmx/vmx_disk_query.h"

#include <memory>

#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor.h"
#include "disklib/vmdk/sparse_extent.h"
#include "disklib/vmdk/vmdk_parent_link.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_text.h"

namespace {

struct MEM_FREE {
    void operator()(void* block) const { MemFree(block); }
};
using DESCRIPTOR_HOLDER = std::unique_ptr<VMDK_DESCRIPTOR, MEM_FREE>;
using BYTES_HOLDER = std::unique_ptr<char, MEM_FREE>;

// Reads the descriptor of the disk at path; the file is closed again right away. On success
// text owns the descriptor text that the descriptor's views point into. The library's code,
// DISK_ERR_OPEN when the file cannot be opened.
int ReadDescriptorResult(const std::wstring& path, DESCRIPTOR_HOLDER* descriptor,
                         BYTES_HOLDER* text)
{
    // The descriptor comes from MemAlloc so that MEM_FREE, which calls MemFree, can release it.
    descriptor->reset(static_cast<VMDK_DESCRIPTOR*>(MemAlloc(sizeof(VMDK_DESCRIPTOR))));
    if (!*descriptor)
        return DISK_ERR_NO_MEMORY;
    CFile file;
    if (!OpenFile(file, path, true))
        return DISK_ERR_OPEN;
    TEXT_BUFFER buffer = {NULL, 0, 0};
    int result = VmdkReadDescriptor(file.Handle(), descriptor->get(), &buffer);
    file.Close();
    // The buffer is taken over even when the read fails, so anything the library allocated is
    // freed with the holder.
    text->reset(static_cast<char*>(buffer.data));
    return result;
}

bool ReadDescriptor(const std::wstring& path, DESCRIPTOR_HOLDER* descriptor, BYTES_HOLDER* text)
{
    return ReadDescriptorResult(path, descriptor, text) == DISK_OK;
}

}  // namespace

bool IsChildDisk(const std::wstring& vmdkPath, u32* hasParent)
{
    DESCRIPTOR_HOLDER descriptor;
    BYTES_HOLDER text;
    if (!ReadDescriptor(vmdkPath, &descriptor, &text))
        return false;
    *hasParent = descriptor->hasParent;
    return true;
}

int GetParentDiskPath(const std::wstring& vmdkPath, std::wstring& parentPath)
{
    DESCRIPTOR_HOLDER descriptor;
    BYTES_HOLDER text;
    if (!ReadDescriptor(vmdkPath, &descriptor, &text))
        return -1;
    // Any value other than 1 counts as a base disk.
    if (descriptor->hasParent != 1)
        return 1;
    std::string childPath = WideToUtf8(vmdkPath);
    TEXT_VIEW childView;
    TextViewFromString(&childView, childPath.c_str());
    // The resolved path is built in a fixed buffer of VMDK_PATH_CAPACITY bytes. It starts at
    // length 0 and is owned by storage.
    BYTES_HOLDER storage(static_cast<char*>(MemAlloc(VMDK_PATH_CAPACITY)));
    if (!storage)
        return -1;
    TEXT_BUFFER resolved;
    TextBufferInit(&resolved, storage.get(), 0, VMDK_PATH_CAPACITY);
    if (VmdkResolveParentPath(&childView, descriptor.get(), &resolved) != DISK_OK)
        return -1;
    // Only resolved.length bytes are taken, so the buffer needs no terminating zero.
    parentPath = Utf8ToWide(std::string(static_cast<const char*>(resolved.data), resolved.length));
    return 0;
}

bool IsDiskTooLarge(const std::wstring& vmdkPath)
{
    DESCRIPTOR_HOLDER descriptor;
    BYTES_HOLDER text;
    // Only DISK_ERR_TOO_LARGE gives true; an unopenable or otherwise unreadable file gives false.
    return ReadDescriptorResult(vmdkPath, &descriptor, &text) == DISK_ERR_TOO_LARGE;
}
