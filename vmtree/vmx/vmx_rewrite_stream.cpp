/*
 * Rewrites a .vmx configuration from a stream or from a file. Each line is kept as bytes:
 * disk-slot lines go into a disk table, and the other lines go to RewriteKeyLine, which replaces
 * the state, nvram and displayName values in place and gathers findings. Disks are renamed through
 * RenameVmxDisks only after every line has been read, using the controller units from the
 * virtualDev lines. Only then is anything written to out. RewriteVmxFile adds a same-file check
 * and writes the destination only from a finished result held in memory.
 */
#include "vmtree/vmx/vmx_rewriter.h"

#include <fstream>
#include <sstream>

#include "disklib/base/file.h"
#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_file.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_rewrite_common.h"
#include "vmtree/vmx/vmx_value.h"

namespace {

// What the stream rewriter asks for besides the disks.
struct STREAM_REWRITE {
    // These point at the caller's strings and are read only while RewriteVmxStream runs.
    const std::wstring* newState;
    const std::wstring* newNvram;
    bool setDisplayName;
    const std::wstring* title;
};

// What the lines other than disk lines showed.
struct STREAM_FINDINGS {
    bool failed = false;            // a value that could not be replaced, or a stray .vmdk line
    bool displayNameSeen = false;
    // Stays -1 when no virtualHW.version line is seen; a later such line overrides an earlier one.
    int hwVersionIndex = -1;
    // Holds the first unit of each virtualDev match, which RenameVmxDisks uses to choose adapter
    // kinds.
    std::set<wchar_t> virtualDev;
};

void RewriteKeyLine(std::string* bytes, const std::wstring& line, const STREAM_REWRITE& request,
                    STREAM_FINDINGS* findings)
{
    boost::wsmatch match;
    // The lambda reads match by reference, so it replaces group 1 of whichever expression matched
    // last. Positions are in the wide line, and ReplaceVmxValue maps them back onto the UTF-8
    // bytes.
    auto replace = [&](const std::wstring& value) {
        if (!ReplaceVmxValue(bytes, match.position(1), match.length(1), value))
            findings->failed = true;
    };
    // This check runs before the key expressions, so a stray .vmdk fileName line fails the rewrite
    // whatever else it matches.
    if (VmxIsVmdkFileNameLine(line)) {
        findings->failed = true;
    } else if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_STATE, false))) {
        replace(*request.newState);
    } else if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_NVRAM, false))) {
        replace(*request.newNvram);
    } else if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_DISPLAY_NAME, false))) {
        if (request.setDisplayName)
            replace(*request.title);
        // Recorded even without setDisplayName; with it, an existing line stops a second one from
        // being appended.
        findings->displayNameSeen = true;
    } else if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_VIRTUAL_DEV, false))) {
        findings->virtualDev.insert(match.str(1)[0]);
    } else if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_HW_VERSION, false))) {
        findings->hwVersionIndex = VmxHwVersionIndex(match.str(1));
    }
}

// True when both paths name one file: the same path once normalised, or the same file.
bool IsSameFile(const std::wstring& first, const std::wstring& second)
{
    std::wstring firstNormal, secondNormal;
    // A path that fails to normalise falls through to the literal and file-identity checks.
    if (NormalizePath(first, firstNormal) && NormalizePath(second, secondNormal) &&
        firstNormal == secondNormal)
        return true;
    return first == second ||
           FileIsSameFile(WideToUtf8(first).c_str(), WideToUtf8(second).c_str());
}

// Writes the whole text to a file created (or truncated) for it; false when any of it fails.
bool WriteWholeFile(const std::wstring& path, const std::string& text)
{
    // Opened in binary mode, so the LF endings built by the rewriter are written unchanged.
    std::ofstream out(WideToUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the stream, and a failed flush sets failbit, which the return reports.
    out.close();
    return !out.fail();
}

// RewriteVmxStream; a matcher that gives up throws out of here, before anything is written.
bool RewriteStreamLines(std::istream& in, const std::vector<std::wstring>& oldDisks,
                        std::ostream& out, const std::vector<std::wstring>& newDisks,
                        const STREAM_REWRITE& request, bool includeIndependent,
                        int* hwVersionIndex, std::vector<int>* adapterKinds)
{
    STREAM_FINDINGS findings;
    VMX_DISK_TABLE table;
    std::vector<std::string> lines;
    std::string bytes;
    while (GetLine(in, bytes)) {
        std::wstring line = Utf8ToWide(bytes);
        lines.push_back(bytes);
        // The index is that of the line just pushed, so the table's entries address the matching
        // element of lines.
        if (!VmxRecordDiskLine(&table, line, static_cast<int>(lines.size() - 1), false))
            RewriteKeyLine(&lines.back(), line, request, &findings);
    }
    // Reaching the end of input is not an error; a read error or any failed finding stops before
    // disks are renamed.
    if (in.bad() || findings.failed)
        return false;
    if (!RenameVmxDisks(&lines, table, oldDisks, newDisks, includeIndependent,
                        findings.virtualDev, adapterKinds))
        return false;
    // Set only once disk renaming has succeeded.
    if (hwVersionIndex != nullptr)
        *hwVersionIndex = findings.hwVersionIndex;

    for (const std::string& line : lines)
        out << line << '\n';
    // The appended title is encoded, so a '"' in it becomes |22 and cannot end the quoted value
    // early.
    if (request.setDisplayName && !findings.displayNameSeen)
        out << "displayName = \"" << WideToUtf8(EncodeVmxValue(*request.title)) << "\"\n";
    return !out.fail();
}

}  // namespace

bool RewriteVmxStream(std::istream& in, const std::vector<std::wstring>& oldDisks,
                      std::ostream& out, const std::vector<std::wstring>& newDisks,
                      const std::wstring& newState, const std::wstring& newNvram,
                      bool setDisplayName, const std::wstring& title, bool includeIndependent,
                      int* hwVersionIndex, std::vector<int>* adapterKinds)
{
    // The lambda runs within this call, so the pointers to the parameters stay valid.
    const STREAM_REWRITE request = {&newState, &newNvram, setDisplayName, &title};
    return VmxFalseOnMatcherError([&] {
        return RewriteStreamLines(in, oldDisks, out, newDisks, request, includeIndependent,
                                  hwVersionIndex, adapterKinds);
    });
}

bool RewriteVmxFile(const std::wstring& sourcePath, const std::vector<std::wstring>& oldDisks,
                    const std::wstring& destinationPath, const std::vector<std::wstring>& newDisks,
                    const std::wstring& newState, const std::wstring& newNvram,
                    bool setDisplayName, const std::wstring& title, bool includeIndependent,
                    int* hwVersionIndex, std::vector<int>* adapterKinds)
{
    if (IsSameFile(sourcePath, destinationPath))
        return false;
    std::ostringstream text;
    {
        // Scoped so that the source copy and its stream are released before the destination is
        // written.
        std::string source;
        if (ReadVmxFileText(sourcePath, source) != VMX_FILE_READ_OK)
            return false;
        std::istringstream in(source);
        if (!RewriteVmxStream(in, oldDisks, text, newDisks, newState, newNvram, setDisplayName,
                              title, includeIndependent, hwVersionIndex, adapterKinds))
            return false;
    }

    // Checked before the write, since WriteWholeFile creates the file. Only a file this call
    // created is removed on failure; an existing one that was truncated stays.
    const bool existed = PathExists(destinationPath);
    if (WriteWholeFile(destinationPath, text.str()))
        return true;
    if (!existed)
        RemoveFile(destinationPath, false);
    return false;
}
