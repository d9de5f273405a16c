// Tree data files from arbitrary bytes: the loader never hands TinyXML a text it nests
// deeper than the limit, reading nodes never crashes, and a tree that was read is written
// as a file that loads and reads back into the same shape with the same paths, titles and
// explanations.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/xml_depth.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/model/xml_file.h"

namespace {

const wchar_t BASE_DIRECTORY[] = L"/fuzz/trees/";
const wchar_t DATA_FILE[] = L"/fuzz/trees/tree.xml";

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool ReadTree(const std::string& text, boost::shared_ptr<CVEKNode>& root)
{
    TiXmlDocument document;
    if (LoadXmlText(text, document) != XML_LOAD_OK)
        return false;
    Require(ParsedElementDepth(&document) <= XML_FILE_MAX_DEPTH);
    const TiXmlElement* element = FindTreeRootElement(document);
    if (element == nullptr)
        return false;
    root.reset(new CVEKNode);
    return root->Read(element, nullptr, BASE_DIRECTORY);
}

void RequireSameShape(const CVEKNode& first, const CVEKNode& second, const CVEKNode* parent)
{
    Require(second.parent == parent);
    Require(first.title == second.title);
    Require(first.directory == second.directory);
    Require(first.directoryAbsolute == second.directoryAbsolute);
    Require(first.vmxFile == second.vmxFile);
    Require(first.hardDisks == second.hardDisks);
    Require(first.explanation == second.explanation);
    Require(first.children.size() == second.children.size());
    for (size_t i = 0; i < first.children.size(); ++i)
        RequireSameShape(*first.children[i], *second.children[i], &second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boost::shared_ptr<CVEKNode> root;
    if (!ReadTree(std::string((const char*)data, size), root))
        return 0;
    boost::shared_ptr<CVEKNode> again;
    Require(ReadTree(FormatTreeDataFile(*root, DATA_FILE), again));
    RequireSameShape(*root, *again, nullptr);
    return 0;
}
