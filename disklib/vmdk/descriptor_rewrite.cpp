// The descriptor rewriter: writes a descriptor again with a change set applied. Lines whose
// keys the change sets are replaced where they stand, with the spacing and comments they were
// read with; keys the text lacks are inserted after their natural neighbour or appended.
#include "disklib/vmdk/descriptor_change.h"

#include "disklib/base/formatter.h"
#include "disklib/base/text_buffer.h"
#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_text.h"

namespace {

const TEXT_ENCODING kUtf8 = TEXT_ENC_UTF8;

// Where a key's new value comes from and how it is written.
enum { VALUE_NUMBER, VALUE_NAME, VALUE_TEXT };

struct KEY_CHANGE {
    bool set;
    bool remove;
    int form;               // VALUE_*
    bool quoted;
    u32 number;             // VALUE_NUMBER
    const char* name;       // VALUE_NAME: an ASCII word
    TEXT_VIEW text;         // VALUE_TEXT
    TEXT_ENCODING textEnc;  // VALUE_TEXT
};

struct REWRITE {
    const TEXT_VIEW* source;
    TEXT_ENCODING sourceEnc;
    TEXT_BUFFER* out;
    TEXT_ENCODING outEnc;
    const VMWARE_VMDK_CHANGE_PARAM* change;
    TEXT_ENCODING pathEnc;
    KEY_CHANGE keys[VMDK_KEY_COUNT];
    bool inText[VMDK_KEY_COUNT];      // the source has a line of the key
    bool written[VMDK_KEY_COUNT];     // a new line of the key was inserted
    bool sourceSaysShiftJis;          // the source's encoding line names Shift_JIS
    u32 extentLines;                  // extent lines of the source
    u32 extentCount;                  // slots the change describes (at most VMDK_MAX_EXTENTS)
    u32 slot;                         // the next extent slot
};

void SetNumber(KEY_CHANGE* key, u8 set, u8 remove, u32 value, bool quoted)
{
    key->set = set != 0;
    key->remove = remove != 0;
    key->form = VALUE_NUMBER;
    key->number = value;
    key->quoted = quoted;
}

void SetName(KEY_CHANGE* key, u8 set, u8 remove, const char* name)
{
    key->set = set != 0;
    key->remove = remove != 0;
    key->form = VALUE_NAME;
    key->name = name;
    key->quoted = true;
}

void SetText(KEY_CHANGE* key, const VMDK_CHANGE_TEXT* change, TEXT_ENCODING enc, bool quoted)
{
    key->set = change->set != 0;
    key->remove = change->remove != 0;
    key->form = VALUE_TEXT;
    key->text = change->value;
    key->textEnc = enc;
    key->quoted = quoted;
}

bool Writes(const KEY_CHANGE* key)
{
    return key->set && !key->remove;
}

// A new value must read back as itself: no quote, line break or NUL; unquoted values also
// no blank, '#' or '=' and not empty; a parent hint not empty and without blanks at its ends.
bool TextValueIsWritable(const KEY_CHANGE* key, int id)
{
    const TEXT_VIEW* value = &key->text;
    if (VmdkViewHoldsAny(value, key->quoted ? "\"\r\n" : "\"\r\n \t#=", key->textEnc)) {
        return false;
    }
    if (!key->quoted && value->length == 0) {
        return false;
    }
    if (id == VMDK_KEY_PARENT_HINT) {
        TEXT_VIEW trimmed;
        TextViewTrim(value, &trimmed, key->textEnc);
        return trimmed.length > 0 && trimmed.length == value->length;
    }
    return true;
}

bool ValuesAreWritable(const REWRITE* rw)
{
    for (int id = 0; id < VMDK_KEY_COUNT; ++id) {
        const KEY_CHANGE* key = &rw->keys[id];
        if (Writes(key) && key->form == VALUE_TEXT && !TextValueIsWritable(key, id)) {
            return false;
        }
    }
    for (u32 i = 0; i < rw->extentCount; ++i) {
        const VMDK_CHANGE_EXTENT_SLOT* slot = &rw->change->extents[i];
        if (slot->set && VmdkViewHoldsAny(&slot->fileName, "\"\r\n", rw->pathEnc)) {
            return false;
        }
    }
    return true;
}

// The change's keys in one table. The encoding line is made to name the output encoding
// whatever the source or the change says, so the text reads back in the encoding it is in.
bool CollectKeys(REWRITE* rw, TEXT_ENCODING valueEnc)
{
    const VMWARE_VMDK_CHANGE_PARAM* c = rw->change;
    KEY_CHANGE* k = rw->keys;
    SetNumber(&k[VMDK_KEY_VERSION], c->version.set, c->version.remove, c->version.value, false);
    SetName(&k[VMDK_KEY_ENCODING], c->encoding.set, c->encoding.remove,
            VmdkEncodingName(c->encoding.value));
    SetText(&k[VMDK_KEY_CID], &c->cid, valueEnc, false);
    SetText(&k[VMDK_KEY_PARENT_CID], &c->parentCid, valueEnc, false);
    SetText(&k[VMDK_KEY_CREATE_TYPE], &c->createType, valueEnc, true);
    SetText(&k[VMDK_KEY_PARENT_HINT], &c->parentFileNameHint, rw->pathEnc, true);
    SetName(&k[VMDK_KEY_HW_VERSION], c->hwVersion.set, c->hwVersion.remove,
            VmdkHwVersionName(c->hwVersion.value));
    SetText(&k[VMDK_KEY_UUID], &c->uuid, valueEnc, true);
    SetNumber(&k[VMDK_KEY_CYLINDERS], c->cylinders.set, c->cylinders.remove, c->cylinders.value,
              true);
    SetNumber(&k[VMDK_KEY_HEADS], c->heads.set, c->heads.remove, c->heads.value, true);
    SetNumber(&k[VMDK_KEY_SECTORS], c->sectors.set, c->sectors.remove, c->sectors.value, true);
    SetName(&k[VMDK_KEY_ADAPTER], c->adapterType.set, c->adapterType.remove,
            VmdkAdapterName(c->adapterType.value));

    KEY_CHANGE* encoding = &k[VMDK_KEY_ENCODING];
    bool declaresShiftJis = Writes(encoding) ? c->encoding.value == VMDK_ENCODING_SHIFT_JIS
                            : encoding->set  ? false
                                             : rw->sourceSaysShiftJis;
    bool wantsShiftJis = rw->outEnc == TEXT_ENC_SHIFT_JIS;
    if (declaresShiftJis != wantsShiftJis) {
        SetName(encoding, 1, 0, VmdkEncodingName(wantsShiftJis ? VMDK_ENCODING_SHIFT_JIS
                                                               : VMDK_ENCODING_UTF8));
    }
    return ValuesAreWritable(rw);
}

bool AppendNumber(TEXT_BUFFER* out, u32 value, TEXT_ENCODING outEnc)
{
    return TextPrint(out, outEnc, "%u", kUtf8, value);
}

bool AppendValue(REWRITE* rw, const KEY_CHANGE* key)
{
    switch (key->form) {
    case VALUE_NUMBER:
        return AppendNumber(rw->out, key->number, rw->outEnc);
    case VALUE_NAME:
        return TextPrint(rw->out, rw->outEnc, "%s", kUtf8, key->name, kUtf8);
    default:
        return TextPrint(rw->out, rw->outEnc, "%t", kUtf8, key->text, (int)key->textEnc);
    }
}

// A key line of one of the twelve keys, replaced where it stands.
bool ReplaceKeyLine(REWRITE* rw, const VMDK_KEY_LINE* line, const KEY_CHANGE* key)
{
    TEXT_ENCODING in = rw->sourceEnc;
    const char* quote = key->quoted ? "\"" : "";
    return TextPrint(rw->out, rw->outEnc, "%t%t%t%s", kUtf8, line->lead, (int)in, line->key,
                     (int)in, line->separator, (int)in, quote, kUtf8) &&
           AppendValue(rw, key) &&
           TextPrint(rw->out, rw->outEnc, "%s%t\n", kUtf8, quote, kUtf8, line->trail, (int)in);
}

// A new line of a key the source lacks, in the form a new descriptor has it.
bool WriteNewKeyLine(REWRITE* rw, int id)
{
    static const char* const kPrefixes[VMDK_KEY_COUNT] = {
        "version=",
        "encoding=",
        "CID=",
        "parentCID=",
        "createType=",
        "parentFileNameHint=",
        "ddb.virtualHWVersion = ",
        "ddb.uuid = ",
        "ddb.geometry.cylinders = ",
        "ddb.geometry.heads = ",
        "ddb.geometry.sectors = ",
        "ddb.adapterType = "};
    const KEY_CHANGE* key = &rw->keys[id];
    const char* quote = key->quoted ? "\"" : "";
    rw->written[id] = true;
    return TextPrint(rw->out, rw->outEnc, "%s%s", kUtf8, kPrefixes[id], kUtf8, quote, kUtf8) &&
           AppendValue(rw, key) && TextPrint(rw->out, rw->outEnc, "%s\n", kUtf8, quote, kUtf8);
}

// Inserts the line of key `id` when the source lacks it and the change writes it.
bool InsertMissing(REWRITE* rw, int id)
{
    if (rw->inText[id] || rw->written[id] || !Writes(&rw->keys[id])) {
        return true;
    }
    return WriteNewKeyLine(rw, id);
}

bool WriteKeyLine(REWRITE* rw, const TEXT_VIEW* text, const VMDK_KEY_LINE* line)
{
    if (rw->change->dropDdb) {
        TEXT_VIEW prefix;
        TextViewSplitAt(&line->key, 4, &prefix, NULL);
        if (VmdkKeyIs(&prefix, "ddb.", rw->sourceEnc)) {
            return true;   // every ddb line goes
        }
    }
    int id = VmdkKeyFind(&line->key, rw->sourceEnc);
    if (id < 0) {
        return TextBufferAppendLine(rw->out, rw->outEnc, text, rw->sourceEnc);
    }
    const KEY_CHANGE* key = &rw->keys[id];
    bool ok = !key->set ? TextBufferAppendLine(rw->out, rw->outEnc, text, rw->sourceEnc)
              : key->remove ? true
                            : ReplaceKeyLine(rw, line, key);
    if (!ok) {
        return false;
    }
    switch (id) {
    case VMDK_KEY_VERSION:
        return InsertMissing(rw, VMDK_KEY_ENCODING);
    case VMDK_KEY_CREATE_TYPE:
        return InsertMissing(rw, VMDK_KEY_PARENT_HINT);
    case VMDK_KEY_HW_VERSION:
        return InsertMissing(rw, VMDK_KEY_UUID);
    default:
        return true;
    }
}

bool WriteNewExtentLine(REWRITE* rw, const VMDK_CHANGE_EXTENT_SLOT* slot)
{
    return TextPrint(rw->out, rw->outEnc, "RW %u SPARSE \"%t\"\n", kUtf8, slot->sectors,
                     slot->fileName, (int)rw->pathEnc);
}

// The set slots from the current one on, up to the first that is not set.
bool WriteFollowingSlots(REWRITE* rw)
{
    while (rw->slot < rw->extentCount && rw->change->extents[rw->slot].set) {
        if (!WriteNewExtentLine(rw, &rw->change->extents[rw->slot])) {
            return false;
        }
        ++rw->slot;
    }
    return true;
}

// A set slot: the source line with new sectors and name. Made sparse, it is "RW ... SPARSE"
// without an offset: a sparse extent starts at the beginning of its file.
bool ReplaceExtentLine(REWRITE* rw, const VMDK_EXTENT_LINE* line,
                       const VMDK_CHANGE_EXTENT_SLOT* slot)
{
    TEXT_ENCODING in = rw->sourceEnc;
    VMDK_ASCII_VIEW rwWord;
    VMDK_ASCII_VIEW sparseWord;
    TEXT_VIEW access = line->access;
    TEXT_VIEW type = line->type;
    TEXT_ENCODING wordEnc = in;
    TEXT_VIEW blanks4 = line->blanks4;
    TEXT_VIEW offset = line->offset;
    if (slot->makeSparse) {
        access = *VmdkAsciiView(&rwWord, "RW", kUtf8);
        type = *VmdkAsciiView(&sparseWord, "SPARSE", kUtf8);
        wordEnc = kUtf8;
        blanks4.length = 0;
        offset.length = 0;
    }
    return TextPrint(rw->out, rw->outEnc, "%t%t%t%u%t%t%t\"%t\"%t%t%t\n", kUtf8, line->lead,
                     (int)in, access, (int)wordEnc, line->blanks1, (int)in, slot->sectors,
                     line->blanks2, (int)in, type, (int)wordEnc, line->blanks3, (int)in,
                     slot->fileName, (int)rw->pathEnc, blanks4, (int)in, offset, (int)in,
                     line->trail, (int)in);
}

bool WriteExtentLine(REWRITE* rw, const TEXT_VIEW* text, const VMDK_EXTENT_LINE* line)
{
    u32 index = rw->slot++;
    bool ok = true;
    if (index < rw->extentCount) {
        const VMDK_CHANGE_EXTENT_SLOT* slot = &rw->change->extents[index];
        ok = slot->set ? ReplaceExtentLine(rw, line, slot)
                       : TextBufferAppendLine(rw->out, rw->outEnc, text, rw->sourceEnc);
    }
    if (ok && rw->slot == rw->extentLines) {
        ok = WriteFollowingSlots(rw);
    }
    return ok;
}

typedef bool (*LINE_VISITOR)(REWRITE* rw, const TEXT_VIEW* text, const VMDK_LINE* line);

// Calls visit for every line of the source, in order, until it answers false.
bool ForEachLine(REWRITE* rw, LINE_VISITOR visit)
{
    TEXT_VIEW rest = *rw->source;
    bool more = true;
    while (more) {
        TEXT_VIEW text;
        more = TextViewNextLine(&rest, &text, &rest, rw->sourceEnc);
        VMDK_LINE line;
        VmdkClassifyLine(&text, &line, rw->sourceEnc);
        if (!visit(rw, &text, &line)) {
            return false;
        }
    }
    return true;
}

// First pass: which keys the source has, what its encoding line says, how many extent lines.
bool SurveyLine(REWRITE* rw, const TEXT_VIEW*, const VMDK_LINE* line)
{
    if (line->kind == VMDK_LINE_EXTENT) {
        ++rw->extentLines;
    } else if (line->kind == VMDK_LINE_KEY) {
        int id = VmdkKeyFind(&line->keyLine.key, rw->sourceEnc);
        if (id >= 0) {
            rw->inText[id] = true;
        }
        if (id == VMDK_KEY_ENCODING) {
            rw->sourceSaysShiftJis = VmdkKeyIs(&line->keyLine.value, "Shift_JIS", rw->sourceEnc);
        }
    }
    return true;
}

// Second pass: every line written, replaced or removed.
bool WriteLine(REWRITE* rw, const TEXT_VIEW* text, const VMDK_LINE* line)
{
    switch (line->kind) {
    case VMDK_LINE_KEY:
        return WriteKeyLine(rw, text, &line->keyLine);
    case VMDK_LINE_EXTENT:
        return WriteExtentLine(rw, text, &line->extent);
    default:
        return TextBufferAppendLine(rw->out, rw->outEnc, text, rw->sourceEnc);
    }
}

bool AppendMissing(REWRITE* rw)
{
    for (int id = 0; id < VMDK_KEY_COUNT; ++id) {
        if (!InsertMissing(rw, id)) {
            return false;
        }
    }
    return WriteFollowingSlots(rw);
}

}  // namespace

bool TextBufferAppendLine(TEXT_BUFFER* out, TEXT_ENCODING outEnc, const TEXT_VIEW* line,
                          TEXT_ENCODING lineEnc)
{
    u32 length = out->length;
    if (TextConvert(line, lineEnc, out, outEnc) < 0 || !TextBufferAppendAscii(out, '\n', outEnc)) {
        out->length = length;
        return false;
    }
    return true;
}

bool VmdkRewriteDescriptor(const TEXT_VIEW* source, TEXT_ENCODING sourceEnc, TEXT_BUFFER* out,
                           TEXT_ENCODING outEnc, const VMWARE_VMDK_CHANGE_PARAM* change,
                           TEXT_ENCODING valueEnc, TEXT_ENCODING pathEnc)
{
    // Descriptors are read in UTF-8 or Shift_JIS only; any other text could not be read back.
    if ((outEnc != TEXT_ENC_UTF8 && outEnc != TEXT_ENC_SHIFT_JIS) ||
        (sourceEnc != TEXT_ENC_UTF8 && sourceEnc != TEXT_ENC_SHIFT_JIS) ||
        change->extentCount > VMDK_MAX_EXTENTS) {
        return false;
    }
    REWRITE rw = {};
    rw.source = source;
    rw.sourceEnc = sourceEnc;
    rw.out = out;
    rw.outEnc = outEnc;
    rw.change = change;
    rw.pathEnc = pathEnc;
    rw.extentCount = change->extentCount;
    ForEachLine(&rw, SurveyLine);
    if (!CollectKeys(&rw, valueEnc)) {
        return false;
    }
    // Only the names of indexes 0..2 may replace an adapter line (a missing one is appended
    // with VmdkAdapterName, which reads any other index as lsilogic).
    i32 adapter = change->adapterType.value;
    if (Writes(&rw.keys[VMDK_KEY_ADAPTER]) && rw.inText[VMDK_KEY_ADAPTER] && !change->dropDdb &&
        (adapter < VMDK_ADAPTER_IDE || adapter > VMDK_ADAPTER_LSILOGIC)) {
        return false;
    }
    out->length = 0;
    return ForEachLine(&rw, WriteLine) && AppendMissing(&rw) && TextBufferTerminate(out, outEnc);
}

bool VmdkRewriteDescriptorKeepEncoding(const TEXT_VIEW* source, TEXT_BUFFER* out,
                                       TEXT_ENCODING enc, const VMWARE_VMDK_CHANGE_PARAM* change,
                                       TEXT_ENCODING valueEnc)
{
    return VmdkRewriteDescriptor(source, enc, out, enc, change, valueEnc, TEXT_ENC_UTF8);
}
