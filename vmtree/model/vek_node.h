// One node of a tree of virtual machines: a virtual-machine folder with its .vmx file and
// disks, its children in display order, and its element in the tree data file.
//
// Ownership: the root is held by its tree page through a shared pointer, every other node
// by the shared pointer in its parent's children; parent is a plain back pointer. Dropping
// a node drops its whole subtree.
#ifndef VMTREE_MODEL_VEK_NODE_H
#define VMTREE_MODEL_VEK_NODE_H

#include <ostream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <tinyxml.h>

#include "vmtree/model/xml_file.h"

// The most node levels (the root is level 1) a tree may have: each level takes two element
// levels in the tree data file (VMwareNode, VMwareNodeList) and the disks of the deepest
// node two more, within the loader's nesting limit. A deeper tree could be written but
// never read back, so it is neither read nor written.
const u32 TREE_MAX_LEVELS = (XML_FILE_MAX_DEPTH - 2) / 2;

class CVEKNode {
public:
    // The label of the node's tree item.
    std::wstring title;
    // The absolute path of the node's folder, without a trailing '/'.
    std::wstring directory;
    // True when the tree data file stores directory as it stands; false when it stores it
    // relative to the folder that holds the tree data file.
    bool directoryAbsolute = false;
    // The .vmx file's name inside directory (a plain name: never holds '/').
    std::wstring vmxFile;
    // The disk file names as the .vmx names them (absolute, or relative to directory).
    std::vector<std::wstring> hardDisks;
    // The user's free text; line breaks are CR LF in memory.
    std::wstring explanation;
    // Null for the root; owns nothing.
    CVEKNode* parent = nullptr;
    std::vector<boost::shared_ptr<CVEKNode>> children;

    // The entry of children that holds child; empty when there is none.
    boost::shared_ptr<CVEKNode> FindChild(CVEKNode* child) const;
    // Removes every entry that holds child; the others keep their order.
    void RemoveChild(CVEKNode* child);
    // Inserts newChild right after the entry that holds after. False, and children
    // unchanged, when after is not a child of this node or newChild is empty.
    bool InsertChildAfter(const boost::shared_ptr<CVEKNode> newChild, CVEKNode* after);

    // Writes this node's VMwareNode element and, recursively, those of its children, one
    // item a line. dataFilePath is the tree data file's own path: a relative directory is
    // written relative to the folder that holds it.
    void Write(std::ostream& out, const std::wstring& dataFilePath) const;
    // Fills this node from a VMwareNode element and reads its children into new nodes.
    // baseDirectory is the folder of the tree data file with a trailing '/'. False when a
    // required element or text is missing, a relative directory cannot be normalised, a
    // path text holds what no path may hold, or the tree has more than TREE_MAX_LEVELS
    // levels; the node then keeps what was read so far and the caller drops the whole tree.
    bool Read(const TiXmlElement* element, CVEKNode* parent, const std::wstring& baseDirectory);
    // Levels of the subtree under this node, this node's own included.
    u32 CountLevels() const;
};

// A file of the node's as a whole path: name is a value of its .vmx (absolute, or relative
// to the node's folder) or a file name in that folder.
std::wstring NodeFilePath(const CVEKNode& node, const std::wstring& name);

// The node's directory as the tree data file at dataFilePath stores it: unchanged when
// absolute; otherwise relative to the data file's folder (empty for that folder itself), or
// unchanged when no relative form exists (another volume).
std::wstring StoredNodeDirectory(const CVEKNode& node, const std::wstring& dataFilePath);

// A copy of the subtree under node with nodes of its own (the copy's root hangs under
// parent): what is done to one tree leaves the other as it was.
boost::shared_ptr<CVEKNode> CopyNodeTree(const CVEKNode& node, CVEKNode* parent = nullptr);

#endif
