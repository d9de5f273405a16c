/*
 * Opens and closes a VMDK disk. VmdkOpen initialises the disk, then OpenDisk reads the descriptor
 * file, opens the parent when the descriptor links one and parentMode allows it, opens each extent
 * in order and sets the geometry, and finally takes over the descriptor text. OPEN_STATE holds the
 * parsed descriptor and two path scratch buffers that the helpers share during the open; it is
 * freed afterwards. Any failure runs VmdkClose, which releases extents, parent, inflater and text
 * and re-initialises the disk, so a disk is either fully open or back in its initial state.
 */
#include "disklib/vmdk/vmdk_disk.h"

#include <cstring>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/grain_codec.h"
#include "disklib/vmdk/vmdk_parent_link.h"

// Allocates memory only; VmdkDiskInit, or VmdkOpen which calls it, must run before the disk is
// used.
VMDK_DISK* VmdkDiskAlloc()
{
    return static_cast<VMDK_DISK*>(MemAlloc(sizeof(VMDK_DISK)));
}

// Puts every pointer at NULL and every count at 0 so VmdkClose can run at any stage of an open;
// path is bound to the disk's own pathStorage.
void VmdkDiskInit(VMDK_DISK* disk)
{
    std::memset(&disk->geometry, 0, sizeof(disk->geometry));
    disk->extentCount = 0;
    disk->flat = 0;
    disk->sparseExtents = NULL;
    disk->flatExtents = NULL;
    disk->parentMissing = 0;
    disk->parent = NULL;
    disk->inflaterReady = 0;
    VmdkDescriptorReset(&disk->descriptor);
    TextBufferInit(&disk->descriptorText, NULL, 0, 0);
    TextBufferInit(&disk->path, disk->pathStorage, 0, VMDK_PATH_CAPACITY);
}

namespace {

// Only one array is allocated at a time, and the other is NULL and skipped. extentCount is set
// after the array exists, and its entries are initialised right away, so every closed entry was at
// least initialised.
void CloseExtents(VMDK_DISK* disk)
{
    for (u32 i = 0; i < disk->extentCount; i++) {
        if (disk->sparseExtents != NULL)
            VmdkSparseExtentClose(&disk->sparseExtents[i]);
        if (disk->flatExtents != NULL)
            VmdkFlatExtentClose(&disk->flatExtents[i]);
    }
    MemFree(disk->sparseExtents);
    MemFree(disk->flatExtents);
    disk->sparseExtents = NULL;
    disk->flatExtents = NULL;
    disk->extentCount = 0;
}

// Closes and frees the handle and leaves NULL, so a second call does nothing.
void CloseParent(VMDK_DISK* disk)
{
    if (disk->parent != NULL) {
        ImageClose(disk->parent);
        MemFree(disk->parent);
        disk->parent = NULL;
    }
}

} // namespace

// Sparse extents were opened with the parent and the inflater, so they are closed before either of
// those is released.
void VmdkClose(VMDK_DISK* disk)
{
    CloseExtents(disk);
    CloseParent(disk);
    if (disk->inflaterReady)
        inflateEnd(&disk->inflater);
    MemFree(disk->descriptorText.data);
    // Ends in the initial state, so the disk can be opened again.
    VmdkDiskInit(disk);
}

namespace {

struct OPEN_STATE {
    VMDK_DESCRIPTOR descriptor;
    TEXT_BUFFER text;                    // the descriptor text, owned until the disk takes it
    // pathA holds the parent path in OpenParent and later serves as PathResolve's work space;
    // pathB holds an extent name converted to UTF-8.
    char pathA[VMDK_PATH_CAPACITY];
    char pathB[VMDK_PATH_CAPACITY];
};

int ReadDescriptorFile(const char* path, OPEN_STATE* state)
{
    FILE* file;
    if (!FileOpen(path, true, &file))
        return DISK_ERR_OPEN;
    // The file is closed whatever VmdkReadDescriptor returns; the text it read stays in
    // state->text for OpenDisk to hand over.
    int result = VmdkReadDescriptor(file, &state->descriptor, &state->text);
    FileClose(file);
    return result;
}

// The parent is opened read-only through detection (so it may be any image kind), and shown
// with the child's size when the two differ.
int OpenParent(VMDK_DISK* disk, const TEXT_VIEW* pathView, u32 totalSectors, int parentMode,
               OPEN_STATE* state)
{
    TEXT_BUFFER parentPath;
    TextBufferInit(&parentPath, state->pathA, 0, VMDK_PATH_CAPACITY);
    // The parent path is built in pathA, and the checks run in order (resolve, not the disk
    // itself, chain depth); the first failure is returned.
    int result = VmdkResolveParentPath(pathView, &state->descriptor, &parentPath);
    if (result == DISK_OK)
        result = VmdkCheckNotSelf(pathView, &parentPath);
    if (result == DISK_OK)
        result = VmdkCheckChainDepth(parentPath.data);
    if (result != DISK_OK)
        return result;
    DISK_HANDLE* parent = ImageHandleAlloc();
    if (parent == NULL)
        return DISK_ERR_NO_MEMORY;
    ImageHandleInit(parent);
    // A failed parent open is fatal only for VMDK_PARENT_REQUIRED; other modes set parentMissing
    // and go on without a parent, which later blocks sparse writes.
    result = ImageOpenByPath(parent, parentPath.data, true);
    if (result != DISK_OK) {
        MemFree(parent);
        if (parentMode == VMDK_PARENT_REQUIRED)
            return result;
        disk->parentMissing = 1;
        return DISK_OK;
    }
    DISK_GEOMETRY geometry;
    ImageGetGeometry(parent, &geometry);
    // For example, child extents of 2048 sectors over a 4096-sector parent wrap the parent in a
    // read-only 2048-sector view, and disk->parent becomes that view.
    if (geometry.totalSectors != totalSectors) {
        DISK_HANDLE* view = ImageHandleAlloc();
        if (view == NULL) {
            ImageClose(parent);
            MemFree(parent);
            return DISK_ERR_NO_MEMORY;
        }
        ImageHandleInit(view);
        if (ImageOpenResizedView(view, parent, true, totalSectors) != DISK_OK) {
            ImageClose(parent);
            MemFree(parent);
            MemFree(view);
            return DISK_ERR_FORMAT;
        }
        parent = view;
    }
    disk->parent = parent;
    return DISK_OK;
}

// A descriptor names its extent files relative to its own folder. For a writable open they
// must stay in that folder and be regular files, so that a crafted descriptor cannot make the
// library write anywhere else.
int ResolveExtentPath(const TEXT_VIEW* pathView, const VMDK_EXTENT_ENTRY* entry, bool readOnly,
                      OPEN_STATE* state, TEXT_BUFFER* out)
{
    TEXT_ENCODING enc = state->descriptor.textEncoding;
    // The name must be non-empty and a valid path in the descriptor's encoding; it is then
    // converted to UTF-8 in pathB.
    if (entry->fileName.length == 0 || !PathIsValid(&entry->fileName, enc))
        return DISK_ERR_FORMAT;
    TEXT_BUFFER name;
    TextBufferInit(&name, state->pathB, 0, VMDK_PATH_CAPACITY);
    if (TextConvert(&entry->fileName, enc, &name, TEXT_ENC_UTF8) < 0)
        return DISK_ERR_FORMAT;
    // Writable opens refuse ".", ".." and any name containing '/', so the resolved file lies in
    // the descriptor's folder.
    if (!readOnly) {
        bool dots = (name.length == 1 && name.data[0] == '.') ||
                    (name.length == 2 && name.data[0] == '.' && name.data[1] == '.');
        if (dots || std::memchr(name.data, '/', name.length) != NULL)
            return DISK_ERR_FORMAT;
    }
    TEXT_BUFFER work;
    TextBufferInit(&work, state->pathA, 0, VMDK_PATH_CAPACITY);
    TEXT_VIEW nameView = {name.data, name.length};
    // PathResolve joins the name to the descriptor's path using pathA as work space; out is
    // NUL-terminated because the file calls take C strings.
    out->length = 0;
    if (!PathResolve(&nameView, pathView, &work, out, TEXT_ENC_UTF8) || !TextBufferTerminate(out))
        return DISK_ERR_FORMAT;
    // Writable opens also require an existing regular file.
    if (!readOnly && !FileIsRegular(out->data))
        return DISK_ERR_FORMAT;
    return DISK_OK;
}

// An extent path comes from, in order: extentPaths[index], taken as given without the checks
// below; the descriptor's entry for split or flat disks; or else the descriptor file itself, whose
// single sparse extent lives in the same file.
int ExtentPath(const VMDK_DISK* disk, const char* path, const TEXT_VIEW* pathView,
               const TEXT_VIEW* extentPaths, u32 index, bool readOnly, OPEN_STATE* state,
               TEXT_BUFFER* out)
{
    if (extentPaths != NULL) {
        if (!TextBufferAssign(out, &extentPaths[index]) || !TextBufferTerminate(out))
            return DISK_ERR_ARGUMENT;
        return DISK_OK;
    }
    if (state->descriptor.split || disk->flat)
        return ResolveExtentPath(pathView, &state->descriptor.extents[index], readOnly, state, out);
    if (!readOnly && !FileIsRegular(path))
        return DISK_ERR_FORMAT;
    TEXT_VIEW view;
    TextViewFromString(&view, path);
    if (!TextBufferAssign(out, &view) || !TextBufferTerminate(out))
        return DISK_ERR_ARGUMENT;
    return DISK_OK;
}

int OpenExtents(VMDK_DISK* disk, const char* path, const TEXT_VIEW* pathView, bool readOnly,
                const TEXT_VIEW* extentPaths, OPEN_STATE* state, u32* total)
{
    u32 count = state->descriptor.extentCount;
    u32 size = disk->flat ? sizeof(VMDK_FLAT_EXTENT) : sizeof(VMDK_SPARSE_EXTENT);
    // The array pointer and extentCount are stored before any extent opens, so a later failure
    // leaves a state VmdkClose can undo.
    void* array = MemAllocArray(count, size);
    if (array == NULL)
        return DISK_ERR_NO_MEMORY;
    if (disk->flat)
        disk->flatExtents = static_cast<VMDK_FLAT_EXTENT*>(array);
    else
        disk->sparseExtents = static_cast<VMDK_SPARSE_EXTENT*>(array);
    disk->extentCount = count;
    for (u32 i = 0; i < count; i++) {
        if (disk->flat)
            VmdkFlatExtentInit(&disk->flatExtents[i]);
        else
            VmdkSparseExtentInit(&disk->sparseExtents[i]);
    }
    if (!disk->flat) {
        // One inflater serves all sparse extents; inflaterReady is set only after init succeeds,
        // so VmdkClose ends only a ready stream.
        if (!VmdkGrainInflaterInit(&disk->inflater))
            return DISK_ERR_NO_MEMORY;
        disk->inflaterReady = 1;
    }
    // One heap path buffer is reused for every extent and freed after the loop.
    char* storage = static_cast<char*>(MemAlloc(VMDK_PATH_CAPACITY));
    if (storage == NULL)
        return DISK_ERR_NO_MEMORY;
    TEXT_BUFFER extentPath;
    TextBufferInit(&extentPath, storage, 0, VMDK_PATH_CAPACITY);
    u64 first = 0;
    int result = DISK_OK;
    for (u32 i = 0; i < count && result == DISK_OK; i++) {
        const VMDK_EXTENT_ENTRY* entry = &state->descriptor.extents[i];
        // Extents are laid end to end, so each starts at the sum of the earlier sizes. For
        // example, sizes 100 and 200 give first sectors 0 and 100 and a total of 300; a running
        // sum above the u32 range is DISK_ERR_FORMAT.
        if (first + entry->sectors > 0xFFFFFFFFull) {
            result = DISK_ERR_FORMAT;
            break;
        }
        result = ExtentPath(disk, path, pathView, extentPaths, i, readOnly, state, &extentPath);
        if (result != DISK_OK)
            break;
        if (disk->flat)
            result = VmdkFlatExtentOpen(&disk->flatExtents[i], extentPath.data, readOnly,
                                        entry->offset * 512, (u32)first, entry->sectors);
        else
            result = VmdkSparseExtentOpen(&disk->sparseExtents[i], extentPath.data, readOnly,
                                          state->descriptor.split != 0, disk->parent,
                                          &disk->inflater, (u32)first, entry->sectors);
        first += entry->sectors;
    }
    MemFree(storage);
    *total = (u32)first;
    return result;
}

u32 SumOfExtents(const VMDK_DESCRIPTOR* descriptor, bool* fits)
{
    // The sum is taken in 64 bits so an overflow past u32 shows in fits; the truncated return
    // value is not used when fits is false.
    u64 sum = 0;
    for (u32 i = 0; i < descriptor->extentCount; i++)
        sum += descriptor->extents[i].sectors;
    *fits = sum <= 0xFFFFFFFFull;
    return (u32)sum;
}

int OpenDisk(VMDK_DISK* disk, const char* path, bool readOnly, const TEXT_VIEW* extentPaths,
             int parentMode, OPEN_STATE* state)
{
    TEXT_VIEW pathView;
    TextViewFromString(&pathView, path);
    if (!TextBufferAssign(&disk->path, &pathView) || !TextBufferTerminate(&disk->path))
        return DISK_ERR_ARGUMENT;
    int result = ReadDescriptorFile(path, state);
    if (result != DISK_OK)
        return result;
    bool fits;
    u32 sum = SumOfExtents(&state->descriptor, &fits);
    // An offset of a flat extent must stay addressable in bytes.
    if (!fits)
        return DISK_ERR_FORMAT;
    bool hasParent = state->descriptor.hasParent != 0;
    // VMDK_PARENT_SKIP is refused for a base disk; for a child it opens no parent and sets
    // parentMissing.
    if (!hasParent && parentMode == VMDK_PARENT_SKIP)
        return DISK_ERR_FORMAT;
    if (hasParent && parentMode != VMDK_PARENT_SKIP) {
        // The parent opens before the extents, because sparse extents receive disk->parent when
        // they open.
        result = OpenParent(disk, &pathView, sum, parentMode, state);
        if (result != DISK_OK)
            return result;
    }
    if (hasParent && parentMode == VMDK_PARENT_SKIP)
        disk->parentMissing = 1;
    // flat selects which extent array and which open function OpenExtents uses.
    disk->flat = state->descriptor.flat;
    u32 total;
    result = OpenExtents(disk, path, &pathView, readOnly, extentPaths, state, &total);
    // The distinct-file check runs only for writable opens.
    if (result == DISK_OK && !readOnly)
        result = VmdkCheckDistinctExtentFiles(disk);
    if (result != DISK_OK)
        return result;
    // Geometry comes from the parent when one is open, and the extents' total must equal it. A
    // child without an open parent gets zero heads and sectors; a base disk takes heads and
    // sectors from its descriptor.
    if (disk->parent != NULL) {
        ImageGetGeometry(disk->parent, &disk->geometry);
        if (disk->geometry.totalSectors != total)
            return DISK_ERR_FORMAT;
    } else if (hasParent) {
        DISK_GEOMETRY geometry = {total, 0, 0, 512};
        disk->geometry = geometry;
    } else {
        DISK_GEOMETRY geometry = {total, state->descriptor.heads, state->descriptor.sectors, 512};
        disk->geometry = geometry;
    }
    // The disk takes over the text buffer, and state->text.data is cleared so VmdkOpen does not
    // free it; the descriptor is copied too, since its views point into that text.
    disk->descriptorText = state->text;
    state->text.data = NULL;
    std::memcpy(&disk->descriptor, &state->descriptor, sizeof(disk->descriptor));
    return DISK_OK;
}

} // namespace

int VmdkOpen(VMDK_DISK* disk, const char* path, bool readOnly, const TEXT_VIEW* extentPaths,
             int parentMode)
{
    // Initialising first means an early failure leaves the disk in its initial state and VmdkClose
    // can run on any later failure.
    VmdkDiskInit(disk);
    OPEN_STATE* state = static_cast<OPEN_STATE*>(MemAlloc(sizeof(OPEN_STATE)));
    if (state == NULL)
        return DISK_ERR_NO_MEMORY;
    TextBufferInit(&state->text, NULL, 0, 0);
    int result = OpenDisk(disk, path, readOnly, extentPaths, parentMode, state);
    // The text is freed here only when OpenDisk did not hand it to the disk; once handed over,
    // data is NULL.
    MemFree(state->text.data);
    MemFree(state);
    if (result != DISK_OK)
        VmdkClose(disk);
    return result;
}

int VmdkOpenFile(VMDK_DISK* disk, const char* path, bool readOnly, int parentMode)
{
    return VmdkOpen(disk, path, readOnly, NULL, parentMode);
}

int VmdkOpenWithExtentPaths(VMDK_DISK* disk, const char* path, bool readOnly,
                            const TEXT_VIEW* extentPaths)
{
    // Caller-given extent paths always run with VMDK_PARENT_REQUIRED.
    return VmdkOpen(disk, path, readOnly, extentPaths, VMDK_PARENT_REQUIRED);
}

VMDK_DESCRIPTOR* VmdkGetDescriptor(VMDK_DISK* disk)
{
    // The pointer refers into the disk and is valid until the disk is closed or reopened.
    return &disk->descriptor;
}
