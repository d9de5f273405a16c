/*
 * Builds names for new nodes. MakeVekFileName splits a file name with SplitExtension, stamps the
 * stem with MakeVekName, and puts the extension back unchanged.
 */
#include "vmtree/model/vek_name.h"

#include <boost/regex.hpp>

void SplitExtension(const std::wstring& name, std::wstring* stem, std::wstring* extension)
{
    const std::wstring::size_type dot = name.rfind(L'.');
    const std::wstring::size_type slash = name.rfind(L'/');
    // A dot counts only after the last '/'. "dir/x.vmx" gives "dir/x" and ".vmx", while "a.b/c"
    // stays whole. ".cfg" gives an empty stem and ".cfg".
    const bool split = dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash);
    if (stem) *stem = split ? name.substr(0, dot) : name;
    if (extension) *extension = split ? name.substr(dot) : std::wstring();
}

std::wstring MakeVekName(const std::wstring& name, const std::wstring& suffix)
{
    // The greedy (.*) makes only the last stamp match. "a_VEK"+14 digits+"_VEK"+14 digits keeps
    // the first stamp and replaces the second.
    static const boost::wregex stampAtEnd(L"^(.*)_VEK([0-9]{14})$");
    static const boost::wregex stampBeforeHex(L"^(.*)_VEK([0-9]{14})(-[0-9A-Fa-f]{8})$");
    boost::wsmatch match;
    if (boost::regex_match(name, match, stampAtEnd)) return match.str(1) + suffix;
    // "disk_VEK"+14 digits+"-1a2b3c4d" gives "disk"+suffix+"-1a2b3c4d".
    if (boost::regex_match(name, match, stampBeforeHex))
        return match.str(1) + suffix + match.str(3);
    return name + suffix;
}

std::wstring MakeVekFileName(const std::wstring& fileName, const std::wstring& suffix)
{
    std::wstring stem, extension;
    SplitExtension(fileName, &stem, &extension);
    return MakeVekName(stem, suffix) + extension;
}
