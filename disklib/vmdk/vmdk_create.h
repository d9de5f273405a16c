// Making and changing VMDK files as a whole: a new disk copied from any open image, a new
// empty child of an open VMDK disk, and a changed descriptor for an open disk.
#ifndef DISKLIB_VMDK_VMDK_CREATE_H
#define DISKLIB_VMDK_VMDK_CREATE_H

#include "disklib/image/disk_handle.h"
#include "disklib/vmdk/descriptor_change.h"
#include "disklib/vmdk/descriptor_generate.h"

struct VMDK_DISK;

// How VmdkCreateFromImage uses a VMDK source's descriptor (VMDK_NEW_DISK_PARAM::policy).
enum {
    VMDK_COPY_GENERATE = 0,         // always a generated descriptor
    VMDK_COPY_KEEP_OR_PARAM = 1,    // VMDK source: rewritten, hardware version and adapter kept
                                    // from the source chain, the parameters where it has none
    VMDK_COPY_PARAM = 2,            // VMDK source: rewritten with the parameters' values
    VMDK_COPY_KEEP = 3,             // VMDK source only: rewritten, both values from the chain
    VMDK_COPY_PARAM_VMDK_ONLY = 4,  // VMDK source only: as VMDK_COPY_PARAM
    VMDK_COPY_POLICY_COUNT = 5
};

// Sectors of the descriptor area embedded in a new single-file sparse disk.
enum { VMDK_EMBEDDED_DESCRIPTOR_SECTORS = 20 };

// Writes a new disk at destination (the descriptor file; for a single sparse extent, the disk
// file itself) holding the source's contents. volumes (may be NULL) lets the sparse writer skip
// sectors no file system uses. The new descriptor always describes the files written: its
// createType and extent lines follow the new layout. Nothing is written when the description
// cannot be used or a file to be written is one the source reads. Returns DISK_OK,
// DISK_CANCELLED or an error; files written before a failure stay for the caller to remove.
int VmdkCreateFromImage(const char* destination, DISK_HANDLE* source, const VOLUME_LIST* volumes,
                        PROGRESS_CALLBACK progress, void* user, const VMDK_NEW_DISK_PARAM* param);
// The same with every file made inside the open folder folderFd (name: the descriptor file's
// name there, no folder part) with the permission bits mode from its creation, each created
// exclusively (a name already there, a link too, fails it). A folderFd below 0 takes name as
// a path and mode as unused (VmdkCreateFromImage).
int VmdkCreateFromImageAt(int folderFd, const char* name, u32 mode, DISK_HANDLE* source,
                          const VOLUME_LIST* volumes, PROGRESS_CALLBACK progress, void* user,
                          const VMDK_NEW_DISK_PARAM* param);

// Writes a new, empty child disk of the open parent at childPath. parentPath is the path the
// parent was opened by; absoluteHint writes it (normalised) as parentFileNameHint, else the hint
// is the parent's name (same folder) or its path relative to the child's folder, both paths
// taken normalised.
int VmdkCreateChild(VMDK_DISK* parent, const char* parentPath, const char* childPath,
                    bool absoluteHint);

// Rewrites the open disk's descriptor with the change (valueEnc and outEnc as for
// VmdkRewriteDescriptor) and brings the open disk up to date. A separate descriptor file
// (change->descriptorPath) is replaced whole; an embedded one is written into its area. The
// new text is checked before anything is written (it parses and fits, and its parent link can
// be followed: VmdkCheckChangedLink), and on failure the file is unchanged. The disk stays open,
// except after a failed reopen of a separate descriptor.
int VmdkApplyChanges(VMDK_DISK* disk, VMWARE_VMDK_CHANGE_PARAM* change, TEXT_ENCODING valueEnc,
                     TEXT_ENCODING outEnc);

#endif
