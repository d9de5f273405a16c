/*
 * Resolves a child disk's parent path from the descriptor's parentFileNameHint, rejects a parent
 * that is the child itself, and measures a chain of parent links by reading descriptors only.
 * VmdkResolveParentPath is the shared step: NextLink calls it for each link, and VmdkCheckNotSelf
 * compares its kind of output with the child. Each function takes scratch space from MemAlloc and
 * frees it before returning on every path after the allocation.
 */
#include "disklib/vmdk/vmdk_parent_link.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/vmdk_disk.h"

int VmdkResolveParentPath(const TEXT_VIEW* childPath, const VMDK_DESCRIPTOR* descriptor,
                          TEXT_BUFFER* out)
{
    const TEXT_VIEW* hint = &descriptor->parentFileNameHint;
    // An empty or invalid hint fails before any memory is taken.
    if (hint->length == 0 || !PathIsValid(hint, descriptor->textEncoding))
        return DISK_ERR_FORMAT;
    // work is scratch space for PathResolveConvert and is freed whether or not resolution
    // succeeds.
    char* work = static_cast<char*>(MemAlloc(VMDK_PATH_CAPACITY));
    if (work == NULL)
        return DISK_ERR_NO_MEMORY;
    TEXT_BUFFER workBuffer;
    TextBufferInit(&workBuffer, work, 0, VMDK_PATH_CAPACITY);
    out->length = 0;
    bool resolved = PathResolveConvert(hint, descriptor->textEncoding, childPath, TEXT_ENC_UTF8,
                                       &workBuffer, out, TEXT_ENC_UTF8) &&
                    TextBufferTerminate(out);
    MemFree(work);
    return resolved ? DISK_OK : DISK_ERR_FORMAT;
}

int VmdkCheckNotSelf(const TEXT_VIEW* childPath, const TEXT_BUFFER* parentPath)
{
    char* storage = static_cast<char*>(MemAlloc(VMDK_PATH_CAPACITY));
    if (storage == NULL)
        return DISK_ERR_NO_MEMORY;
    TEXT_BUFFER normalised;
    TextBufferInit(&normalised, storage, 0, VMDK_PATH_CAPACITY);
    // The lengths are compared before memcmp, so it reads no further than either buffer holds. If
    // normalisation fails, same is false and only the file-identity test below decides.
    bool same = PathNormalize(childPath, &normalised, TEXT_ENC_UTF8) &&
                normalised.length == parentPath->length &&
                std::memcmp(normalised.data, parentPath->data, parentPath->length) == 0;
    MemFree(storage);
    if (same)
        return DISK_ERR_FORMAT;
    // The same file under another name (a link) is the same disk.
    char* child = static_cast<char*>(MemAlloc(childPath->length + 1));
    if (child == NULL)
        return DISK_ERR_NO_MEMORY;
    std::memcpy(child, childPath->data, childPath->length);
    child[childPath->length] = 0;
    same = FileIsSameFile(child, parentPath->data);
    MemFree(child);
    return same ? DISK_ERR_FORMAT : DISK_OK;
}

namespace {

// VmdkCheckChainDepth allocates this as one block: the descriptor being read plus two path buffers
// that swap roles on each link.
struct CHAIN_WALK {
    VMDK_DESCRIPTOR descriptor;
    char current[VMDK_PATH_CAPACITY];
    char next[VMDK_PATH_CAPACITY];
};

// The parent path of the disk at walk->current into walk->next; false when there is none or it
// cannot be found.
bool NextLink(CHAIN_WALK* walk)
{
    FILE* file;
    if (!FileOpen(walk->current, true, &file))
        return false;
    TEXT_BUFFER text = {NULL, 0, 0};
    int result = VmdkReadDescriptor(file, &walk->descriptor, &text);
    FileClose(file);
    if (result != DISK_OK)
        return false;
    bool found = false;
    if (walk->descriptor.hasParent) {
        TEXT_VIEW current;
        TextViewFromString(&current, walk->current);
        TEXT_BUFFER next;
        TextBufferInit(&next, walk->next, 0, VMDK_PATH_CAPACITY);
        found = VmdkResolveParentPath(&current, &walk->descriptor, &next) == DISK_OK;
    }
    // The descriptor text is freed only after the parent path has been resolved from the
    // descriptor.
    MemFree(text.data);
    return found;
}

} // namespace

int VmdkCheckChainDepth(const char* path)
{
    size_t length = std::strlen(path);
    // The path and its terminator must fit in current.
    if (length >= VMDK_PATH_CAPACITY)
        return DISK_ERR_ARGUMENT;
    CHAIN_WALK* walk = static_cast<CHAIN_WALK*>(MemAlloc(sizeof(CHAIN_WALK)));
    if (walk == NULL)
        return DISK_ERR_NO_MEMORY;
    std::memcpy(walk->current, path, length + 1);
    int result = DISK_ERR_FORMAT;
    // The loop makes up to VMDK_MAX_CHAIN_DEPTH + 1 reads. With a limit of 2, child→p1→p2 ends at
    // depth 2, when p2 has no parent, giving DISK_OK. A cycle never makes NextLink fail, so it
    // runs out the loop and keeps DISK_ERR_FORMAT.
    for (u32 depth = 0; depth <= VMDK_MAX_CHAIN_DEPTH; depth++) {
        if (!NextLink(walk)) {
            result = DISK_OK;
            break;
        }
        // The whole buffer is copied. next was terminated by VmdkResolveParentPath.
        std::memcpy(walk->current, walk->next, VMDK_PATH_CAPACITY);
    }
    MemFree(walk);
    return result;
}
