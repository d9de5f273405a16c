/*
 * Reads .vmx text as wide lines and pulls out either the state and nvram values or the hard-disk
 * list and displayName. Both public readers wrap the line work in VmxFalseOnMatcherError. A
 * matcher that passes its complexity bound then makes the read fail instead of throwing. File text
 * always comes through ReadVmxFileText, which enforces the size bounds. Outputs are filled only at
 * the end of a successful pass.
 */
#include "vmtree/vmx/vmx_reader.h"

#include <sstream>

#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_grammar.h"
#include "vmtree/vmx/vmx_value.h"

namespace {

// Tries one single-key expression on a line whose value is still wanted. False only for a
// matching line whose value has an invalid escape.
bool TakeFirstValue(const std::wstring& line, VMX_KEY key, bool* found, std::wstring* value)
{
    boost::wsmatch match;
    // Once a key has been found, later lines are not tried for it, so the first line of each key
    // wins.
    if (*found || !boost::regex_match(line, match, VmxKeyExpression(key, false)))
        return true;
    // An invalid escape in either value fails the whole read.
    if (!DecodeVmxValue(match.str(1), *value))
        return false;
    *found = true;
    return true;
}

// ReadVmxStateAndNvram over the file's text; a matcher that gives up throws out of here.
bool ReadStateAndNvramLines(std::istream& in, std::wstring& state, std::wstring& nvram)
{
    std::wstring stateValue, nvramValue;
    bool stateFound = false, nvramFound = false;
    std::string bytes;
    // Reading stops as soon as both values are found, so later lines are never checked.
    while (!(stateFound && nvramFound) && GetLine(in, bytes)) {
        std::wstring line = Utf8ToWide(bytes);
        if (!TakeFirstValue(line, VMX_KEY_STATE, &stateFound, &stateValue) ||
            !TakeFirstValue(line, VMX_KEY_NVRAM, &nvramFound, &nvramValue))
            return false;
    }
    // Only bad() counts as a failure; the end of the stream ends the loop normally.
    if (in.bad())
        return false;
    // The outputs are swapped in only here, so every failure above leaves them unchanged.
    state.swap(stateValue);
    nvram.swap(nvramValue);
    return true;
}

// ReadVmxDisks; a matcher that gives up throws out of here.
bool ReadDiskLines(std::istream& in, std::vector<std::wstring>& disks, std::wstring& displayName,
                   bool includeIndependent)
{
    VMX_DISK_TABLE table;
    bool displayNameSeen = false;
    std::wstring rawDisplayName;
    std::string bytes;
    for (int index = 0; GetLine(in, bytes); ++index) {
        std::wstring line = Utf8ToWide(bytes);
        // Every line must match the grammar before it is classified; one line that does not fails
        // the whole read.
        if (!boost::regex_match(line, VmxLineExpression()))
            return false;
        // A disk line is not also tried as a displayName line.
        if (VmxRecordDiskLine(&table, line, index, false))
            continue;
        boost::wsmatch match;
        if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_DISPLAY_NAME, false))) {
            // Each displayName line overwrites the raw value, so the last one wins. It is decoded
            // only once, after the loop.
            rawDisplayName = match.str(1);
            displayNameSeen = true;
        }
    }
    if (in.bad())
        return false;

    std::vector<std::wstring> found;
    // The map's key order gives the disks in ide, scsi, sata order, then by controller and unit.
    for (const auto& entry : table.slots) {
        if (!VmxSlotIsTaken(table, entry.first, entry.second, includeIndependent))
            continue;
        std::wstring name = entry.second.fileName;
        DecodeVmxValue(name, name);   // an invalid escape: listed as written
        found.push_back(name);
    }
    // An invalid escape clears displayName rather than failing the read.
    if (displayNameSeen && !DecodeVmxValue(rawDisplayName, displayName))
        displayName.clear();
    // The disk list is replaced only after the whole stream has been read and checked.
    disks.swap(found);
    return true;
}

}  // namespace

bool ReadVmxStateAndNvram(const std::wstring& vmxPath, std::wstring& state, std::wstring& nvram)
{
    std::string text;
    if (ReadVmxFileText(vmxPath, text) != VMX_FILE_READ_OK)
        return false;
    std::istringstream in(text);
    // Any matcher exception from the line pass becomes false.
    return VmxFalseOnMatcherError([&] { return ReadStateAndNvramLines(in, state, nvram); });
}

bool ReadVmxDisks(std::istream& in, std::vector<std::wstring>& disks, std::wstring& displayName,
                  bool includeIndependent)
{
    return VmxFalseOnMatcherError(
        [&] { return ReadDiskLines(in, disks, displayName, includeIndependent); });
}

bool ReadVmxDisksFromFile(const std::wstring& vmxPath, std::vector<std::wstring>& disks,
                          std::wstring& displayName, bool includeIndependent)
{
    std::string text;
    if (ReadVmxFileText(vmxPath, text) != VMX_FILE_READ_OK)
        return false;
    std::istringstream in(text);
    // The text is already bounded in size and line length by ReadVmxFileText before it is matched.
    return ReadVmxDisks(in, disks, displayName, includeIndependent);
}
