// Descriptor texts from arbitrary bytes: parsing never crashes or reads outside the text, and a
// text that parses is written again by the rewriter (no change) into a text that parses to the
// same disk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "disklib/base/memory.h"
#include "disklib/vmdk/descriptor_change.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool SameDisk(const VMDK_DESCRIPTOR* a, const VMDK_DESCRIPTOR* b)
{
    if (a->extentCount != b->extentCount || a->split != b->split || a->flat != b->flat ||
        a->hasParent != b->hasParent || a->hwVersionIndex != b->hwVersionIndex ||
        a->adapterType != b->adapterType || a->heads != b->heads) {
        return false;
    }
    for (u32 i = 0; i < a->extentCount; ++i) {
        const VMDK_EXTENT_ENTRY* x = &a->extents[i];
        const VMDK_EXTENT_ENTRY* y = &b->extents[i];
        if (x->sectors != y->sectors || x->type != y->type || x->offset != y->offset ||
            x->fileName.length != y->fileName.length ||
            memcmp(x->fileName.data, y->fileName.data, x->fileName.length) != 0) {
            return false;
        }
    }
    return true;
}

void SetText(VMDK_CHANGE_TEXT* key, const char* value)
{
    key->set = 1;
    key->value.data = value;
    key->value.length = (u32)strlen(value);
}

VMWARE_VMDK_CHANGE_PARAM* EditingChange()
{
    VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    Require(change != NULL);
    SetText(&change->cid, "0badcafe");
    SetText(&change->parentFileNameHint, "../p/\xe3\x81\x82.vmdk");
    SetText(&change->uuid, "60 00");
    change->encoding.set = 1;
    change->encoding.value = VMDK_ENCODING_SHIFT_JIS;
    change->adapterType.set = 1;
    change->adapterType.value = VMDK_ADAPTER_BUSLOGIC;
    change->hwVersion.set = 1;
    change->hwVersion.value = 3;
    change->heads.set = change->heads.remove = 1;
    change->extentCount = 3;
    TEXT_VIEW name = {"x.vmdk", 6};
    VmdkChangeSetExtent(change, 0, 100, &name, true);
    VmdkChangeSetExtent(change, 2, 7, &name, false);
    return change;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > VMDK_DESCRIPTOR_MAX_BYTES)
        return 0;
    // A copy of exactly the input's size, so any read past the text is caught.
    std::vector<char> text(data, data + size);
    TEXT_VIEW view = {text.data(), (u32)size};
    VMDK_DESCRIPTOR* first = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    VMDK_DESCRIPTOR* second = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    // One empty change set for the whole run: clearing 4 MiB per input would dominate.
    static VMWARE_VMDK_CHANGE_PARAM* change = VmdkChangeParamAlloc();
    Require(first != NULL && second != NULL && change != NULL);
    VmdkDescriptorReset(first);
    if (VmdkParseDescriptor(first, &view) && first->textEncoding == TEXT_ENC_UTF8) {
        change->extentCount = first->extentCount;
        u32 capacity = (u32)size + 2;
        std::vector<char> out(capacity);
        TEXT_BUFFER buffer = {out.data(), 0, capacity};
        Require(VmdkRewriteDescriptorKeepEncoding(&view, &buffer, TEXT_ENC_UTF8, change,
                                                  TEXT_ENC_UTF8));
        TEXT_VIEW again = {buffer.data, buffer.length};
        VmdkDescriptorReset(second);
        Require(VmdkParseDescriptor(second, &again));
        Require(SameDisk(first, second));
    }
    // Any text, with a change that replaces, inserts and re-emits lines, in both encodings:
    // whatever the answer, nothing is written outside the buffer.
    static VMWARE_VMDK_CHANGE_PARAM* edit = EditingChange();
    std::vector<char> edited(2 * size + 4096);
    for (TEXT_ENCODING enc : {TEXT_ENC_UTF8, TEXT_ENC_SHIFT_JIS}) {
        edit->dropDdb = size > 0 && (data[0] & 1) != 0;
        TEXT_BUFFER buffer = {edited.data(), 0, (u32)edited.size()};
        VmdkRewriteDescriptor(&view, enc, &buffer, TEXT_ENC_UTF8 + TEXT_ENC_SHIFT_JIS - enc, edit,
                              TEXT_ENC_UTF8, TEXT_ENC_UTF8);
    }
    MemFree(second);
    MemFree(first);
    return 0;
}
