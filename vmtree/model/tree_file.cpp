#include "vmtree/model/tree_file.h"

#include <sstream>

#include "vmtree/model/file_replacing_write.h"
#include "vmtree/model/xml_file.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

const TiXmlElement* FindTreeRootElement(const TiXmlDocument& document)
{
    const TiXmlElement* wrapper = document.FirstChildElement("vek");
    if (wrapper == nullptr)
        return document.FirstChildElement("VMwareNode");
    std::wstring type;
    if (!GetChildXmlText(wrapper, "type", type) || type != L"VMware")
        return nullptr;
    return wrapper->FirstChildElement("VMwareNode");
}

bool ReadTreeDataFile(const std::wstring& path, boost::shared_ptr<CVEKNode>& root)
{
    TiXmlDocument document;
    if (LoadXmlFile(path, document) != XML_LOAD_OK)
        return false;
    const TiXmlElement* rootElement = FindTreeRootElement(document);
    if (rootElement == nullptr)
        return false;
    std::wstring baseDirectory;
    SplitPath(path, &baseDirectory, nullptr);
    boost::shared_ptr<CVEKNode> tree(new CVEKNode);
    if (!tree->Read(rootElement, nullptr, baseDirectory))
        return false;
    root = tree;
    return true;
}

std::string FormatTreeDataFile(const CVEKNode& root, const std::wstring& dataFilePath)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    out << "<vek>\n";
    out << "<type>VMware</type>\n";
    root.Write(out, dataFilePath);
    out << "</vek>\n";
    return out.str();
}

bool WriteTreeDataFile(const std::wstring& dataFilePath, const CVEKNode& root,
                       const REPLACE_CHECK& check, struct stat64* written)
{
    if (root.CountLevels() > TREE_MAX_LEVELS)
        return false;
    return WriteFileReplacing(dataFilePath, FormatTreeDataFile(root, dataFilePath), check,
                              written);
}
