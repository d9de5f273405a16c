// The descriptor text of a copy rewritten from a VMDK source, and the check every new
// descriptor passes before a file is written.
#include "disklib/vmdk/vmdk_create_parts.h"

#include <cstring>

#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/sparse_header.h"
#include "disklib/vmdk/vmdk_disk.h"

namespace {

// kBaseCid and kNoParentCid are the literal values FillChange writes into the cid and parentCid
// keys of every copy's descriptor.
const char kBaseCid[] = "fffffffe";
const char kNoParentCid[] = "ffffffff";
// Output capacity is max(extentCount × kExtentLineBytes, kMinTextBytes) plus the source text
// length; for example, 2 extents give 8320, so the buffer is 10240 + length, while 3 extents give
// 12480 + length.
const u32 kExtentLineBytes = 4160;
const u32 kMinTextBytes = 10240;
// Both VmdkCheckNewDiskText and VmdkEmbeddedArea refuse text longer than this for an embedded
// descriptor.
const u32 kEmbeddedBytes = VMDK_EMBEDDED_DESCRIPTOR_SECTORS * VMDK_SECTOR_SIZE;

// Builds the view in storage and copies it into the key, clearing remove so the key is written
// rather than deleted.
void SetText(VMDK_CHANGE_TEXT* key, const char* ascii, TEXT_VIEW* storage)
{
    TextViewFromString(storage, ascii);
    key->set = 1;
    key->remove = 0;
    key->value = *storage;
}

// Fills a numeric key only when the source descriptor has no value of its own (own is 0) and the
// caller has not set the key already. For example, own cylinders 0 with the key unset takes the
// computed value, while own 1024 leaves the key untouched so the source's line is kept.
void SetNumberIfMissing(VMDK_CHANGE_NUMBER* key, u32 own, u32 value)
{
    if (own == 0 && !key->set) {
        key->set = 1;
        key->remove = 0;
        key->value = value;
    }
}

// Shift-JIS only when the description asks for it; any other value rewrites in UTF-8.
TEXT_ENCODING TargetEncoding(const VMDK_NEW_DISK_PARAM* description)
{
    return description->descriptorEncoding == VMDK_ENCODING_SHIFT_JIS ? TEXT_ENC_SHIFT_JIS
                                                                       : TEXT_ENC_UTF8;
}

// The keys of a base disk and of the new layout, and one slot per new extent.
int FillChange(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* description,
               VMWARE_VMDK_CHANGE_PARAM* change, TEXT_VIEW* literals)
{
    const VMDK_DESCRIPTOR* own = VmdkGetDescriptor(static_cast<VMDK_DISK*>(source->impl));
    SetText(&change->cid, kBaseCid, &literals[0]);
    SetText(&change->parentCid, kNoParentCid, &literals[1]);
    SetText(&change->createType, VmdkCreateTypeName(VmdkNewDiskCreateType(description)),
            &literals[2]);
    // set together with remove makes the rewrite delete the key, so the copy carries no parent
    // file name hint.
    change->parentFileNameHint.set = 1;
    change->parentFileNameHint.remove = 1;
    // The encoding key is written only for the two named encodings; any other value leaves
    // change->encoding as the caller gave it.
    if (description->descriptorEncoding == VMDK_ENCODING_SHIFT_JIS ||
        description->descriptorEncoding == VMDK_ENCODING_UTF8) {
        change->encoding.set = 1;
        change->encoding.remove = 0;
        change->encoding.value = description->descriptorEncoding;
    }
    // The source image's geometry is turned into descriptor C/H/S for the target adapter type; the
    // three numbers only fill keys the source descriptor leaves at 0.
    DISK_GEOMETRY geometry = {0, 0, 0, 0};
    ImageGetGeometry(source, &geometry);
    u32 cylinders = 0;
    u32 heads = 0;
    u32 sectors = 0;
    VmdkDescriptorGeometry(&geometry, description->adapterType, &cylinders, &heads, &sectors);
    SetNumberIfMissing(&change->cylinders, own->cylinders, cylinders);
    SetNumberIfMissing(&change->heads, own->heads, heads);
    SetNumberIfMissing(&change->sectors, own->sectors, sectors);
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    // Each index 0..extentCount-1 gets one extent entry taken from the description; a false return
    // at index i gives DISK_ERR_ARGUMENT with entries below i already set.
    change->extentCount = description->extentCount;
    for (u32 i = 0; i < description->extentCount; ++i) {
        TEXT_VIEW name;
        TextViewFromString(&name, extents[i].name);
        // Every new extent is a writable sparse file, whatever the source's lines said.
        if (!VmdkChangeSetExtent(change, i, extents[i].sectors, &name, true)) {
            return DISK_ERR_ARGUMENT;
        }
    }
    return DISK_OK;
}

// The source text in the target encoding: the text itself, or a converted copy in *copy.
int SourceText(const VMDK_DISK* disk, TEXT_ENCODING target, TEXT_VIEW* text, char** copy)
{
    *copy = NULL;
    // text first views the stored descriptor text; when its encoding already matches target that
    // view is the result and *copy stays NULL.
    TextBufferView(&disk->descriptorText, text);
    TEXT_ENCODING from = disk->descriptor.textEncoding;
    if (from == target) {
        return DISK_OK;
    }
    // Two passes: the first, with a NULL buffer, measures the converted length; the second writes
    // into a buffer one byte larger. A negative result from either pass is DISK_ERR_ARGUMENT, and
    // after a failed second pass the copy is freed and *copy reset.
    i32 length = TextConvert(text, from, NULL, target);
    if (length < 0) {
        return DISK_ERR_ARGUMENT;
    }
    *copy = (char*)MemAlloc((u32)length + 1);
    if (*copy == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    TEXT_BUFFER converted;
    TextBufferInit(&converted, *copy, 0, (u32)length + 1);
    if (TextConvert(text, from, &converted, target) < 0) {
        MemFree(*copy);
        *copy = NULL;
        return DISK_ERR_ARGUMENT;
    }
    // On success text refers to the copy, which the caller owns and frees.
    text->data = *copy;
    text->length = converted.length;
    return DISK_OK;
}

// Compares only the extent count and each extent's sector size; names and offsets are not looked
// at.
bool SameExtents(const VMDK_DESCRIPTOR* parsed, const VMDK_NEW_DISK_PARAM* description)
{
    if (parsed->extentCount != description->extentCount) {
        return false;
    }
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(description);
    for (u32 i = 0; i < parsed->extentCount; ++i) {
        if (parsed->extents[i].sectors != extents[i].sectors) {
            return false;
        }
    }
    return true;
}

}  // namespace

// streamOptimized wins over extentKind and split; any extentKind other than sparse or flat maps to
// VMFS whatever split says.
int VmdkNewDiskCreateType(const VMDK_NEW_DISK_PARAM* description)
{
    if (description->streamOptimized) {
        return VMDK_CREATE_STREAM_OPTIMIZED;
    }
    switch (description->extentKind) {
    case VMDK_NEW_EXTENT_SPARSE:
        return description->split ? VMDK_CREATE_TWO_GB_SPARSE : VMDK_CREATE_MONOLITHIC_SPARSE;
    case VMDK_NEW_EXTENT_FLAT:
        return description->split ? VMDK_CREATE_TWO_GB_FLAT : VMDK_CREATE_MONOLITHIC_FLAT;
    default:
        return VMDK_CREATE_VMFS;
    }
}

// Embedded means unsplit sparse; for that case VmdkCheckNewDiskText limits the text to
// kEmbeddedBytes.
bool VmdkNewDiskIsEmbedded(const VMDK_NEW_DISK_PARAM* description)
{
    return !description->split && description->extentKind == VMDK_NEW_EXTENT_SPARSE;
}

int VmdkCopyRewriteText(DISK_HANDLE* source, const VMDK_NEW_DISK_PARAM* description,
                        VMWARE_VMDK_CHANGE_PARAM* change, TEXT_BUFFER* out)
{
    // out is emptied first, so every failing path returns with out holding no buffer; only success
    // leaves the rewritten text in out, and the caller then owns it.
    TextBufferInit(out, NULL, 0, 0);
    const VMDK_DISK* disk = static_cast<const VMDK_DISK*>(source->impl);
    TEXT_VIEW literals[3];
    // Each later step runs only while result is DISK_OK, and copy is freed at the end whichever
    // step failed.
    int result = FillChange(source, description, change, literals);
    TEXT_VIEW text;
    char* copy = NULL;
    if (result == DISK_OK) {
        result = SourceText(disk, TargetEncoding(description), &text, &copy);
    }
    u32 capacity = 0;
    // MemSizeMul fails when extentCount × kExtentLineBytes overflows u32. The second test refuses
    // text whose length plus kMinTextBytes plus that product would overflow, which also bounds the
    // max taken below.
    if (result == DISK_OK &&
        (!MemSizeMul(description->extentCount, kExtentLineBytes, &capacity) ||
         text.length > UINT32_MAX - kMinTextBytes - capacity)) {
        result = DISK_ERR_ARGUMENT;
    }
    if (result == DISK_OK) {
        capacity = (capacity > kMinTextBytes ? capacity : kMinTextBytes) + text.length;
        char* data = (char*)MemAlloc(capacity);
        if (data == NULL) {
            result = DISK_ERR_NO_MEMORY;
        } else {
            TextBufferInit(out, data, 0, capacity);
            // The rewrite reads the text already converted to the target encoding and is also
            // given the source's own encoding; a failed rewrite frees the buffer, resets out and
            // gives DISK_ERR_FORMAT.
            if (!VmdkRewriteDescriptorKeepEncoding(&text, out, TargetEncoding(description), change,
                                                   disk->descriptor.textEncoding)) {
                MemFree(data);
                TextBufferInit(out, NULL, 0, 0);
                result = DISK_ERR_FORMAT;
            }
        }
    }
    MemFree(copy);
    return result;
}

int VmdkCheckNewDiskText(const TEXT_VIEW* text, const VMDK_NEW_DISK_PARAM* description,
                         bool hasParent)
{
    // Size limits come first (the embedded area for unsplit sparse disks, the descriptor maximum
    // for all), then any NUL byte in the text is refused, before anything is parsed.
    bool embedded = VmdkNewDiskIsEmbedded(description);
    if ((embedded && text->length > kEmbeddedBytes) ||
        text->length > VMDK_DESCRIPTOR_MAX_BYTES ||
        (text->length > 0 && memchr(text->data, 0, text->length) != NULL)) {
        return DISK_ERR_FORMAT;
    }
    // parsed is on the heap and is freed before the one return that follows the parse.
    VMDK_DESCRIPTOR* parsed = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (parsed == NULL) {
        return DISK_ERR_NO_MEMORY;
    }
    VmdkDescriptorReset(parsed);
    // flat here means any non-sparse kind, VMFS included.
    bool flat = description->extentKind != VMDK_NEW_EXTENT_SPARSE;
    // The && chain stops at the first mismatch: parse failure, parent link presence differing from
    // hasParent, create type, split (not compared for vmfs), flat against sparse, then extent
    // count and sizes.
    bool fits = VmdkParseDescriptor(parsed, text) && (parsed->hasParent != 0) == hasParent &&
                VmdkCreateTypeFromText(&parsed->createType, parsed->textEncoding) ==
                    VmdkNewDiskCreateType(description) &&
                // "vmfs" always reads as split, also with a single extent.
                (description->extentKind == VMDK_NEW_EXTENT_VMFS ||
                 (parsed->split != 0) == (description->split != 0)) &&
                (parsed->flat != 0) == flat && SameExtents(parsed, description);
    MemFree(parsed);
    return fits ? DISK_OK : DISK_ERR_FORMAT;
}

// Returns a zero-filled buffer of exactly kEmbeddedBytes with the text at its start, or NULL when
// the text is too long or allocation fails; the caller frees it.
char* VmdkEmbeddedArea(const TEXT_VIEW* text)
{
    if (text->length > kEmbeddedBytes) {
        return NULL;
    }
    char* area = (char*)MemAlloc(kEmbeddedBytes);
    if (area != NULL) {
        memset(area, 0, kEmbeddedBytes);
        if (text->length > 0) {
            memcpy(area, text->data, text->length);
        }
    }
    return area;
}
