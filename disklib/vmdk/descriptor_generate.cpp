// The descriptor of a new base disk, printed from a fixed template in the output encoding.
#include "disklib/vmdk/descriptor_generate.h"

#include <cstring>

#include "disklib/base/formatter.h"
#include "disklib/base/memory.h"
#include "disklib/base/text_buffer.h"
#include "disklib/vmdk/descriptor_store.h"
#include "disklib/vmdk/descriptor_text.h"

namespace {

// Room for one printed extent line: the longest name plus the words around it.
const u32 kExtentLineBytes = 4160;
const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;

const char kTemplate[] =
    "# Disk DescriptorFile\n"
    "version=1\n"
    "%s"
    "CID=fffffffe\n"
    "parentCID=ffffffff\n"
    "createType=\"%s\"\n"
    "\n"
    "# Extent description\n"
    "%t\n"
    "# The Disk Data Base \n"
    "#DDB\n"
    "\n"
    "ddb.virtualHWVersion = \"%s\"\n"
    "ddb.geometry.cylinders = \"%u\"\n"
    "ddb.geometry.heads = \"%u\"\n"
    "ddb.geometry.sectors = \"%u\"\n"
    "ddb.adapterType = \"%s\"\n"
    "%s";

struct EXTENT_WORDS {
    const char* createType;
    const char* access;
    const char* type;
    const char* afterName;
    const char* trailer;      // the last line of the text, or ""
};

void ChooseWords(const VMDK_NEW_DISK_PARAM* param, EXTENT_WORDS* words)
{
    words->access = param->streamOptimized ? "RDONLY" : "RW";
    words->trailer = "";
    words->afterName = "";
    if (param->extentKind == VMDK_NEW_EXTENT_SPARSE) {
        words->type = "SPARSE";
        words->createType = param->split ? "twoGbMaxExtentSparse" : "monolithicSparse";
    } else if (param->extentKind == VMDK_NEW_EXTENT_FLAT) {
        words->type = "FLAT";
        words->afterName = " 0";
        words->createType = param->split ? "twoGbMaxExtentFlat" : "monolithicFlat";
    } else {
        words->type = "VMFS";
        words->trailer = "ddb.thinProvisioned = \"1\"\n";
        words->createType = "vmfs";
    }
    if (param->streamOptimized) {
        words->createType = "streamOptimized";
    }
}

// The encoding line always names the encoding the text is written in, so that it reads back
// the same; UTF-8 text may also go without one (descriptor encoding 0).
const char* EncodingLine(u32 descriptorEncoding, TEXT_ENCODING outEnc)
{
    if (outEnc == TEXT_ENC_SHIFT_JIS) {
        return "encoding=\"Shift_JIS\"\n";
    }
    return descriptorEncoding == 0 ? "" : "encoding=\"UTF-8\"\n";
}

// A name is printed between double quotes on a line of its own: it must be terminated inside
// its record and hold no quote or line break.
bool NameIsWritable(const char* name)
{
    const void* end = memchr(name, 0, VMDK_NEW_NAME_BYTES);
    if (end == NULL) {
        return false;
    }
    TEXT_VIEW view = {name, (u32)((const char*)end - name)};
    return !VmdkViewHoldsAny(&view, "\"\r\n", kUtf8);
}

bool PrintExtentLines(const VMDK_NEW_DISK_PARAM* param, const EXTENT_WORDS* words,
                      TEXT_BUFFER* lines, TEXT_ENCODING outEnc)
{
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(param);
    u64 total = 0;
    for (u32 i = 0; i < param->extentCount; ++i) {
        const char* name = param->streamOptimized ? "generated-stream.vmdk" : extents[i].name;
        total += extents[i].sectors;
        if (total > 0xFFFFFFFFull || !NameIsWritable(name) ||
            !TextPrint(lines, outEnc, "%s %u %s \"%s\"%s\n", kUtf8, words->access, kUtf8,
                       extents[i].sectors, words->type, kUtf8, name, kUtf8, words->afterName,
                       kUtf8)) {
            return false;
        }
    }
    return true;
}

// The printed text must read back as the disk it describes.
bool ReadsBack(const char* text, u32 length, const VMDK_NEW_DISK_PARAM* param)
{
    VMDK_DESCRIPTOR* parsed = (VMDK_DESCRIPTOR*)MemAlloc(sizeof(VMDK_DESCRIPTOR));
    if (parsed == NULL) {
        return false;
    }
    TEXT_VIEW view = {text, length};
    bool same = VmdkCheckDescriptorText(&view, length, parsed) == DISK_OK && !parsed->hasParent &&
                parsed->extentCount == param->extentCount;
    const VMDK_NEW_EXTENT* extents = VmdkNewDiskExtents(param);
    for (u32 i = 0; same && i < param->extentCount; ++i) {
        same = parsed->extents[i].sectors == extents[i].sectors;
    }
    MemFree(parsed);
    return same;
}

}  // namespace

u32 VmdkGenerateDescriptor(char* out, u32 capacity, const VMDK_NEW_DISK_PARAM* param,
                           const DISK_GEOMETRY* geometry, TEXT_ENCODING outEnc)
{
    if ((outEnc != TEXT_ENC_UTF8 && outEnc != TEXT_ENC_SHIFT_JIS) ||
        param->extentCount > VMDK_MAX_EXTENTS || (!param->split && param->extentCount != 1)) {
        return 0;
    }
    EXTENT_WORDS words;
    ChooseWords(param, &words);
    char* scratch = (char*)MemAllocArray(param->extentCount, kExtentLineBytes);
    if (scratch == NULL) {
        return 0;
    }
    TEXT_BUFFER lines;
    TextBufferInit(&lines, scratch, 0, param->extentCount * kExtentLineBytes);
    u32 length = 0;
    if (PrintExtentLines(param, &words, &lines, outEnc)) {
        u32 cylinders = 0;
        u32 heads = 0;
        u32 sectors = 0;
        VmdkDescriptorGeometry(geometry, param->adapterType, &cylinders, &heads, &sectors);
        TEXT_VIEW lineView = {lines.data, lines.length};
        TEXT_BUFFER text;
        TextBufferInit(&text, out, 0, capacity);
        if (TextPrint(&text, outEnc, kTemplate, kUtf8,
                      EncodingLine(param->descriptorEncoding, outEnc), kUtf8, words.createType,
                      kUtf8, lineView, (int)outEnc, VmdkHwVersionName(param->hwVersionIndex),
                      kUtf8, cylinders, heads, sectors, VmdkAdapterName(param->adapterType),
                      kUtf8, words.trailer, kUtf8) &&
            ReadsBack(text.data, text.length, param)) {
            length = text.length;
        }
    }
    MemFree(scratch);
    return length;
}
