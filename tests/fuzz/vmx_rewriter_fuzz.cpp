// The .vmx rewriters on arbitrary text, asked to rename the disks the reader lists: they never
// throw or crash; a failed stream rewrite writes nothing; after a rewrite every line is either
// byte for byte what it was or differs only between one pair of quotes, which now hold one of
// the new values; and a file the reader took reads back with the new disk names.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "vmtree/support/text_lines.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/vmx/vmx_reader.h"
#include "vmtree/vmx/vmx_rewriter.h"
#include "vmtree/vmx/vmx_value.h"

namespace {

using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

// New values holding every character that must be escaped.
const wchar_t NEW_STATE[] = L"state |#\".vmss";
const wchar_t NEW_NVRAM[] = L"nv#|\".nvram";
const wchar_t TITLE[] = L"child \"#|";

void Require(bool condition)
{
    if (!condition)
        abort();
}

std::string Encoded(const std::wstring& value)
{
    return WideToUtf8(EncodeVmxValue(value));
}

// The lines of the rewritten text, each of which the rewriter ended with one LF.
Lines SplitAtLf(const std::string& text)
{
    Lines lines;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    Require(start == text.size());
    return lines;
}

// The lines as the stream rewriter reads them (LF or CR LF).
Lines ReadLines(const std::string& text)
{
    std::istringstream in(text);
    Lines lines;
    std::string line;
    while (GetLine(in, line))
        lines.push_back(line);
    return lines;
}

// True when changed is original with the text between two neighbouring quotes replaced by one
// of the values.
bool ChangedInsideQuotes(const std::string& original, const std::string& changed,
                         const Lines& values)
{
    size_t same = 0;
    while (same < original.size() && same < changed.size() && original[same] == changed[same])
        ++same;
    // The value has no quote, so its opening quote is the last one both lines share.
    if (same == 0)
        return false;
    const size_t open = original.rfind('"', same - 1);
    if (open == std::string::npos)
        return false;
    const size_t close = original.find('"', open + 1);
    if (close == std::string::npos)
        return false;
    for (const std::string& value : values) {
        if (changed == original.substr(0, open + 1) + value + original.substr(close))
            return true;
    }
    return false;
}

void RequireOnlyValuesChanged(const Lines& before, const Lines& after, const Lines& values)
{
    for (size_t i = 0; i < before.size(); ++i)
        Require(after[i] == before[i] || ChangedInsideQuotes(before[i], after[i], values));
}

// The name each listed disk gets: that of the first equal entry of oldDisks.
Names RenamedDisks(const Names& oldDisks, const Names& newDisks)
{
    Names renamed;
    for (const std::wstring& name : oldDisks) {
        size_t i = 0;
        while (oldDisks[i] != name)
            ++i;
        renamed.push_back(newDisks[i]);
    }
    return renamed;
}

void CheckStreamRewrite(const std::string& text, bool read, const Names& oldDisks,
                        const std::wstring& displayName, const Names& newDisks,
                        bool includeIndependent, bool setDisplayName)
{
    std::istringstream in(text);
    std::ostringstream out;
    const bool rewritten = RewriteVmxStream(in, oldDisks, out, newDisks, NEW_STATE, NEW_NVRAM,
                                            setDisplayName, TITLE, includeIndependent, nullptr,
                                            nullptr);
    const std::string output = out.str();
    if (!rewritten) {
        Require(output.empty());
        return;
    }
    const Lines before = ReadLines(text);
    Lines after = SplitAtLf(output);
    if (after.size() == before.size() + 1) {
        Require(setDisplayName && after.back() == "displayName = \"" + Encoded(TITLE) + "\"");
        after.pop_back();
    }
    Require(after.size() == before.size());
    Lines values = {Encoded(NEW_STATE), Encoded(NEW_NVRAM), Encoded(TITLE)};
    for (const std::wstring& name : newDisks)
        values.push_back(Encoded(name));
    RequireOnlyValuesChanged(before, after, values);

    if (!read)
        return;
    Names disksAfter;
    std::wstring displayNameAfter;
    std::istringstream again(output);
    Require(ReadVmxDisks(again, disksAfter, displayNameAfter, includeIndependent));
    Require(disksAfter == RenamedDisks(oldDisks, newDisks));
    Require(displayNameAfter == (setDisplayName ? std::wstring(TITLE) : displayName));
}

void CheckStoredRewrite(const std::string& text, const Names& oldDisks, const Names& newDisks,
                        bool includeIndependent)
{
    Lines before;
    if (!SplitMultiString(text.data(), static_cast<u32>(text.size()), before))
        return;
    Lines after = before;
    if (!RewriteVmxLines(after, oldDisks, newDisks, NEW_NVRAM, includeIndependent))
        return;   // the caller discards the lines
    Require(after.size() == before.size());
    Lines values = {Encoded(NEW_NVRAM)};
    for (const std::wstring& name : newDisks)
        values.push_back(Encoded(name));
    RequireOnlyValuesChanged(before, after, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Every match runs instrumented here: one rewrite per input, its kind and options picked
    // by the size, so that mutations try them all on every text.
    const bool includeIndependent = (size & 1) != 0;
    const bool setDisplayName = (size & 2) != 0;
    const bool stored = (size & 4) != 0;
    Names oldDisks;
    std::wstring displayName;
    std::istringstream in(text);
    const bool read = ReadVmxDisks(in, oldDisks, displayName, includeIndependent);
    Names newDisks;
    for (size_t i = 0; i < oldDisks.size(); ++i)
        newDisks.push_back(L"disk|#\"" + std::to_wstring(i) + L".vmdk");
    if (stored)
        CheckStoredRewrite(text, oldDisks, newDisks, includeIndependent);
    else
        CheckStreamRewrite(text, read, oldDisks, displayName, newDisks, includeIndependent,
                           setDisplayName);
    return 0;
}
