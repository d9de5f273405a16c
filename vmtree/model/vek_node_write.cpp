// A node's element in the tree data file.
#include "vmtree/model/vek_node.h"

#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

std::wstring StoredNodeDirectory(const CVEKNode& node, const std::wstring& dataFilePath)
{
    if (node.directoryAbsolute)
        return node.directory;
    std::wstring folder = node.directory;
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';  // the file system's root already ends in one
    std::wstring relative;
    ToRelativePath(dataFilePath, folder, relative);
    return relative;
}

void CVEKNode::Write(std::ostream& out, const std::wstring& dataFilePath) const
{
    out << "<VMwareNode>\n";
    WriteCDataElement(out, L"title", title);
    // Goes through StoredNodeDirectory, so directoryAbsolute decides between the absolute and the
    // relative form for this data file.
    WriteCDataElement(out, L"directory", StoredNodeDirectory(*this, dataFilePath));
    WriteCDataElement(out, L"vmxFile", vmxFile);
    // hardDiskList and VMwareNodeList are written even when empty, because Read fails when either
    // is missing.
    out << "<hardDiskList>\n";
    // Read pushes each hardDisk in turn, so it gets the disks back in this order.
    for (const std::wstring& disk : hardDisks)
        WriteCDataElement(out, L"hardDisk", disk);
    out << "</hardDiskList>\n";
    WriteCDataElement(out, L"explanation", explanation);
    out << "<VMwareNodeList>\n";
    for (const boost::shared_ptr<CVEKNode>& child : children) {
        // An empty entry writes no element, so reading the file back gives fewer children.
        if (child)
            child->Write(out, dataFilePath);
    }
    out << "</VMwareNodeList>\n";
    out << "</VMwareNode>\n";
}
