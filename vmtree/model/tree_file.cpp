/*
 * Reads and writes the tree data file as a whole. Reading finds the root node's element in a
 * loaded XML document and has CVEKNode::Read build a fresh tree from it. Writing formats the tree
 * as text and saves it through WriteFileReplacing. Before any save, the tree's depth and every
 * path it stores are checked, so that the file reads back as the same tree.
 */
#include "vmtree/model/tree_file.h"

#include <sstream>

#include "vmtree/model/file_replacing_write.h"
#include "vmtree/model/xml_file.h"
#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

const TiXmlElement* FindTreeRootElement(const TiXmlDocument& document)
{
    const TiXmlElement* wrapper = document.FirstChildElement("vek");
    // A document without the wrapper may still hold the node element at top level.
    if (wrapper == nullptr)
        return document.FirstChildElement("VMwareNode");
    std::wstring type;
    // A wrapper of any other type is refused, even when a VMwareNode follows it.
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
    // The tree is read into a new node and assigned only on success, so a failed read leaves root
    // untouched.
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

bool FindUnstorablePath(const CVEKNode& node, const std::wstring& dataFilePath,
                        std::wstring& path)
{
    // The folder is tested in the form the file stores it, but the node's own directory is what
    // gets reported.
    if (!IsStoredExactly(StoredNodeDirectory(node, dataFilePath))) {
        path = node.directory;
        return true;
    }
    // The node's names are checked in order, .vmx first and then each disk; children follow
    // depth-first.
    std::vector<const std::wstring*> names = {&node.vmxFile};
    for (const std::wstring& disk : node.hardDisks)
        names.push_back(&disk);
    for (const std::wstring* name : names) {
        if (!IsStoredExactly(*name)) {
            path = NodeFilePath(node, *name);
            return true;
        }
    }
    for (const boost::shared_ptr<CVEKNode>& child : node.children) {
        if (child && FindUnstorablePath(*child, dataFilePath, path))
            return true;
    }
    return false;
}

bool WriteTreeDataFile(const std::wstring& dataFilePath, const CVEKNode& root,
                       const REPLACE_CHECK& check, struct stat64* written)
{
    std::wstring unstorable;
    // Both checks run before any text is formatted, so a refused tree never touches the file.
    if (root.CountLevels() > TREE_MAX_LEVELS ||
        FindUnstorablePath(root, dataFilePath, unstorable))
        return false;
    return WriteFileReplacing(dataFilePath, FormatTreeDataFile(root, dataFilePath), check,
                              written);
}
