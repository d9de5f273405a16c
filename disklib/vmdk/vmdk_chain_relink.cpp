// Relinking a child to its grandparent: only the child's descriptor changes.
#include "disklib/vmdk/vmdk_chain.h"

#include "disklib/base/memory.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/vmdk_chain_parts.h"

// Leaves the child's new descriptor text under the temporary name held in slot->entry and returns
// the first error met. The child's own file is not written here. slot->active is set once a
// temporary made by this call exists.
int VmdkRelinkToGrandparent(const char* childPath, const char* parentPath, bool absolute,
                            FILE_REPLACE_SLOT* slot, PROGRESS_CALLBACK progress, void* user)
{
    FileReplaceSlotInit(slot);
    TEXT_VIEW target;
    TEXT_VIEW suffix;
    TextViewFromString(&target, childPath);
    TextViewFromString(&suffix, FILE_REPLACE_TEMP_SUFFIX);
    if (!FileReplaceEntrySetPaths(&slot->entry, &target, &suffix)) {
        return DISK_ERR_FORMAT;
    }
    VMDK_CHAIN_DISK child;
    VMDK_CHAIN_DISK parent;
    VmdkChainDiskInit(&parent);
    TEXT_BUFFER text = {NULL, 0, 0};
    // Each step runs only while every earlier one returned DISK_OK. The child must link to
    // parentPath, and VmdkChainRequireChild must accept the parent, before any text is built.
    int result = VmdkChainDiskLoad(&child, childPath);
    if (result == DISK_OK) {
        result = VmdkChainCheckParentLink(childPath, &child, parentPath);
    }
    if (result == DISK_OK) {
        result = VmdkChainDiskLoad(&parent, parentPath);
    }
    if (result == DISK_OK) {
        result = VmdkChainRequireChild(&parent);
    }
    if (result == DISK_OK) {
        result = VmdkChainRelinkText(childPath, &child, parentPath, &parent, absolute, &text);
    }
    TEXT_VIEW textView;
    // The view is taken on every path, but it is read only while result is still DISK_OK.
    TextBufferView(&text, &textView);
    if (result == DISK_OK) {
        result = VmdkChainCheckNewText(childPath, child.descriptor, &textView);
    }
    if (result == DISK_OK && VmdkChainIsEmbedded(child.descriptor)) {
        // The descriptor lives in the child's only file: the whole file is copied first.
        result = VmdkChainCopyToTemporary(&slot->entry, progress, user);
        // Set only after FileCopyWithProgress reports a complete copy; a cancelled or failed copy
        // is removed and leaves the slot inactive.
        if (result == DISK_OK) {
            slot->active = 1;
        }
    }
    if (result == DISK_OK) {
        // A separate descriptor becomes a new file under the temporary name; an embedded one is
        // written into the copy made above.
        result = VmdkChainStoreText(child.descriptor, &textView, slot);
    }
    MemFree(text.data);
    VmdkChainDiskFree(&parent);
    VmdkChainDiskFree(&child);
    return result;
}
