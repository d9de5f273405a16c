// A node's element in the tree data file.
#include "vmtree/model/vek_node.h"

#include "vmtree/model/xml_text.h"
#include "vmtree/support/wide_path.h"

namespace {

// The directory as the file stores it: unchanged when absolute; otherwise relative to the
// data file's folder (empty for that folder itself), or unchanged when no relative form
// exists (another volume).
std::wstring StoredDirectory(const CVEKNode& node, const std::wstring& dataFilePath)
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

} // namespace

void CVEKNode::Write(std::ostream& out, const std::wstring& dataFilePath) const
{
    out << "<VMwareNode>\n";
    WriteCDataElement(out, L"title", title);
    WriteCDataElement(out, L"directory", StoredDirectory(*this, dataFilePath));
    WriteCDataElement(out, L"vmxFile", vmxFile);
    out << "<hardDiskList>\n";
    for (const std::wstring& disk : hardDisks)
        WriteCDataElement(out, L"hardDisk", disk);
    out << "</hardDiskList>\n";
    WriteCDataElement(out, L"explanation", explanation);
    out << "<VMwareNodeList>\n";
    for (const boost::shared_ptr<CVEKNode>& child : children) {
        if (child)
            child->Write(out, dataFilePath);
    }
    out << "</VMwareNodeList>\n";
    out << "</VMwareNode>\n";
}
