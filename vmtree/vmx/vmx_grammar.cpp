/*
 * Compiles the .vmx line expressions once and classifies lines with them. Each expression exists
 * in two compiled forms: plain, and one that also consumes the line's own break. The disk
 * expressions sort a line into a slot of a VMX_DISK_TABLE or into pattern lists. The lists hold
 * slot-key patterns for units or controllers switched off and for independent units. The query
 * functions then decide from the table which slots hold hard disks a child takes.
 * VmxIsVmdkFileNameLine is a looser test for fileName lines that lie outside the slot grammar.
 */
#include "vmtree/vmx/vmx_grammar.h"

#include <cwctype>

#include "vmtree/vmx/vmx_value.h"

namespace {

// Every expression here is Perl syntax and case-insensitive, so key names and values such as
// "FALSE" match in any case.
const boost::regex_constants::syntax_option_type kSyntax = boost::regex::perl | boost::regex::icase;

// The form of an expression for lines that keep their line break: the closing "(#.*)?$"
// becomes "(#.*)?((\r\n)|\r|\n)$", with the carriage return and line feed as characters.
std::wstring LineBreakForm(const std::wstring& text)
{
    static const std::wstring kEnd = L"(#.*)?$";
    // Precondition: text ends in "(#.*)?$", as every expression in the two tables does. For
    // example, "…[ \t]*(#.*)?$" becomes "…[ \t]*(#.*)?((\r\n)|\r|\n)$".
    return text.substr(0, text.size() - kEnd.size()) + L"(#.*)?((\r\n)|\r|\n)$";
}

// Both forms are compiled together, so either can be picked per call without compiling again.
struct COMPILED_PAIR {
    boost::wregex plain;
    boost::wregex lineBreak;
    explicit COMPILED_PAIR(const wchar_t* text)
        : plain(text, kSyntax), lineBreak(LineBreakForm(text), kSyntax) {}
};

enum DISK_LINE_KIND { DISK_FILE_NAME, DISK_DEVICE_TYPE, UNIT_OFF, CONTROLLER_OFF, UNIT_INDEPENDENT };

struct DISK_EXPRESSION {
    DISK_LINE_KIND kind;
    // The letter i, s or t stands for ide, scsi or sata and makes slots of different buses sort in
    // that order.
    wchar_t bus;              // first unit of the slot key
    const wchar_t* text;
};

// In the order in which they are tried: fileName and deviceType, present FALSE, independent.
const DISK_EXPRESSION kDiskExpressions[] = {
    {DISK_FILE_NAME, L'i', L"^[ \\t]*ide([0-9]):([0-9])\\.fileName[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {DISK_DEVICE_TYPE, L'i', L"^[ \\t]*ide([0-9]):([0-9])\\.deviceType[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {DISK_FILE_NAME, L's', L"^[ \\t]*scsi([0-9]):([0-9])\\.fileName[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {DISK_DEVICE_TYPE, L's', L"^[ \\t]*scsi([0-9]):([0-9])\\.deviceType[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {DISK_FILE_NAME, L't', L"^[ \\t]*sata([0-9]):([0-9])\\.fileName[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {DISK_DEVICE_TYPE, L't', L"^[ \\t]*sata([0-9]):([0-9])\\.deviceType[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$"},
    {UNIT_OFF, L'i', L"^[ \\t]*ide([0-9]):([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {CONTROLLER_OFF, L'i', L"^[ \\t]*ide([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {UNIT_OFF, L's', L"^[ \\t]*scsi([0-9]):([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {CONTROLLER_OFF, L's', L"^[ \\t]*scsi([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {UNIT_OFF, L't', L"^[ \\t]*sata([0-9]):([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {CONTROLLER_OFF, L't', L"^[ \\t]*sata([0-9])\\.present[ \\t]*=[ \\t]*\"(FALSE)\"[ \\t]*(#.*)?$"},
    {UNIT_INDEPENDENT, L'i', L"^[ \\t]*ide([0-9]):([0-9])\\.mode[ \\t]*=[ \\t]*\"(independent-persistent|independent-nonpersistent)\"[ \\t]*(#.*)?$"},
    {UNIT_INDEPENDENT, L's', L"^[ \\t]*scsi([0-9]):([0-9])\\.mode[ \\t]*=[ \\t]*\"(independent-persistent|independent-nonpersistent)\"[ \\t]*(#.*)?$"},
    {UNIT_INDEPENDENT, L't', L"^[ \\t]*sata([0-9]):([0-9])\\.mode[ \\t]*=[ \\t]*\"(independent-persistent|independent-nonpersistent)\"[ \\t]*(#.*)?$"},
};
// The compiled disk expressions are indexed in parallel with this table, so both must keep the
// same order.
const size_t kDiskExpressionCount = sizeof(kDiskExpressions) / sizeof(kDiskExpressions[0]);

// Indexed by VMX_KEY, so the entries must stay in the enum's order.
const wchar_t* const kKeyTexts[VMX_KEY_COUNT] = {
    L"^[ \\t]*checkpoint\\.vmState[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$",
    L"^[ \\t]*nvram[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$",
    L"^[ \\t]*displayName[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$",
    L"^[ \\t]*virtualHW\\.version[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$",
    L"^[ \\t]*scsi([0-9])\\.virtualDev[ \\t]*=[ \\t]*\"([^\"]*)\"[ \\t]*(#.*)?$",
};

const std::vector<COMPILED_PAIR>& DiskExpressions()
{
    // A function-local static is compiled once, on the first call.
    static const std::vector<COMPILED_PAIR> compiled = [] {
        std::vector<COMPILED_PAIR> list;
        for (size_t i = 0; i < kDiskExpressionCount; ++i)
            list.emplace_back(kDiskExpressions[i].text);
        return list;
    }();
    return compiled;
}

bool MatchesAny(const std::vector<boost::wregex>& patterns, const std::wstring& key)
{
    for (const boost::wregex& pattern : patterns)
        if (boost::regex_match(key, pattern))
            return true;
    return false;
}

// Builds the slot key from the bus letter and the two digits; scsi1:0.fileName gives "s10".
void RecordSlotLine(VMX_DISK_TABLE* table, const DISK_EXPRESSION& expression,
                    const boost::wsmatch& match, int lineIndex)
{
    std::wstring key = std::wstring(1, expression.bus) + match.str(1) + match.str(2);
    // emplace leaves an existing slot untouched. A new slot starts with no file and no device
    // type, and lineIndex -1.
    auto inserted = table->slots.emplace(key, VMX_DISK_SLOT{L"", L"", -1, 0, 0});
    VMX_DISK_SLOT& slot = inserted.first->second;
    // A deviceType line sets only the type, and a later one overwrites an earlier one.
    if (expression.kind == DISK_DEVICE_TYPE) {
        slot.deviceType = match.str(3);
        return;
    }
    // A later fileName line for the same slot replaces the earlier one, so the last one wins. Its
    // value position and length are counted in wide units of the line.
    slot.fileName = match.str(3);
    slot.lineIndex = lineIndex;
    slot.valuePosition = static_cast<size_t>(match.position(3));
    slot.valueLength = static_cast<size_t>(match.length(3));
}

}  // namespace

// The same compiled expression is returned on every call.
const boost::wregex& VmxLineExpression()
{
    // key = value, or nothing, then an optional comment. Written so that no two runs next to
    // each other can take the same character: the key "\w+[\w.: \t]*" as "\w[\w.: \t]*", and
    // "=[ \t]*(\"[^\"]*\"|\w*)[ \t]*" (blanks on both sides of an empty value) as
    // "=[ \t]*((\"[^\"]*\"|\w+)[ \t]*)?". Either pair made a long run cost quadratic time, and
    // a few thousand blanks exceed the matcher's complexity bound. No caller reads a group.
    static const boost::wregex expression(
        L"^[ \\t]*(?:\\.?\\w[\\w.: \\t]*=[ \\t]*(?:(?:\"[^\"]*\"|\\w+)[ \\t]*)?)?(?:#.*)?$",
        kSyntax);
    return expression;
}

const boost::wregex& VmxKeyExpression(VMX_KEY key, bool lineBreak)
{
    static const std::vector<COMPILED_PAIR> compiled = [] {
        std::vector<COMPILED_PAIR> list;
        for (const wchar_t* text : kKeyTexts)
            list.emplace_back(text);
        return list;
    }();
    // The key's index is also the vector index, so key must be below VMX_KEY_COUNT.
    return lineBreak ? compiled[key].lineBreak : compiled[key].plain;
}

bool VmxRecordDiskLine(VMX_DISK_TABLE* table, const std::wstring& line, int lineIndex,
                       bool lineBreak)
{
    const std::vector<COMPILED_PAIR>& compiled = DiskExpressions();
    boost::wsmatch match;
    // The first expression that matches decides the line's kind; a line matching none is no disk
    // line.
    for (size_t i = 0; i < kDiskExpressionCount; ++i) {
        if (!boost::regex_match(line, match, lineBreak ? compiled[i].lineBreak : compiled[i].plain))
            continue;
        const DISK_EXPRESSION& expression = kDiskExpressions[i];
        // The prefix anchors a slot-key pattern at the bus letter and controller digit; for scsi1
        // it is "^s1".
        std::wstring prefix = std::wstring(L"^") + expression.bus + match.str(1);
        switch (expression.kind) {
        case DISK_FILE_NAME:
        case DISK_DEVICE_TYPE:
            RecordSlotLine(table, expression, match, lineIndex);
            break;
        case UNIT_OFF:
            // A unit switched off, such as scsi1:0, adds "^s10$", which matches that one slot key.
            table->notPresent.emplace_back(prefix + match.str(2) + L"$", kSyntax);
            break;
        case CONTROLLER_OFF:
            // A controller switched off, such as scsi1, adds "^s1[0-9]$", which covers all ten of
            // its units.
            table->notPresent.emplace_back(prefix + L"[0-9]$", kSyntax);
            break;
        case UNIT_INDEPENDENT:
            table->independent.emplace_back(prefix + match.str(2) + L"$", kSyntax);
            break;
        }
        return true;
    }
    return false;
}

bool VmxIsHardDisk(const VMX_DISK_SLOT& slot)
{
    // The device type is compared in exact case, so "Disk" is not a hard disk.
    return slot.deviceType.empty() || slot.deviceType == L"disk" || slot.deviceType == L"vmdk" ||
           slot.deviceType == L"ata-hardDisk";
}

bool VmxSlotIsNotPresent(const VMX_DISK_TABLE& table, const std::wstring& key)
{
    return MatchesAny(table.notPresent, key);
}

bool VmxSlotIsTaken(const VMX_DISK_TABLE& table, const std::wstring& key,
                    const VMX_DISK_SLOT& slot, bool includeIndependent)
{
    // Only a hard disk that is not switched off can be taken. Independent slots are then excluded
    // unless includeIndependent.
    if (!VmxIsHardDisk(slot) || VmxSlotIsNotPresent(table, key))
        return false;
    return includeIndependent || !MatchesAny(table.independent, key);
}

bool VmxIsVmdkFileNameLine(const std::wstring& line)
{
    // Any key ending in ".fileName", and a value quoted (closed or not) or bare; whatever
    // follows it (a comment, stray carriage returns) does not matter.
    static const boost::wregex expression(
        L"^[^=#]*\\.fileName\\s*=\\s*(\"([^\"\\r\\n]*)\"?|([^\\s#\"]*))", kSyntax);
    boost::wsmatch match;
    if (!boost::regex_search(line, match, expression, boost::match_continuous))
        return false;
    // Group 2 takes part only for a quoted value; otherwise the bare value in group 3, possibly
    // empty, is used.
    std::wstring value = match[2].matched ? match.str(2) : match.str(3);
    DecodeVmxValue(value, value);   // an invalid escape leaves the value as written
    static const std::wstring kExtension = L".vmdk";
    if (value.size() < kExtension.size())
        return false;
    // The extension is compared case-insensitively via towlower, so "base.VMDK" counts.
    for (size_t i = 0; i < kExtension.size(); ++i) {
        if (static_cast<wchar_t>(std::towlower(value[value.size() - kExtension.size() + i])) !=
            kExtension[i])
            return false;
    }
    return true;
}
