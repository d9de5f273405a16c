// The pieces of disk creation: naming new extent files, choosing the new disk's description
// from the copy policy, checking a new descriptor text, and refusing to write a file that the
// source reads.
#ifndef DISKLIB_VMDK_VMDK_CREATE_PARTS_H
#define DISKLIB_VMDK_VMDK_CREATE_PARTS_H

#include "disklib/vmdk/vmdk_create.h"

// Forms of generated extent file names.
enum {
    VMDK_NAME_SPLIT = 0,          // base-s001.ext, base-s002.ext, ...
    VMDK_NAME_SINGLE_SPARSE = 1,  // the disk file's own name
    VMDK_NAME_SINGLE_FLAT = 2     // base-flat.ext
};

// Writes the extent name of the given form for the disk at diskPath into out (terminated UTF-8,
// no folder). number counts from 1 (split form only). False when it does not fit.
bool VmdkCreateExtentName(const char* diskPath, int form, u32 number, char* out, u32 capacity);
// out = the folder of diskPath followed by name (terminated UTF-8). False when it does not fit.
bool VmdkSiblingPath(const char* diskPath, const char* name, char* out, u32 capacity);
// Names the extents of a description whose names are empty; a single sparse extent is always
// the destination file itself. DISK_ERR_ARGUMENT for a name that does not fit or names a folder,
// and for two extents of one name.
int VmdkNameNewExtents(VMDK_NEW_DISK_PARAM* description, const char* destination);

// The description of the copy of source under param's policy. For a VMDK source whose
// descriptor is rewritten (*rewrite true) the change set receives the values the policy settles
// (virtualHWVersion and adapterType, and the keys inherited from the source's parents).
// *description is MemAlloc'ed. DISK_ERR_ARGUMENT for a policy that does not fit the source or a
// value the policy needs and nobody has; DISK_ERR_NO_MEMORY.
int VmdkChooseCopyDescription(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* param,
                              VMWARE_VMDK_CHANGE_PARAM* change,
                              VMDK_NEW_DISK_PARAM** description, bool* rewrite);

// The VMDK source's descriptor rewritten for the copy described: a base disk (CID fffffffe,
// parentCID ffffffff, no parent hint) whose createType and extent lines are those of the new
// layout, with geometry keys from the source geometry where neither the descriptor nor the
// change has them. out is MemAlloc'ed (MemFree out->data). DISK_ERR_ARGUMENT (text that does
// not convert), DISK_ERR_FORMAT, DISK_ERR_NO_MEMORY.
int VmdkCopyRewriteText(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* description,
                        VMWARE_VMDK_CHANGE_PARAM* change, TEXT_BUFFER* out);
// The text of a new disk must parse as a base disk (a child disk with hasParent) of exactly the described layout (createType,
// split, flat, extent count and sizes) and, when embedded, fit the embedded area of
// VMDK_EMBEDDED_DESCRIPTOR_SECTORS. DISK_OK or DISK_ERR_FORMAT.
int VmdkCheckNewDiskText(const TEXT_VIEW* text, const VMDK_NEW_DISK_PARAM* description,
                         bool hasParent);
// createType of a new disk of the description.
int VmdkNewDiskCreateType(const VMDK_NEW_DISK_PARAM* description);
// True when the description keeps its descriptor in the extent file.
bool VmdkNewDiskIsEmbedded(const VMDK_NEW_DISK_PARAM* description);

// Sectors of all extents of the description.
u64 VmdkNewDiskSectors(const VMDK_NEW_DISK_PARAM* description);

// True when path names an existing file that the image reads: a VMDK's descriptor or extent
// files, a KTR image's data file, those of any parent or viewed image (same device and inode).
bool VmdkImageUsesFile(const DISK_HANDLE* image, const char* path);
bool VmdkDiskUsesFile(const VMDK_DISK* disk, const char* path);
// The same without the disk's own descriptor file: its extents and its parents' files.
bool VmdkDiskDataUsesFile(const VMDK_DISK* disk, const char* path);

// Whether the reader (an image, a disk) reads the file at path.
typedef bool (*VMDK_FILE_USE_TEST)(const void* reader, const char* path);
// Refuses (DISK_ERR_ARGUMENT) a new disk at destination when its descriptor file or one of its
// extent files (beside it) is a file the reader reads, or an extent would be the descriptor.
int VmdkCheckNewFiles(const char* destination, const VMDK_NEW_DISK_PARAM* description,
                      VMDK_FILE_USE_TEST uses, const void* reader);

// The parent link of a changed descriptor, before it is written to descriptorPath (where the
// disk will be opened from): DISK_OK for a descriptor without link. Otherwise the link must be
// a valid path that fits (DISK_ERR_FORMAT) and must not lead to this disk's own files
// (DISK_ERR_FORMAT). A link other than the disk's current one must name a disk that opens
// (the open's error) and whose chain does not come back through this disk (DISK_ERR_FORMAT);
// the current link is kept even when its parent is missing.
int VmdkCheckChangedLink(const VMDK_DISK* disk, const char* descriptorPath,
                         const VMDK_DESCRIPTOR* changed);

// A zero-padded copy of text in an area of VMDK_EMBEDDED_DESCRIPTOR_SECTORS sectors, for
// embedding; NULL when memory is exhausted or the text does not fit.
char* VmdkEmbeddedArea(const TEXT_VIEW* text);

#endif
