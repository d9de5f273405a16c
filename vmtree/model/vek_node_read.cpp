// A node and its subtree from its element in a tree data file.
#include "vmtree/model/vek_node.h"

#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

namespace {

bool IsHighSurrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A path read from the file must name what it seems to: a zero unit would cut the path
// short when it is handed on as a C string, and an unpaired surrogate (both can come from
// character references) would not convert to the same name and back.
bool IsPathText(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t unit = text[i];
        if (unit == 0 || IsLowSurrogate(unit))
            return false;
        if (IsHighSurrogate(unit)) {
            if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            ++i;
        }
    }
    return true;
}

// A plain name inside the node's folder: the .vmx file never lies elsewhere.
bool IsFileNameText(const std::wstring& text)
{
    return IsPathText(text) && !text.empty() && text != L"." && text != L".." &&
           text.find(L'/') == std::wstring::npos;
}

// Starting at the first child element named first, that element and every element after
// it, whatever its name.
template <typename VISIT>
bool ForEachListElement(const TiXmlElement* list, const char* first, VISIT visit)
{
    for (const TiXmlElement* item = list->FirstChildElement(first); item != nullptr;
         item = item->NextSiblingElement()) {
        if (!visit(item))
            return false;
    }
    return true;
}

} // namespace

bool CVEKNode::Read(const TiXmlElement* element, CVEKNode* parentNode,
                    const std::wstring& baseDirectory)
{
    if (!GetChildXmlText(element, "title", title))
        return false;

    std::wstring stored;
    if (!GetChildXmlText(element, "directory", stored) || !IsPathText(stored))
        return false;
    if (IsAbsolutePath(stored)) {
        directoryAbsolute = true;
        directory = stored;
    } else {
        directoryAbsolute = false;
        std::wstring joined = baseDirectory + stored;
        if (stored.empty())
            StripTrailingSlash(joined);
        if (!NormalizePath(joined, directory))
            return false;
    }

    if (!GetChildXmlText(element, "vmxFile", vmxFile) || !IsFileNameText(vmxFile))
        return false;

    const TiXmlElement* diskList = element->FirstChildElement("hardDiskList");
    if (diskList == nullptr)
        return false;
    hardDisks.clear();
    bool disksRead = ForEachListElement(diskList, "hardDisk", [this](const TiXmlElement* item) {
        std::wstring disk;
        GetXmlText(item, disk);
        hardDisks.push_back(disk);
        return IsPathText(disk);
    });
    if (!disksRead)
        return false;

    if (!GetChildXmlText(element, "explanation", explanation))
        return false;
    explanation = ReplaceAll(explanation, L"\n", L"\r\n");

    parent = parentNode;

    const TiXmlElement* nodeList = element->FirstChildElement("VMwareNodeList");
    if (nodeList == nullptr)
        return false;
    children.clear();
    return ForEachListElement(
        nodeList, "VMwareNode", [this, &baseDirectory](const TiXmlElement* item) {
            boost::shared_ptr<CVEKNode> child(new CVEKNode);
            if (!child->Read(item, this, baseDirectory))
                return false;
            children.push_back(child);
            return true;
        });
}
