/*
 * Tests whether a name ends in "_VEK" in any letter case, and cuts the last four units off a name.
 */
#include "vmtree/vmx/vek_suffix.h"

#include <locale>

bool EndsWithVekSuffix(const std::wstring& name)
{
    static const std::wstring kSuffix = L"_VEK";
    if (name.size() < kSuffix.size())
        return false;
    // A default-constructed locale copies the global one, so case folding follows the program's
    // global locale.
    std::locale locale;
    const size_t start = name.size() - kSuffix.size();
    for (size_t i = 0; i < kSuffix.size(); ++i) {
        if (std::toupper(name[start + i], locale) != std::toupper(kSuffix[i], locale))
            return false;
    }
    return true;
}

std::wstring StripLast4(const std::wstring& name)
{
    return name.size() < 4 ? std::wstring() : name.substr(0, name.size() - 4);
}
