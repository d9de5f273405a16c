// The descriptor parser: applies the key and extent lines of a text to a VMDK_DESCRIPTOR and
// checks the rules that make it a base or child disk of a known createType.
#include "disklib/vmdk/descriptor.h"

#include "disklib/base/text_view.h"
#include "disklib/vmdk/descriptor_text.h"

namespace {

// Largest sector count the whole disk may reach. Extent sizes are stored as u32, so the running
// total over all extents is held to this value, and each single size is parsed against
// kMaxDiskSectors + 1 so that 0xFFFFFFFF itself passes.
const u64 kMaxDiskSectors = 0xFFFFFFFFull;
// Offsets at or above this many sectors have no byte position below 2^63.
const u64 kOffsetLimit = 1ull << 54;

// Per-parse state. seen enforces the ordering and duplicate rules per key id, totalSectors sums
// extent sizes, and enc starts as UTF-8 and switches once an encoding line names Shift_JIS, so
// that later lines are split and compared in that encoding.
struct PARSE_STATE {
    bool seen[VMDK_KEY_COUNT];
    u64 totalSectors;
    TEXT_ENCODING enc;
};

// A decimal extent number: DISK_ERR_READ when it is not decimal, DISK_ERR_FORMAT when it is
// but does not fit below limit.
int ParseExtentNumber(const TEXT_VIEW* text, u64 limit, u64* value, TEXT_ENCODING enc)
{
    // Non-decimal text is reported as DISK_ERR_READ, separately from overflow, so ApplyExtentLine
    // can turn only an oversized size into DISK_ERR_TOO_LARGE.
    if (!VmdkIsDecimal(text, enc)) {
        return DISK_ERR_READ;
    }
    if (!TextParseU64(text, value, enc) || *value >= limit) {
        return DISK_ERR_FORMAT;
    }
    return DISK_OK;
}

bool ParseAdapter(const TEXT_VIEW* value, i32* adapter, TEXT_ENCODING enc)
{
    // Compares the value with the name VmdkAdapterName gives each index from IDE to LSILOGIC; the
    // first match wins, and no match fails the line.
    for (i32 index = VMDK_ADAPTER_IDE; index <= VMDK_ADAPTER_LSILOGIC; ++index) {
        if (VmdkKeyIs(value, VmdkAdapterName(index), enc)) {
            *adapter = index;
            return true;
        }
    }
    return false;
}

bool ApplyKeyValue(VMDK_DESCRIPTOR* d, PARSE_STATE* state, int id, const TEXT_VIEW* value)
{
    TEXT_ENCODING enc = state->enc;
    u32 number = 0;
    switch (id) {
    case VMDK_KEY_VERSION:
        // Only version 1 is accepted; any other number, or a non-number, rejects the text.
        return TextParseU32(value, &number, enc) && number == 1;
    case VMDK_KEY_ENCODING:
        d->encodingAbsent = 0;
        d->encodingName = *value;
        // From here on, state->enc is Shift_JIS, so lines before the encoding line stay read as
        // UTF-8. Any name other than the two known ones is kept as OTHER, and parsing continues in
        // the current encoding.
        if (VmdkKeyIs(value, "Shift_JIS", enc)) {
            d->encodingKind = VMDK_ENCODING_SHIFT_JIS;
            state->enc = TEXT_ENC_SHIFT_JIS;
        } else if (VmdkKeyIs(value, "UTF-8", enc)) {
            d->encodingKind = VMDK_ENCODING_UTF8;
        } else {
            d->encodingKind = VMDK_ENCODING_OTHER;
        }
        return true;
    case VMDK_KEY_CID:
        d->cid = *value;
        return true;
    case VMDK_KEY_PARENT_CID:
        d->parentCid = *value;
        return true;
    case VMDK_KEY_CREATE_TYPE:
        d->createType = *value;
        return true;
    case VMDK_KEY_PARENT_HINT:
        // The hint is stored trimmed; a hint made only of blanks fails the line.
        TextViewTrim(value, &d->parentFileNameHint, enc);
        return d->parentFileNameHint.length > 0;
    case VMDK_KEY_HW_VERSION:
        if (!TextParseU32(value, &number, enc)) {
            return false;
        }
        // VmdkHwVersionIndex gives -1 only for 0, so 0 is refused. Any other number outside 3..9,
        // 11 and 12 lands on the shared kHwVersionOther index.
        d->hwVersionIndex = VmdkHwVersionIndex(number);
        return d->hwVersionIndex >= 0;
    case VMDK_KEY_UUID:
        d->uuidAbsent = 0;
        d->uuid = *value;
        return true;
    case VMDK_KEY_CYLINDERS:
        // Geometry numbers are taken as any u32; no range is checked here.
        return TextParseU32(value, &d->cylinders, enc);
    case VMDK_KEY_HEADS:
        return TextParseU32(value, &d->heads, enc);
    case VMDK_KEY_SECTORS:
        return TextParseU32(value, &d->sectors, enc);
    case VMDK_KEY_ADAPTER:
        return ParseAdapter(value, &d->adapterType, enc);
    default:
        return false;
    }
}

int ApplyKeyLine(VMDK_DESCRIPTOR* d, PARSE_STATE* state, const VMDK_KEY_LINE* line)
{
    // Keys this parser does not interpret pass without touching seen, so they may repeat and may
    // come before version.
    int id = VmdkKeyFind(&line->key, state->enc);
    if (id < 0) {
        return DISK_OK;   // keys this library does not interpret, also before "version"
    }
    // Every known key except version must follow the version line, and each may appear once; a
    // second line with the same key fails the read.
    if ((id != VMDK_KEY_VERSION && !state->seen[VMDK_KEY_VERSION]) || state->seen[id]) {
        return DISK_ERR_READ;
    }
    state->seen[id] = true;
    return ApplyKeyValue(d, state, id, &line->value) ? DISK_OK : DISK_ERR_READ;
}

int ApplyExtentLine(VMDK_DESCRIPTOR* d, PARSE_STATE* state, const VMDK_EXTENT_LINE* line)
{
    TEXT_ENCODING enc = state->enc;
    // Extent lines before the version line are refused. One line beyond VMDK_MAX_EXTENTS fails the
    // read rather than being dropped.
    if (!state->seen[VMDK_KEY_VERSION] || d->extentCount >= VMDK_MAX_EXTENTS) {
        return DISK_ERR_READ;
    }
    // NOACCESS is refused here, even though LooksLikeExtentLine treats it as extent-like.
    if (!VmdkKeyIs(&line->access, "RW", enc) && !VmdkKeyIs(&line->access, "RDONLY", enc)) {
        return DISK_ERR_READ;
    }
    VMDK_EXTENT_ENTRY* entry = &d->extents[d->extentCount];
    if (VmdkKeyIs(&line->type, "SPARSE", enc)) {
        entry->type = VMDK_EXTENT_SPARSE;
    } else if (VmdkKeyIs(&line->type, "FLAT", enc) || VmdkKeyIs(&line->type, "VMFS", enc)) {
        entry->type = VMDK_EXTENT_FLAT;
    } else {
        return DISK_ERR_READ;
    }
    u64 sectors = 0;
    int result = ParseExtentNumber(&line->size, kMaxDiskSectors + 1, &sectors, enc);
    if (result == DISK_ERR_FORMAT) {
        return DISK_ERR_TOO_LARGE;   // a size, but of 2 TiB or more
    }
    if (result != DISK_OK) {
        return result;
    }
    u64 offset = 0;
    TEXT_VIEW offsetText;
    // The offset is optional; when it is blank or absent, the extent keeps offset 0.
    TextViewTrim(&line->offset, &offsetText, enc);
    if (offsetText.length > 0) {
        // Offset errors pass through unchanged: non-decimal gives DISK_ERR_READ, and an offset of
        // kOffsetLimit or more gives DISK_ERR_FORMAT, not DISK_ERR_TOO_LARGE.
        result = ParseExtentNumber(&offsetText, kOffsetLimit, &offset, enc);
        if (result != DISK_OK) {
            return result;
        }
    }
    // Extent positions are u32 sectors: a disk beyond that is refused, never wrapped.
    state->totalSectors += sectors;
    // Example: two extents of 0x80000000 sectors each sum to 0x100000000, which exceeds
    // 0xFFFFFFFF, so the second extent line fails.
    if (state->totalSectors > kMaxDiskSectors) {
        return DISK_ERR_TOO_LARGE;
    }
    // The value fits in u32 because the size parse above capped it at kMaxDiskSectors.
    entry->sectors = (u32)sectors;
    entry->fileName = line->name;
    entry->offset = offset;
    ++d->extentCount;
    return DISK_OK;
}

// A line that starts like an extent line (an access word and a size) but is none, such as a
// "ZERO" extent without a file: skipping it would shift every later extent, so it is refused.
bool LooksLikeExtentLine(const TEXT_VIEW* line, TEXT_ENCODING enc)
{
    TEXT_VIEW access;
    TEXT_VIEW size;
    TEXT_VIEW rest;
    bool onlyBlanks = false;
    // An extent candidate needs at least two tokens, an access word and a size, and neither may be
    // only blanks.
    if (!TextViewNextToken(line, &access, &rest, &onlyBlanks, enc) || onlyBlanks ||
        !TextViewNextToken(&rest, &size, &rest, &onlyBlanks, enc) || onlyBlanks) {
        return false;
    }
    return (VmdkKeyIs(&access, "RW", enc) || VmdkKeyIs(&access, "RDONLY", enc) ||
            VmdkKeyIs(&access, "NOACCESS", enc)) &&
           VmdkIsDecimal(&size, enc);
}

// Which disk the keys describe: base (no parent hint, adapter and hardware version present)
// or child (parent hint, no geometry or adapter).
bool ApplyCompleteness(VMDK_DESCRIPTOR* d, const PARSE_STATE* state)
{
    const bool* seen = state->seen;
    // CID, parentCID and createType are required for base and child disks alike.
    if (!seen[VMDK_KEY_CID] || !seen[VMDK_KEY_PARENT_CID] || !seen[VMDK_KEY_CREATE_TYPE]) {
        return false;
    }
    if (!seen[VMDK_KEY_PARENT_HINT]) {
        if (!seen[VMDK_KEY_HW_VERSION] || !seen[VMDK_KEY_ADAPTER]) {
            return false;
        }
        // Missing geometry on a base disk defaults to 0 cylinders, 16 heads and 63 sectors.
        if (!seen[VMDK_KEY_CYLINDERS]) {
            d->cylinders = 0;
        }
        if (!seen[VMDK_KEY_HEADS]) {
            d->heads = 16;
        }
        if (!seen[VMDK_KEY_SECTORS]) {
            d->sectors = 63;
        }
        d->hasParent = 0;
        return true;
    }
    // A child may still carry a hardware version or uuid, but not geometry or an adapter.
    if (seen[VMDK_KEY_CYLINDERS] || seen[VMDK_KEY_HEADS] || seen[VMDK_KEY_SECTORS] ||
        seen[VMDK_KEY_ADAPTER]) {
        return false;
    }
    d->hasParent = 1;
    return true;
}

bool AllExtentsAre(const VMDK_DESCRIPTOR* d, u32 type, bool offsetZero)
{
    for (u32 i = 0; i < d->extentCount; ++i) {
        // When offsetZero is set, every extent must start at offset 0; otherwise any offset is
        // allowed.
        if (d->extents[i].type != type || (offsetZero && d->extents[i].offset != 0)) {
            return false;
        }
    }
    return true;
}

// createType decides split and flat and what extents the disk may have.
bool ApplyCreateType(VMDK_DESCRIPTOR* d, TEXT_ENCODING enc)
{
    // Text that matches none of the createType names yields VMDK_CREATE_UNKNOWN and fails through
    // the default case.
    int kind = VmdkCreateTypeFromText(&d->createType, enc);
    switch (kind) {
    case VMDK_CREATE_MONOLITHIC_SPARSE:
    case VMDK_CREATE_STREAM_OPTIMIZED:
        d->split = 0;
        d->flat = 0;
        // The monolithic sparse forms need exactly one sparse extent at offset 0.
        return d->extentCount == 1 && AllExtentsAre(d, VMDK_EXTENT_SPARSE, true);
    case VMDK_CREATE_TWO_GB_SPARSE:
        d->split = 1;
        d->flat = 0;
        return d->extentCount >= 1 && AllExtentsAre(d, VMDK_EXTENT_SPARSE, true);
    case VMDK_CREATE_MONOLITHIC_FLAT:
        d->split = 0;
        d->flat = 1;
        // Flat types are refused for child disks. The monolithic flat form takes exactly one
        // extent, while twoGbMaxExtentFlat and vmfs take one or more.
        return !d->hasParent && d->extentCount == 1 && AllExtentsAre(d, VMDK_EXTENT_FLAT, false);
    case VMDK_CREATE_TWO_GB_FLAT:
    case VMDK_CREATE_VMFS:
        d->split = 1;
        d->flat = 1;
        return !d->hasParent && d->extentCount >= 1 &&
               AllExtentsAre(d, VMDK_EXTENT_FLAT, false);
    default:
        return false;
    }
}

}  // namespace

// The parser writes only the fields whose keys it meets, so absent markers such as encodingAbsent,
// uuidAbsent and hwVersionIndex depend on this reset having run before parsing.
void VmdkDescriptorReset(VMDK_DESCRIPTOR* descriptor)
{
    descriptor->split = 0;
    descriptor->flat = 0;
    descriptor->hasParent = 0;
    descriptor->extentCount = 0;
    for (u32 i = 0; i < VMDK_MAX_EXTENTS; ++i) {
        VMDK_EXTENT_ENTRY* entry = &descriptor->extents[i];
        entry->sectors = 0;
        TextViewClear(&entry->fileName);
        entry->type = VMDK_EXTENT_SPARSE;
        entry->offset = 0;
    }
    descriptor->encodingAbsent = 1;
    TextViewClear(&descriptor->encodingName);
    descriptor->encodingKind = VMDK_ENCODING_NONE;
    descriptor->textEncoding = TEXT_ENC_UTF8;
    TextViewClear(&descriptor->cid);
    TextViewClear(&descriptor->parentCid);
    TextViewClear(&descriptor->createType);
    TextViewClear(&descriptor->parentFileNameHint);
    descriptor->hwVersionIndex = VMDK_HW_VERSION_ABSENT;
    descriptor->uuidAbsent = 1;
    TextViewClear(&descriptor->uuid);
    descriptor->cylinders = 0;
    descriptor->heads = 0;
    descriptor->sectors = 0;
    descriptor->adapterType = VMDK_ADAPTER_ABSENT;
}

int VmdkParseDescriptorResult(VMDK_DESCRIPTOR* descriptor, const TEXT_VIEW* text)
{
    // Zero-initialised: no key seen and a sector total of 0.
    PARSE_STATE state = {};
    state.enc = TEXT_ENC_UTF8;
    descriptor->extentCount = 0;
    TEXT_VIEW rest = *text;
    bool more = true;
    while (more) {
        TEXT_VIEW line;
        // The line is handled even when no more text follows, so a final line without a line break
        // is still parsed. Empty text yields one empty line.
        more = TextViewNextLine(&rest, &line, &rest, state.enc);
        VMDK_LINE parsed;
        int result = DISK_OK;
        // Classification uses the encoding in force at this line, so lines after a Shift_JIS
        // encoding line are read in Shift_JIS.
        switch (VmdkClassifyLine(&line, &parsed, state.enc)) {
        case VMDK_LINE_KEY:
            result = ApplyKeyLine(descriptor, &state, &parsed.keyLine);
            break;
        case VMDK_LINE_EXTENT:
            result = ApplyExtentLine(descriptor, &state, &parsed.extent);
            break;
        case VMDK_LINE_OTHER:
            // Unrecognised lines are ignored unless they look like extent lines.
            result = LooksLikeExtentLine(&line, state.enc) ? DISK_ERR_READ : DISK_OK;
            break;
        default:
            break;   // blank lines and comments
        }
        // The first failing line ends the parse; fields already applied stay in the descriptor.
        if (result != DISK_OK) {
            return result;
        }
    }
    if (!state.seen[VMDK_KEY_VERSION] || !ApplyCompleteness(descriptor, &state)) {
        return DISK_ERR_READ;
    }
    descriptor->textEncoding = state.enc;
    // Guards against a stale encodingKind when the text had no encoding key.
    if (!state.seen[VMDK_KEY_ENCODING]) {
        descriptor->encodingKind = VMDK_ENCODING_NONE;
    }
    // createType is checked last because the flat types depend on hasParent, which
    // ApplyCompleteness has just set.
    return ApplyCreateType(descriptor, state.enc) ? DISK_OK : DISK_ERR_READ;
}

bool VmdkParseDescriptor(VMDK_DESCRIPTOR* descriptor, const TEXT_VIEW* text)
{
    // Collapses DISK_ERR_READ, DISK_ERR_FORMAT and DISK_ERR_TOO_LARGE into a single false.
    return VmdkParseDescriptorResult(descriptor, text) == DISK_OK;
}
