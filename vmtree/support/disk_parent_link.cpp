#include "vmtree/support/disk_parent_link.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <new>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_create.h"
#include "disklib/vmdk/vmdk_disk.h"
#include "vmtree/support/held_fd.h"
#include "vmtree/support/parent_link_form.h"
#include "vmtree/support/trusted_way.h"
#include "vmtree/support/utf8_buffer.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

PARENT_LINK_EDIT Outcome(int result, int messageText = -1, const std::wstring& argument = L"")
{
    PARENT_LINK_EDIT edit;
    edit.result = result;
    edit.messageText = messageText;
    edit.argument = argument;
    return edit;
}

VMDK_DISK* OpenVmdk(CDiskImage& image)
{
    return image.Handle()->type == DISK_TYPE_VMDK ? static_cast<VMDK_DISK*>(image.Handle()->impl)
                                                  : nullptr;
}

// The file the edit writes is the walked one: for an embedded descriptor the file the disk
// holds open (the write goes through it), for a separate one the file its name stands for now
// (the write replaces that name).
bool WritesTheWalkedFile(VMDK_DISK* disk, const std::string& path, int walked)
{
    struct stat reached;
    if (fstat(walked, &reached) != 0)
        return false;
    u64 device = 0;
    u64 inode = 0;
    if (!disk->descriptor.split && !disk->flat) {
        if (disk->extentCount == 0 || disk->sparseExtents[0].file == NULL ||
            !FileGetIdentity(disk->sparseExtents[0].file, &device, &inode))
            return false;
    } else {
        struct stat named;
        if (stat(path.c_str(), &named) != 0)
            return false;
        device = (u64)named.st_dev;
        inode = (u64)named.st_ino;
    }
    return device == (u64)reached.st_dev && inode == (u64)reached.st_ino;
}

}  // namespace

int WriteParentLink(CDiskImage& image, const std::wstring& diskPath, const std::wstring& link)
{
    VMDK_DISK* disk = OpenVmdk(image);
    if (disk == nullptr || !IsWritableParentLink(link)) return DISK_ERR_ARGUMENT;
    std::shared_ptr<VMWARE_VMDK_CHANGE_PARAM> change(VmdkChangeParamAlloc(), MemFree);
    if (!change) return DISK_ERR_NO_MEMORY;
    try {
        // Both buffers outlive the call that reads them.
        CUtf8Buffer descriptorPath(diskPath);
        CUtf8Buffer linkText(link);
        change->descriptorPath = descriptorPath.Data();
        change->parentFileNameHint.set = 1;
        change->parentFileNameHint.remove = 0;
        change->parentFileNameHint.value.data = linkText.Data();
        change->parentFileNameHint.value.length = linkText.Length();
        // Every extent line is kept as it stands.
        change->extentCount = disk->extentCount;
        TEXT_ENCODING encoding = disk->descriptor.textEncoding;
        return VmdkApplyChanges(disk, change.get(), encoding, encoding);
    } catch (const std::bad_alloc&) {
        return DISK_ERR_NO_MEMORY;
    }
}

PARENT_LINK_EDIT EditDiskParentLink(const std::wstring& storedName, const std::wstring& folder,
                                    const PARENT_LINK_QUESTION& ask)
{
    std::wstring path;
    ResolvePath(storedName, folder, path);
    try {
        // Reached by the walk, so that the edit never writes through a link another account
        // could have put at the disk's name or on the way to it.
        const std::string narrowPath = WideToUtf8(path);
        std::string planted;
        CHeldFd walked(OpenFileByTrustedWay(narrowPath, O_RDONLY | O_NONBLOCK, &planted));
        if (!planted.empty())
            return Outcome(DISK_ERR_OPEN, TEXT_DISK_LINK_PLANTED, Utf8ToWide(planted));
        if (walked.Get() < 0) return Outcome(DISK_ERR_OPEN, TEXT_DISK_NOT_VMDK, path);
        CDiskImage image;
        int opened = OpenDiskImageEx(image, path, false, VMDK_PARENT_OPTIONAL);
        if (opened != DISK_OK) return Outcome(opened, TEXT_DISK_NOT_VMDK, path);
        VMDK_DISK* disk = OpenVmdk(image);
        if (disk == nullptr) return Outcome(0, TEXT_DISK_NOT_VMDK, path);
        if (!VmdkHasParent(disk)) return Outcome(1);

        const VMDK_DESCRIPTOR* descriptor = VmdkGetDescriptor(disk);
        std::wstring link = TextToWide(descriptor->parentFileNameHint, descriptor->textEncoding);
        std::wstring newLink;
        if (!ask(path, link, newLink)) return Outcome(1);
        if (!IsWritableParentLink(newLink))
            return Outcome(DISK_ERR_ARGUMENT, TEXT_LINK_NOT_WRITABLE);
        if (!WritesTheWalkedFile(disk, narrowPath, walked.Get()))
            return Outcome(DISK_ERR_OPEN, TEXT_LINK_NOT_CHANGED);
        int written = WriteParentLink(image, path, newLink);
        return written == DISK_OK ? Outcome(0) : Outcome(written, TEXT_LINK_NOT_CHANGED);
    } catch (const std::bad_alloc&) {
        // A path or link that does not convert: nothing has been written.
        return Outcome(DISK_ERR_NO_MEMORY, TEXT_LINK_NOT_CHANGED);
    }
}
