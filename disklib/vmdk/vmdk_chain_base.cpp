// Following parent links down to the base of a chain, bounded so that a loop of links ends.
#include "disklib/vmdk/vmdk_chain.h"

#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/vmdk/vmdk_chain_parts.h"

namespace {

// One step down the chain: the base's text and descriptor are handed out (done), or *next gets
// the parent's path. self is current normalised, the form of a resolved link.
int Step(const char* current, const char* self, char* next, bool* done, TEXT_BUFFER* baseText,
         VMDK_DESCRIPTOR* baseDescriptor)
{
    VMDK_CHAIN_DISK disk;
    int result = VmdkChainDiskLoad(&disk, current);
    if (result != DISK_OK) {
        return result == DISK_ERR_OPEN ? DISK_ERR_FORMAT : result;
    }
    const VMDK_DESCRIPTOR* descriptor = disk.descriptor;
    *done = !descriptor->hasParent;
    if (*done) {
        if (baseDescriptor != NULL) {
            *baseDescriptor = *descriptor;
        }
        *baseText = disk.text;
        disk.text.data = NULL;
    } else if (!VmdkChainResolve(&descriptor->parentFileNameHint, descriptor->textEncoding,
                                 current, next) ||
               strcmp(next, self) == 0) {
        result = DISK_ERR_FORMAT;
    }
    VmdkChainDiskFree(&disk);
    return result;
}

}  // namespace

int VmdkFindChainBase(const TEXT_VIEW* path, TEXT_BUFFER* baseText,
                      VMDK_DESCRIPTOR* baseDescriptor)
{
    char* paths = (char*)MemAllocArray(3, VMDK_CHAIN_PATH_BYTES);
    if (paths == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    char* current = paths;
    char* next = paths + VMDK_CHAIN_PATH_BYTES;
    char* start = next + VMDK_CHAIN_PATH_BYTES;   // the path as given, normalised
    int result = DISK_ERR_FORMAT;
    bool started = false;
    if (path->length < VMDK_CHAIN_PATH_BYTES &&
        (path->length == 0 || memchr(path->data, 0, path->length) == NULL)) {
        memcpy(current, path->data, path->length);
        current[path->length] = 0;
        started = VmdkChainNormalize(current, start);
    }
    bool done = false;
    // A chain deeper than any real one is taken for a loop of parent links.
    for (u32 depth = 0; started && depth < VMDK_CHAIN_MAX_DEPTH && !done; ++depth) {
        // Resolved links are normalised already; the path as given may not be.
        result = Step(current, depth == 0 ? start : current, next, &done, baseText,
                      baseDescriptor);
        if (result != DISK_OK) {
            break;
        }
        char* swap = current;
        current = next;
        next = swap;
    }
    if (result == DISK_OK && !done) {
        result = DISK_ERR_FORMAT;
    }
    MemFree(paths);
    return result;
}
