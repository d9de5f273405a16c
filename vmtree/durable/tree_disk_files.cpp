/*
 * Collects a disk's file paths: VmdkListFiles calls AddDiskFile for each one, which widens the
 * UTF-8 path and appends it to the caller's vector.
 */
#include "vmtree/durable/tree_disk_files.h"

#include "disklib/vmdk/vmdk_chain.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_text.h"

namespace {

void AddDiskFile(const char* path, void* files)
{
    static_cast<std::vector<std::wstring>*>(files)->push_back(Utf8ToWide(path));
}

}  // namespace

void AddDiskFiles(const std::wstring& path, std::vector<std::wstring>& files)
{
    VmdkListFiles(CUtf8Buffer(path).Data(), AddDiskFile, &files);
}
