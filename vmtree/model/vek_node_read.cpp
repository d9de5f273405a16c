// A node and its subtree from its element in a tree data file.
#include "vmtree/model/vek_node.h"

#include "vmtree/model/xml_file.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"

namespace {

// A path read from the file must name what it seems to: a zero would cut the path short
// when it is handed on as a C string, and a surrogate of its own or a character the file
// cannot store (both can come from character references) would be read as another name.
bool HoldsPathText(const TiXmlElement* element)
{
    std::string text;
    GetXmlUtf8Text(element, text);
    return IsCleanUtf8(text) && IsStoredExactly(Utf8ToWide(text));
}

// GetChildXmlText for a path; false also when the element does not hold path text.
bool GetChildPathText(const TiXmlElement* element, const char* name, std::wstring& out)
{
    const TiXmlElement* child = element->FirstChildElement(name);
    return child != nullptr && HoldsPathText(child) && GetXmlText(child, out);
}

// A plain name inside the node's folder: the .vmx file never lies elsewhere.
bool IsFileNameText(const std::wstring& text)
{
    return !text.empty() && text != L"." && text != L".." &&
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

// The steps of CVEKNode::Read on a node at the given level.
bool ReadNode(CVEKNode& node, const TiXmlElement* element, CVEKNode* parentNode,
              const std::wstring& baseDirectory, u32 level)
{
    if (level > TREE_MAX_LEVELS)
        return false;
    if (!GetChildXmlText(element, "title", node.title))
        return false;

    std::wstring stored;
    if (!GetChildPathText(element, "directory", stored))
        return false;
    if (IsAbsolutePath(stored)) {
        node.directoryAbsolute = true;
        node.directory = stored;
    } else {
        node.directoryAbsolute = false;
        // "a//b" names a/b; normalising would keep the empty step, and the folder would
        // come back under another spelling after the next save.
        while (stored.find(L"//") != std::wstring::npos)
            stored = ReplaceAll(stored, L"//", L"/");
        std::wstring joined = baseDirectory + stored;
        if (stored.empty())
            StripTrailingSlash(joined);
        if (!NormalizePath(joined, node.directory))
            return false;
        // "sub/" names the folder sub: kept without the '/', as every folder is.
        if (node.directory.size() > 1)
            StripTrailingSlash(node.directory);
    }

    if (!GetChildPathText(element, "vmxFile", node.vmxFile) || !IsFileNameText(node.vmxFile))
        return false;

    const TiXmlElement* diskList = element->FirstChildElement("hardDiskList");
    if (diskList == nullptr)
        return false;
    node.hardDisks.clear();
    bool disksRead = ForEachListElement(diskList, "hardDisk", [&](const TiXmlElement* item) {
        std::wstring disk;
        GetXmlText(item, disk);
        node.hardDisks.push_back(disk);
        return HoldsPathText(item);
    });
    if (!disksRead)
        return false;

    if (!GetChildXmlText(element, "explanation", node.explanation))
        return false;
    node.explanation = ReplaceAll(node.explanation, L"\n", L"\r\n");

    node.parent = parentNode;

    const TiXmlElement* nodeList = element->FirstChildElement("VMwareNodeList");
    if (nodeList == nullptr)
        return false;
    node.children.clear();
    return ForEachListElement(nodeList, "VMwareNode", [&](const TiXmlElement* item) {
        boost::shared_ptr<CVEKNode> child(new CVEKNode);
        if (!ReadNode(*child, item, &node, baseDirectory, level + 1))
            return false;
        node.children.push_back(child);
        return true;
    });
}

} // namespace

bool CVEKNode::Read(const TiXmlElement* element, CVEKNode* parentNode,
                    const std::wstring& baseDirectory)
{
    u32 level = 1;
    for (const CVEKNode* above = parentNode; above != nullptr && level <= TREE_MAX_LEVELS;
         above = above->parent)
        ++level;
    return ReadNode(*this, element, parentNode, baseDirectory, level);
}
