// Changing the parent link of one child disk of a node: the disk is opened, its link shown to
// the user, and the new link written into its descriptor by the disk library, which checks it
// again and leaves the files as they were when it refuses or fails.
#ifndef VMTREE_SUPPORT_DISK_PARENT_LINK_H
#define VMTREE_SUPPORT_DISK_PARENT_LINK_H

#include <functional>
#include <string>

#include "vmtree/support/disk_image_holder.h"

// Texts of the error boxes of a link change.
enum {
    TEXT_DISK_NOT_VMDK = 22,          // the disk does not open as a VMDK disk; %0 its path
    TEXT_LINK_NOT_CHANGED = 23,       // the library refused or failed the change
    TEXT_LINK_NOT_WRITABLE = 122,     // an empty link, or one that is no valid path
    TEXT_DISK_LINK_PLANTED = 143      // a link at the disk's name or on the way to it that
                                      // another account could have put there; %0 the link
};

// Shows the link of the disk at diskPath and asks for a new one: true with newLink set when
// the user accepts (also with the text unchanged), false when cancelled.
typedef std::function<bool(const std::wstring& diskPath, const std::wstring& link,
                           std::wstring& newLink)>
    PARENT_LINK_QUESTION;

// What a link change came to, and the error box the caller shows for it.
struct PARENT_LINK_EDIT {
    int result = 1;            // the library's code; 1 when nothing was to be written
    int messageText = -1;      // text of the error box, -1 for none
    std::wstring argument;     // its %0; empty for a box without one
};

// Writes link as the parentFileNameHint of the open VMDK disk whose descriptor (or single
// sparse file) is diskPath, keeping every other line. The link must be writable
// (IsWritableParentLink): otherwise DISK_ERR_ARGUMENT and nothing is written.
int WriteParentLink(CDiskImage& image, const std::wstring& diskPath, const std::wstring& link);

// The disk storedName of a node (relative to folder, or absolute): opened writable with its
// parent optional, so a disk whose parent is missing can be pointed at it again; a base disk
// changes nothing and asks nothing. The question gets the resolved path and the current link.
// The disk is reached as a walk reaches files (OpenFileByTrustedWay): a link at its name, or
// on the way, that another account could have put there is refused before anything is read.
PARENT_LINK_EDIT EditDiskParentLink(const std::wstring& storedName, const std::wstring& folder,
                                    const PARENT_LINK_QUESTION& ask);

#endif
