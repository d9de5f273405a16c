// Finding a disk's extent files from its descriptor, the way VmdkOpen finds them, and keeping
// the chain operations to files of the disk's own folder.
#include "disklib/vmdk/vmdk_chain_parts.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;

// The folder part of a terminated UTF-8 path, up to and including its last '/'.
void FolderOf(const char* path, TEXT_VIEW* folder)
{
    TEXT_VIEW view;
    TextViewFromString(&view, path);
    TextViewSplitPath(&view, folder, NULL, kUtf8);
}

// An extent that removal or replacement may touch: in the descriptor's folder and not the
// descriptor file itself.
bool IsOwnExtent(const char* extent, const char* descriptorPath, const char* normalized)
{
    TEXT_VIEW extentFolder;
    TEXT_VIEW ownFolder;
    FolderOf(extent, &extentFolder);
    FolderOf(normalized, &ownFolder);
    return TextViewCompareWhole(&extentFolder, &ownFolder, kUtf8) == 0 &&
           strcmp(extent, normalized) != 0 && !FileIsSameFile(extent, descriptorPath);
}

// Checks entry index only against the ones before it, as normalised strings, so two spellings
// resolving to one path count as duplicates.
bool IsDuplicate(const VMDK_CHAIN_PATHS* paths, u32 index)
{
    for (u32 i = 0; i < index; ++i) {
        if (strcmp(VmdkChainPath(paths, i), VmdkChainPath(paths, index)) == 0) {
            return true;
        }
    }
    return false;
}

// Writes straight into out->paths, whose count is already set; on failure VmdkChainExtentPaths
// frees them all.
int ResolveSeparateExtents(const char* descriptorPath, const VMDK_DESCRIPTOR* descriptor,
                           VMDK_CHAIN_PATHS* out)
{
    char* normalized = (char*)MemAlloc(VMDK_CHAIN_PATH_BYTES);
    if (normalized == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    int result = VmdkChainNormalize(descriptorPath, normalized) ? DISK_OK : DISK_ERR_FORMAT;
    for (u32 i = 0; i < descriptor->extentCount && result == DISK_OK; ++i) {
        char* path = out->paths + (size_t)i * VMDK_CHAIN_PATH_BYTES;
        if (!VmdkChainResolve(&descriptor->extents[i].fileName, descriptor->textEncoding,
                              descriptorPath, path) ||
            !IsOwnExtent(path, descriptorPath, normalized) || IsDuplicate(out, i)) {
            result = DISK_ERR_FORMAT;
        }
    }
    MemFree(normalized);
    return result;
}

}  // namespace

bool VmdkChainNormalize(const char* path, char* out)
{
    TEXT_VIEW view;
    TextViewFromString(&view, path);
    TEXT_BUFFER buffer;
    // The buffer starts empty at full capacity; the terminate fails when no byte is left for the
    // NUL.
    TextBufferInit(&buffer, out, 0, VMDK_CHAIN_PATH_BYTES);
    return PathNormalize(&view, &buffer, kUtf8) && TextBufferTerminate(&buffer);
}

bool VmdkChainResolve(const TEXT_VIEW* name, TEXT_ENCODING nameEnc, const char* basePath,
                      char* out)
{
    if (name->length == 0 || !PathIsValid(name, nameEnc)) {
        return false;
    }
    TEXT_VIEW base;
    TextViewFromString(&base, basePath);
    // work is scratch space for converting the name from the descriptor's encoding to UTF-8 while
    // resolving.
    char* work = (char*)MemAlloc(VMDK_CHAIN_PATH_BYTES);
    if (work == NULL) {
        return false;
    }
    TEXT_BUFFER workBuffer;
    TextBufferInit(&workBuffer, work, 0, VMDK_CHAIN_PATH_BYTES);
    TEXT_BUFFER result;
    TextBufferInit(&result, out, 0, VMDK_CHAIN_PATH_BYTES);
    bool done = PathResolveConvert(name, nameEnc, &base, kUtf8, &workBuffer, &result, kUtf8) &&
                TextBufferTerminate(&result);
    MemFree(work);
    return done;
}

bool VmdkChainIsEmbedded(const VMDK_DESCRIPTOR* descriptor)
{
    // Neither split nor flat means one sparse file that carries its own descriptor.
    return !descriptor->split && !descriptor->flat;
}

void VmdkChainPathsInit(VMDK_CHAIN_PATHS* paths)
{
    paths->count = 0;
    paths->paths = NULL;
}

void VmdkChainPathsFree(VMDK_CHAIN_PATHS* paths)
{
    MemFree(paths->paths);
    VmdkChainPathsInit(paths);
}

const char* VmdkChainPath(const VMDK_CHAIN_PATHS* paths, u32 index)
{
    return paths->paths + (size_t)index * VMDK_CHAIN_PATH_BYTES;
}

int VmdkChainExtentPaths(const char* descriptorPath, const VMDK_DESCRIPTOR* descriptor,
                         VMDK_CHAIN_PATHS* out)
{
    VmdkChainPathsInit(out);
    u32 count = descriptor->extentCount;
    // A descriptor without extents is refused, so a successful result always has at least one
    // path.
    if (count == 0) {
        return DISK_ERR_FORMAT;
    }
    out->paths = (char*)MemAllocArray(count, VMDK_CHAIN_PATH_BYTES);
    if (out->paths == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    out->count = count;
    int result = DISK_OK;
    if (VmdkChainIsEmbedded(descriptor)) {
        // The extent is the file itself, whatever name its extent line gives (so a renamed
        // monolithic disk keeps working, as it does for VmdkOpen).
        size_t length = strlen(descriptorPath);
        // Needs one byte more than the length, for the terminator that memcpy copies.
        if (length >= VMDK_CHAIN_PATH_BYTES) {
            result = DISK_ERR_FORMAT;
        } else {
            memcpy(out->paths, descriptorPath, length + 1);
        }
    } else {
        result = ResolveSeparateExtents(descriptorPath, descriptor, out);
    }
    // On any failure out is left empty, so callers need not tell a partial list from none.
    if (result != DISK_OK) {
        VmdkChainPathsFree(out);
    }
    return result;
}
