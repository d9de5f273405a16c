// The descriptor texts of the chain operations: a child relinked to its grandparent, and an
// independent child built from its chain's base.
#include "disklib/vmdk/vmdk_chain_parts.h"

#include <string.h>

#include "disklib/base/file.h"
#include "disklib/base/memory.h"
#include "disklib/base/path.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_change.h"
#include "disklib/vmdk/vmdk_chain.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;

// The relative hint for the two normalised paths.
bool MakeRelativeHint(const char* childPath, const char* parentPath, TEXT_BUFFER* out)
{
    TEXT_VIEW child;
    TEXT_VIEW target;
    TextViewFromString(&child, childPath);
    TextViewFromString(&target, parentPath);
    TEXT_VIEW childFolder;
    TEXT_VIEW targetFolder;
    TEXT_VIEW targetName;
    TextViewSplitPath(&child, &childFolder, NULL, kUtf8);
    TextViewSplitPath(&target, &targetFolder, &targetName, kUtf8);
    if (TextViewCompareWhole(&childFolder, &targetFolder, kUtf8) == 0) {
        return TextBufferAssign(out, &targetName);
    }
    return PathIsAbsolute(&child, kUtf8) && PathIsAbsolute(&target, kUtf8) &&
           PathMakeRelative(&child, &target, out, kUtf8);
}

}  // namespace

// Even an absolute hint is written normalised: a link with repeated '/' is not a valid path
// in a descriptor, and the disk would not open again.
bool VmdkChainHintFor(const char* childPath, const char* parentPath, bool absolute,
                      TEXT_BUFFER* out)
{
    out->length = 0;
    char* storage = (char*)MemAllocArray(2, VMDK_CHAIN_PATH_BYTES);
    if (storage == NULL) {
        return false;
    }
    char* childNormal = storage;
    char* parentNormal = storage + VMDK_CHAIN_PATH_BYTES;
    TEXT_VIEW parent;
    bool made = VmdkChainNormalize(parentPath, parentNormal) &&
                (absolute ? TextBufferAssign(out, TextViewFromString(&parent, parentNormal))
                          : VmdkChainNormalize(childPath, childNormal) &&
                                MakeRelativeHint(childNormal, parentNormal, out));
    MemFree(storage);
    if (!made || !TextBufferTerminate(out)) {
        out->length = 0;
        return false;
    }
    return true;
}

namespace {

// The disk's text rewritten in its own encoding into a new buffer of VMDK_CHAIN_TEXT_BYTES.
int Rewrite(const VMDK_CHAIN_DISK* disk, TEXT_ENCODING outEnc,
            const VMWARE_VMDK_CHANGE_PARAM* change, TEXT_ENCODING valueEnc,
            TEXT_ENCODING pathEnc, TEXT_BUFFER* out)
{
    TEXT_VIEW source;
    TextBufferView(&disk->text, &source);
    char* data = (char*)MemAlloc(VMDK_CHAIN_TEXT_BYTES);
    if (data == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TextBufferInit(out, data, 0, VMDK_CHAIN_TEXT_BYTES);
    if (!VmdkRewriteDescriptor(&source, disk->descriptor->textEncoding, out, outEnc, change,
                               valueEnc, pathEnc)) {
        MemFree(data);
        TextBufferInit(out, NULL, 0, 0);
        return DISK_ERR_FORMAT;
    }
    return DISK_OK;
}

void SetText(VMDK_CHANGE_TEXT* key, const TEXT_VIEW* value)
{
    key->set = 1;
    key->remove = 0;
    key->value = *value;
}

// The disk the parent's own link names, resolved against the parent's path: DISK_ERR_FORMAT
// when the link does not resolve, or when it names the child itself. Such a parent closes a
// loop of links, and relinking would leave the child naming itself as its parent.
int ResolveGrandparent(const char* childPath, const char* parentPath,
                       const VMDK_DESCRIPTOR* parentDescriptor, char* grandparent,
                       char* childNormal)
{
    if (!VmdkChainResolve(&parentDescriptor->parentFileNameHint, parentDescriptor->textEncoding,
                          parentPath, grandparent) ||
        !VmdkChainNormalize(childPath, childNormal)) {
        return DISK_ERR_FORMAT;
    }
    bool namesChild =
        strcmp(grandparent, childNormal) == 0 || FileIsSameFile(grandparent, childPath);
    return namesChild ? DISK_ERR_FORMAT : DISK_OK;
}

}  // namespace

int VmdkChainRelinkText(const char* childPath, const VMDK_CHAIN_DISK* child,
                        const char* parentPath, const VMDK_CHAIN_DISK* parent, bool absolute,
                        TEXT_BUFFER* out)
{
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    char* paths = (char*)MemAllocArray(3, VMDK_CHAIN_PATH_BYTES);
    int result = change != NULL && paths != NULL ? DISK_OK : DISK_ERR_NO_MEMORY;
    char* grandparent = paths;
    char* childNormal = paths + VMDK_CHAIN_PATH_BYTES;
    TEXT_BUFFER hint;
    TextBufferInit(&hint, paths + 2 * VMDK_CHAIN_PATH_BYTES, 0, VMDK_CHAIN_PATH_BYTES);
    const VMDK_DESCRIPTOR* parentDescriptor = parent->descriptor;
    if (result == DISK_OK) {
        result = ResolveGrandparent(childPath, parentPath, parentDescriptor, grandparent,
                                    childNormal);
    }
    // A hint that cannot be written (too long, or no relative way to the grandparent) is a
    // chain this descriptor cannot describe, not a shortage of memory.
    if (result == DISK_OK && !VmdkChainHintFor(childPath, grandparent, absolute, &hint)) {
        result = DISK_ERR_FORMAT;
    }
    if (result == DISK_OK) {
        // parentCID comes in the parent's encoding and the hint in UTF-8; the rewriter
        // converts both into the child's encoding. Extent lines stay as they are.
        TEXT_VIEW hintView;
        TextBufferView(&hint, &hintView);
        SetText(&change->parentCid, &parentDescriptor->parentCid);
        SetText(&change->parentFileNameHint, &hintView);
        change->extentCount = child->descriptor->extentCount;
        result = Rewrite(child, child->descriptor->textEncoding, change,
                         parentDescriptor->textEncoding, kUtf8, out);
    }
    MemFree(paths);
    MemFree(change);
    return result;
}

int VmdkChainIndependentText(const VMDK_CHAIN_DISK* child, const VMDK_CHAIN_DISK* base,
                             TEXT_BUFFER* out)
{
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    if (change == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    // The base's text supplies the keys of a base disk (parentCID, ddb values); the child's
    // CID and extents describe the copy, whose extents are always sparse, so createType and
    // the extent words follow the child's layout rather than the base's.
    const VMDK_DESCRIPTOR* descriptor = child->descriptor;
    TEXT_ENCODING enc = descriptor->textEncoding;
    TEXT_VIEW createType;
    TextViewFromString(&createType,
                       VmdkCreateTypeName(descriptor->split ? VMDK_CREATE_TWO_GB_SPARSE
                                                            : VMDK_CREATE_MONOLITHIC_SPARSE));
    SetText(&change->cid, &descriptor->cid);
    SetText(&change->createType, &createType);
    change->extentCount = descriptor->extentCount;
    int result = DISK_OK;
    for (u32 i = 0; i < descriptor->extentCount && result == DISK_OK; ++i) {
        const VMDK_EXTENT_ENTRY* extent = &descriptor->extents[i];
        if (!VmdkChangeSetExtent(change, i, extent->sectors, &extent->fileName, true)) {
            result = DISK_ERR_FORMAT;
        }
    }
    if (result == DISK_OK) {
        result = Rewrite(base, enc, change, enc, enc, out);
    }
    MemFree(change);
    return result;
}
