/*
 * Lists, before the disk library writes anything, the files it will create for a new child disk or
 * for a copy, and fills in unset adapter and hardware values for a copy. Every name comes from the
 * library's own naming calls, so the list matches what creation writes. Fixed-size name buffers
 * and parameter blocks allocated by the library are held in unique_ptr with a deleter that calls
 * MemFree.
 */
#include "vmtree/nodeops/new_disk_files.h"

#include <memory>

#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_create_parts.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_text.h"

namespace {

// Lets unique_ptr give library memory back through MemFree.
struct MEM_FREE {
    void operator()(void* block) const { MemFree(block); }
};
typedef std::unique_ptr<char, MEM_FREE> NAME_HOLDER;
typedef std::unique_ptr<VMDK_NEW_DISK_PARAM, MEM_FREE> PARAM_HOLDER;
typedef std::unique_ptr<VMWARE_VMDK_CHANGE_PARAM, MEM_FREE> CHANGE_HOLDER;

// Resolves name beside diskPath into a buffer of VMDK_NEW_NAME_BYTES. False when allocation fails
// or the path does not fit; files grows only on success.
bool SiblingFile(const char* diskPath, const char* name, std::vector<std::wstring>& files)
{
    NAME_HOLDER path(static_cast<char*>(MemAlloc(VMDK_NEW_NAME_BYTES)));
    if (!path || !VmdkSiblingPath(diskPath, name, path.get(), VMDK_NEW_NAME_BYTES))
        return false;
    files.push_back(Utf8ToWide(path.get()));
    return true;
}

// The description the library settles for a copy under param; null when it refuses.
PARAM_HOLDER ChooseDescription(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* param,
                               int* result)
{
    // The change parameter and the rewrite flag are needed only for this call and are dropped
    // afterwards. When allocation fails, result becomes DISK_ERR_NO_MEMORY and the holder stays
    // empty.
    CHANGE_HOLDER change(VmdkChangeParamAlloc());
    VMDK_NEW_DISK_PARAM* description = NULL;
    bool rewrite = false;
    *result = change ? VmdkChooseCopyDescription(source, param, change.get(), &description,
                                                 &rewrite)
                     : DISK_ERR_NO_MEMORY;
    return PARAM_HOLDER(description);
}

}  // namespace

bool ChildDiskFiles(VMDK_DISK* parent, const std::wstring& childPath,
                    std::vector<std::wstring>& files)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(parent);
    CUtf8Buffer child(childPath);
    // The descriptor file is listed before the split check; for a parent that is not split it is
    // the only file.
    files.push_back(childPath);
    if (!own->split)
        return true;
    NAME_HOLDER name(static_cast<char*>(MemAlloc(VMDK_NEW_NAME_BYTES)));
    if (!name)
        return false;
    // Extent numbers start at 1, so three parent extents give numbers 1, 2 and 3.
    for (u32 i = 0; i < own->extentCount; ++i) {
        if (!VmdkCreateExtentName(child.Data(), VMDK_NAME_SPLIT, i + 1, name.get(),
                                  VMDK_NEW_NAME_BYTES) ||
            !SiblingFile(child.Data(), name.get(), files))
            return false;
    }
    return true;
}

void KeepSourceDiskValues(DISK_HANDLE* source, VMDK_NEW_DISK_PARAM* param)
{
    // Both values are already chosen, so the library is not asked.
    if (param->adapterType >= 0 && param->hwVersionIndex >= 0)
        return;
    // A copy with the KEEP policy asks what the source chain holds without touching param's own
    // policy; only the two fields are taken back.
    VMDK_NEW_DISK_PARAM keep = *param;
    keep.policy = VMDK_COPY_KEEP;
    int result = DISK_OK;
    PARAM_HOLDER chain = ChooseDescription(source, &keep, &result);
    // On refusal the -1 values stay in param.
    if (result != DISK_OK || !chain)
        return;
    if (param->adapterType < 0)
        param->adapterType = chain->adapterType;
    if (param->hwVersionIndex < 0)
        param->hwVersionIndex = chain->hwVersionIndex;
}

int CopyDiskFiles(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* param,
                  const std::wstring& destination, std::vector<std::wstring>& files)
{
    int result = DISK_OK;
    PARAM_HOLDER description = ChooseDescription(source, param, &result);
    CUtf8Buffer path(destination);
    // Names are given only when a description was chosen; they are set relative to the destination
    // path.
    if (result == DISK_OK)
        result = VmdkNameNewExtents(description.get(), path.Data());
    if (result != DISK_OK)
        return result;
    files.push_back(destination);
    // An embedded disk writes no extent files beside its descriptor.
    if (VmdkNewDiskIsEmbedded(description.get()))
        return DISK_OK;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description.get());
    for (u32 i = 0; i < description->extentCount; ++i)
        if (!SiblingFile(path.Data(), extents[i].name, files))
            return DISK_ERR_ARGUMENT;
    return DISK_OK;
}
