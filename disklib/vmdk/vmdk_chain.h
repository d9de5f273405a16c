// Operations along a chain of VMDK child disks: make a child independent of its parent, merge
// a child into its parent, relink a child to its grandparent, let a child absorb its parent's
// own grains, find the base of a chain, and remove a disk's files.
//
// None of them changes a file in use: every file that would change is copied to target +
// "_VEK_TEMP" first, the change is made in the copy, and the pair is recorded in the caller's
// file-replacement record. Each temporary is told to the caller (file_made.h) as soon as it
// exists, before the first byte goes into it. The caller commits the record (the targets are replaced) or rolls it
// back (the temporaries are removed). On failure or cancel the record holds exactly the
// temporaries that exist. Only VmdkDeleteFiles removes files, and only extent files that lie in
// the descriptor's own folder.
//
// Extent files are found as VmdkOpen finds them: the file itself for a monolithic sparse disk,
// the names of the extent lines resolved against the descriptor's folder otherwise. All paths
// are terminated UTF-8 with '/' separators.
#ifndef DISKLIB_VMDK_VMDK_CHAIN_H
#define DISKLIB_VMDK_VMDK_CHAIN_H

#include "disklib/base/file_replace.h"
#include "disklib/vmdk/descriptor.h"

enum {
    // Parent links followed before a chain is taken for a loop.
    VMDK_CHAIN_MAX_DEPTH = 256
};

// The caller's progress pair, handed as context to VmdkProgressPercent.
struct PROGRESS_PERCENT_CONTEXT {
    PROGRESS_CALLBACK callback;   // may be NULL: always go on
    void* user;
};

// A PROGRESS_CALLBACK for file copies: asks context's callback with (percent done, 100). A
// total of 0 (an empty file) counts as 100 percent. context is a PROGRESS_PERCENT_CONTEXT*.
bool VmdkProgressPercent(u64 done, u64 total, void* context);

// Follows the parent links from the disk at path to the first disk without one. On success
// baseText holds that disk's descriptor text (MemFree baseText->data) and baseDescriptor, when
// given, its parsed descriptor. DISK_ERR_FORMAT for a link that does not resolve or open, and
// for a chain longer than VMDK_CHAIN_MAX_DEPTH (a loop); the reader's errors otherwise.
int VmdkFindChainBase(const TEXT_VIEW* path, TEXT_BUFFER* baseText,
                      VMDK_DESCRIPTOR* baseDescriptor);

// Prepares in set a copy of the child that holds all of its data and has no parent link.
// parentPath must be the disk the child's link names.
int VmdkMakeIndependent(const char* childPath, const char* parentPath, VMDK_FILE_SET* set,
                        PROGRESS_CALLBACK progress, void* user);
// Prepares in group copies of the parent's extent files that hold the parent's data overlaid
// with everything the child has written. The child is not changed.
int VmdkMergeIntoParent(const char* childPath, const char* parentPath, FILE_REPLACE_GROUP* group,
                        PROGRESS_CALLBACK progress, void* user);
// Prepares in slot a copy of the child's descriptor that names the parent's parent as parent.
int VmdkRelinkToGrandparent(const char* childPath, const char* parentPath, bool absolute,
                            FILE_REPLACE_SLOT* slot, PROGRESS_CALLBACK progress, void* user);
// Prepares in set copies of the child's extents that also hold the grains the parent holds
// itself, and a descriptor that names the parent's parent.
int VmdkAbsorbParent(const char* childPath, const char* parentPath, bool absolute,
                     VMDK_FILE_SET* set, PROGRESS_CALLBACK progress, void* user);
// Removes a disk's extent files and its descriptor file. Every extent is checked before the
// first removal. removeVariant is accepted for the callers; both values remove alike.
int VmdkDeleteFiles(const char* path, bool removeVariant);
// Calls visit with every file VmdkDeleteFiles would remove, the extent files first and the
// descriptor file (path itself) last; nothing is visited when a descriptor cannot be read or
// names an extent outside its folder. 0 or the reader's error.
typedef void (*VMDK_FILE_VISIT)(const char* path, void* user);
int VmdkListFiles(const char* path, VMDK_FILE_VISIT visit, void* user);

#endif
