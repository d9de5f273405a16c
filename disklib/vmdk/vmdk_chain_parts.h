// The pieces the chain operations share: a disk's descriptor read from its path, its extent
// files found as VmdkOpen finds them, copies into temporaries, and the new descriptor texts.
#ifndef DISKLIB_VMDK_VMDK_CHAIN_PARTS_H
#define DISKLIB_VMDK_VMDK_CHAIN_PARTS_H

#include "disklib/base/file_replace.h"
#include "disklib/vmdk/descriptor.h"

enum {
    // Room for a rewritten descriptor of a chain operation.
    VMDK_CHAIN_TEXT_BYTES = 131072
};

// A disk's parsed descriptor and the text its views point into.
struct VMDK_CHAIN_DISK {
    VMDK_DESCRIPTOR* descriptor;   // MemAlloc'ed
    TEXT_BUFFER text;              // the reader's buffer, MemAlloc'ed
};

void VmdkChainDiskInit(VMDK_CHAIN_DISK* disk);
// Opens path read-only and reads its descriptor: DISK_ERR_OPEN, DISK_ERR_NO_MEMORY or the
// reader's errors. On failure the disk stays empty.
int VmdkChainDiskLoad(VMDK_CHAIN_DISK* disk, const char* path);
void VmdkChainDiskFree(VMDK_CHAIN_DISK* disk);

// The child must have a parent link, and that link must name parentPath (the same file):
// DISK_ERR_FORMAT otherwise.
int VmdkChainCheckParentLink(const char* childPath, const VMDK_CHAIN_DISK* child,
                             const char* parentPath);
// Sectors of all extents of the descriptor.
u64 VmdkChainSectors(const VMDK_DESCRIPTOR* descriptor);

// A disk that must itself have a parent (the parent of a relink or absorb): DISK_ERR_FORMAT
// for a base disk.
int VmdkChainRequireChild(const VMDK_CHAIN_DISK* disk);

// The extent files of a disk, each a terminated UTF-8 path of VMDK_CHAIN_PATH_BYTES.
enum { VMDK_CHAIN_PATH_BYTES = 4096 };
struct VMDK_CHAIN_PATHS {
    u32 count;
    char* paths;   // count x VMDK_CHAIN_PATH_BYTES, MemAlloc'ed
};

void VmdkChainPathsInit(VMDK_CHAIN_PATHS* paths);
void VmdkChainPathsFree(VMDK_CHAIN_PATHS* paths);
const char* VmdkChainPath(const VMDK_CHAIN_PATHS* paths, u32 index);
// The extent files as VmdkOpen finds them: a monolithic sparse disk's one extent is
// descriptorPath itself (as given); the others are the names resolved against its folder, which
// must lie in that folder, differ from the descriptor file and from each other. DISK_ERR_FORMAT
// when one does not; DISK_ERR_NO_MEMORY.
int VmdkChainExtentPaths(const char* descriptorPath, const VMDK_DESCRIPTOR* descriptor,
                         VMDK_CHAIN_PATHS* out);
// path normalised (repeated '/' as one, "." and ".." taken out) into out (VMDK_CHAIN_PATH_BYTES,
// UTF-8, terminated), the form in which resolved links are compared. False when it does not fit
// or climbs above the root.
bool VmdkChainNormalize(const char* path, char* out);
// Resolves a file name of a descriptor (in nameEnc) against the folder of basePath into out
// (VMDK_CHAIN_PATH_BYTES, UTF-8, normalised, terminated), as VmdkOpen resolves parent links and
// extent names. False for an empty or invalid name, or a result that does not fit.
bool VmdkChainResolve(const TEXT_VIEW* name, TEXT_ENCODING nameEnc, const char* basePath,
                      char* out);
// True when the disk's descriptor lives inside its single sparse extent.
bool VmdkChainIsEmbedded(const VMDK_DESCRIPTOR* descriptor);

// Copies the entry's target to its temporary with percent progress. DISK_OK, DISK_CANCELLED
// or DISK_ERR_CREATE; on cancel or failure the partial temporary is removed again, so only a
// complete copy is left for the caller to record.
int VmdkChainCopyToTemporary(const FILE_REPLACE_ENTRY* entry, PROGRESS_CALLBACK progress,
                             void* user);

// Checks a new descriptor text before anything is written: it must parse, describe a disk of
// the same layout (split flag and extent count) as the one it replaces, and, for an embedded
// descriptor, fit the descriptor area of that disk's file. DISK_ERR_FORMAT otherwise.
int VmdkChainCheckNewText(const char* diskPath, const VMDK_DESCRIPTOR* old,
                          const TEXT_VIEW* text);
// Writes the new descriptor text into the slot's temporary: a descriptor file of its own for a
// split disk (the slot becomes active once the file exists); for a disk with an embedded
// descriptor, into the descriptor area of the already copied temporary (the slot becomes
// active first, as it stands for that copy).
int VmdkChainStoreText(const VMDK_DESCRIPTOR* old, const TEXT_VIEW* text, FILE_REPLACE_SLOT* slot);

// The parentFileNameHint by which the disk at childPath names the disk at parentPath, both
// taken normalised (so repeated '/' in either never add or hide a folder): that path with
// absolute; else its file name when both lie in one folder, or the path relative to the child's
// folder (both paths absolute). Written into out (UTF-8, terminated); false when it cannot be
// made or does not fit.
bool VmdkChainHintFor(const char* childPath, const char* parentPath, bool absolute,
                      TEXT_BUFFER* out);

// The child's descriptor rewritten to name the parent's parent: parentCID and
// parentFileNameHint from the parent. out gets VMDK_CHAIN_TEXT_BYTES (MemFree out->data).
int VmdkChainRelinkText(const char* childPath, const VMDK_CHAIN_DISK* child,
                        const char* parentPath, const VMDK_CHAIN_DISK* parent, bool absolute,
                        TEXT_BUFFER* out);
// The chain base's descriptor rewritten for an independent child: the child's CID and extent
// lines, and a createType that matches the child's extents.
int VmdkChainIndependentText(const VMDK_CHAIN_DISK* child, const VMDK_CHAIN_DISK* base,
                             TEXT_BUFFER* out);

#endif
