// Names of the extent files of a new disk, made from the disk file's own name.
#include "disklib/vmdk/vmdk_create_parts.h"

#include <cstring>

#include "disklib/base/formatter.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;

// A terminated, non-empty name without a folder.
bool IsUsableName(const char* name)
{
    // memchr proves a terminator lies within VMDK_NEW_NAME_BYTES before strchr and later strcmp
    // read the name.
    return memchr(name, 0, VMDK_NEW_NAME_BYTES) != NULL && name[0] != 0 &&
           strchr(name, '/') == NULL;
}

// Compares each extent's name with every earlier one, so the second of two equal names is
// reported.
bool SameNameEarlier(const VMDK_NEW_EXTENT* extents, u32 index)
{
    for (u32 i = 0; i < index; ++i) {
        if (strcmp(extents[i].name, extents[index].name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool VmdkCreateExtentName(const char* diskPath, int form, u32 number, char* out, u32 capacity)
{
    TEXT_VIEW path;
    TEXT_VIEW name;
    TEXT_VIEW base;
    TEXT_VIEW extension;
    TextViewFromString(&path, diskPath);
    TextViewSplitPath(&path, NULL, &name, kUtf8);
    TextViewSplitFileName(&path, NULL, &base, &extension, kUtf8);
    TEXT_BUFFER buffer;
    TextBufferInit(&buffer, out, 0, capacity);
    switch (form) {
    case VMDK_NAME_SPLIT:
        // %03u pads the 1-based number to three digits: number 2 gives s002.
        return TextPrint(&buffer, kUtf8, "%t-s%03u.%t", kUtf8, base, kUtf8, number, extension,
                         kUtf8);
    case VMDK_NAME_SINGLE_SPARSE:
        return TextPrint(&buffer, kUtf8, "%t", kUtf8, name, kUtf8);
    case VMDK_NAME_SINGLE_FLAT:
        return TextPrint(&buffer, kUtf8, "%t-flat.%t", kUtf8, base, kUtf8, extension, kUtf8);
    // An unknown form writes nothing and gives false.
    default:
        return false;
    }
}

bool VmdkSiblingPath(const char* diskPath, const char* name, char* out, u32 capacity)
{
    TEXT_VIEW path;
    TEXT_VIEW folder;
    TEXT_VIEW nameView;
    TextViewFromString(&path, diskPath);
    TextViewSplitPath(&path, &folder, NULL, kUtf8);
    TextViewFromString(&nameView, name);
    TEXT_BUFFER buffer;
    TextBufferInit(&buffer, out, 0, capacity);
    // False when folder and name together, plus the terminator, do not fit capacity.
    return TextBufferAssignPair(&buffer, &folder, &nameView) && TextBufferTerminate(&buffer);
}

u64 VmdkNewDiskSectors(const VMDK_NEW_DISK_PARAM* description)
{
    // Sum of every extent's sectors; a description with no extents gives 0.
    u64 sum = 0;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    for (u32 i = 0; i < description->extentCount; ++i) {
        sum += extents[i].sectors;
    }
    return sum;
}

int VmdkNameNewExtents(VMDK_NEW_DISK_PARAM* description, const char* destination)
{
    VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    u32 count = description->extentCount;
    bool single = !description->split;
    for (u32 i = 0; i < count; ++i) {
        char* name = extents[i].name;
        // One sparse file holds its own descriptor, so its extent is the destination itself
        // whatever name was asked for.
        bool ownFile = single && description->extentKind == VMDK_NEW_EXTENT_SPARSE;
        // Caller-supplied names are kept, except for a single sparse extent, which is always
        // renamed.
        if (ownFile || name[0] == 0) {
            // Split disks number their extents from i+1 (1, 2, ...). Unsplit disks take the
            // own-name form when sparse and the flat form otherwise.
            int form = !single        ? VMDK_NAME_SPLIT
                       : ownFile      ? VMDK_NAME_SINGLE_SPARSE
                                      : VMDK_NAME_SINGLE_FLAT;
            if (!VmdkCreateExtentName(destination, form, i + 1, name, VMDK_NEW_NAME_BYTES)) {
                return DISK_ERR_ARGUMENT;
            }
        }
        // Generated and supplied names alike must be terminated, non-empty, folder-free and
        // unique.
        if (!IsUsableName(name) || SameNameEarlier(extents, i)) {
            return DISK_ERR_ARGUMENT;
        }
    }
    return DISK_OK;
}
