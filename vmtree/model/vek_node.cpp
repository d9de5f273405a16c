// The children list of a node.
#include "vmtree/model/vek_node.h"

#include <algorithm>

#include "vmtree/support/wide_path.h"

boost::shared_ptr<CVEKNode> CVEKNode::FindChild(CVEKNode* child) const
{
    for (const boost::shared_ptr<CVEKNode>& entry : children) {
        if (entry.get() == child)
            return entry;
    }
    return boost::shared_ptr<CVEKNode>();
}

void CVEKNode::RemoveChild(CVEKNode* child)
{
    // remove_if moves the kept entries forward in order, and erase drops the tail. An erased entry
    // releases its subtree when it held the last reference.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [child](const boost::shared_ptr<CVEKNode>& entry) {
                                      return entry.get() == child;
                                  }),
                   children.end());
}

bool CVEKNode::InsertChildAfter(const boost::shared_ptr<CVEKNode> newChild, CVEKNode* after)
{
    if (!newChild || after == nullptr)
        return false;
    auto position = std::find_if(children.begin(), children.end(),
                                 [after](const boost::shared_ptr<CVEKNode>& entry) {
                                     return entry.get() == after;
                                 });
    if (position == children.end())
        return false;
    // When after is the last entry, position + 1 is end(), so newChild is appended.
    children.insert(position + 1, newChild);
    return true;
}

boost::shared_ptr<CVEKNode> CopyNodeTree(const CVEKNode& node, CVEKNode* parent)
{
    // The copy constructor copies children as shared pointers that still point at the original
    // nodes. The loop swaps each one for a deep copy whose parent is the new node. Empty entries
    // stay empty.
    boost::shared_ptr<CVEKNode> copy(new CVEKNode(node));
    copy->parent = parent;
    for (boost::shared_ptr<CVEKNode>& child : copy->children)
        if (child)
            child = CopyNodeTree(*child, copy.get());
    return copy;
}

u32 CVEKNode::CountLevels() const
{
    u32 below = 0;
    for (const boost::shared_ptr<CVEKNode>& child : children) {
        if (child)
            below = std::max(below, child->CountLevels());
    }
    // A leaf gives 1, and a root over a child over a grandchild gives 3. Empty entries add no
    // level.
    return below + 1;
}

std::wstring NodeFilePath(const CVEKNode& node, const std::wstring& name)
{
    std::wstring path;
    // When ResolvePath reports failure, the result is the plain join of directory, '/' and name.
    if (!ResolvePath(name, node.directory, path))
        return node.directory + L"/" + name;
    return path;
}
