#include "vmtree/vmx/vmx_rewriter.h"

#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_rewrite_common.h"

namespace {

// RewriteVmxLines; a matcher that gives up throws out of here.
bool RewriteStoredLines(std::vector<std::string>& lines, const std::vector<std::wstring>& oldDisks,
                        const std::vector<std::wstring>& newDisks, const std::wstring& newNvram,
                        bool includeIndependent)
{
    VMX_DISK_TABLE table;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::wstring line = Utf8ToWide(lines[i]);
        if (VmxRecordDiskLine(&table, line, static_cast<int>(i), true))
            continue;
        // A .vmdk outside the slot grammar, or on a last line without a line break (which the
        // slot expressions do not match), would stay the parent's disk.
        if (VmxIsVmdkFileNameLine(line))
            return false;
        boost::wsmatch match;
        if (boost::regex_match(line, match, VmxKeyExpression(VMX_KEY_NVRAM, true)) &&
            !ReplaceVmxValue(&lines[i], match.position(1), match.length(1), newNvram))
            return false;
    }
    return RenameVmxDisks(&lines, table, oldDisks, newDisks, includeIndependent,
                          std::set<wchar_t>(), nullptr);
}

}  // namespace

bool RewriteVmxLines(std::vector<std::string>& lines, const std::vector<std::wstring>& oldDisks,
                     const std::vector<std::wstring>& newDisks, const std::wstring& newNvram,
                     bool includeIndependent)
{
    return VmxFalseOnMatcherError([&] {
        return RewriteStoredLines(lines, oldDisks, newDisks, newNvram, includeIndependent);
    });
}
