/*
 * Adapts a CVEKFrame to the node operation UI. Dialogs and progress are passed on unchanged, while
 * the tree-view calls find each CVEKNode's VekTreeItem by a depth-first search and do nothing for
 * a node that has no item.
 */
#include "vmtree/vmware/node_operation_frame.h"

CFrameNodeOperationUi::CFrameNodeOperationUi(CVEKFrame& frame, const VMWARE_OPTION& option)
    : frame_(frame), option_(option)
{
}

unsigned CFrameNodeOperationUi::ShowMessage(int caption, int text, unsigned kind,
                                            const wchar_t* argument, const wchar_t* argument1)
{
    return frame_.ShowMessage(caption, text, kind, argument, argument1);
}

bool CFrameNodeOperationUi::SelectDirectory(int titleText, const std::wstring& start,
                                            std::wstring& chosen)
{
    return frame_.SelectDirectory(titleText, start, chosen);
}

bool CFrameNodeOperationUi::InputNewName(const std::wstring& oldName, std::wstring& newName)
{
    return frame_.InputNewName(oldName, newName);
}

int CFrameNodeOperationUi::RunWithProgress(PROGRESS_WORKER worker, void* parameter,
                                           const char* line1, const char* line2)
{
    return CVEKFrame::RunWithProgress(&frame_, worker, parameter, line1, line2);
}

void CFrameNodeOperationUi::ShowNewChild(CVEKNode* parent, CVEKNode* child)
{
    VekTreeItem* parentItem = FindItem(parent);
    frame_.AddItem(parentItem, child, child->title);
    // AddItem is called even when the parent has no item; only a found parent is expanded.
    if (parentItem != nullptr)
        frame_.ExpandItem(parentItem);
}

void CFrameNodeOperationUi::ShowMovedNode(CVEKNode* node, CVEKNode* after)
{
    VekTreeItem* item = FindItem(node);
    VekTreeItem* afterItem = FindItem(after);
    if (item == nullptr || afterItem == nullptr)
        return;
    // The item is copied under the parent of after's item, right behind it, and then the original
    // is removed; nothing happens when either item is missing.
    frame_.CopyItem(item, frame_.GetParentItem(afterItem), afterItem);
    frame_.RemoveItem(item);
}

void CFrameNodeOperationUi::ShowRemovedNode(CVEKNode* node)
{
    VekTreeItem* item = FindItem(node);
    if (item != nullptr)
        frame_.RemoveItem(item);
}

void CFrameNodeOperationUi::SetCurrentNode(CVEKNode* node)
{
    VekTreeItem* item = FindItem(node);
    if (item != nullptr)
        frame_.SetCurrentItem(item);
}

VekTreeItem* CFrameNodeOperationUi::FindItem(const CVEKNode* node) const
{
    // Each top-level item and its subtree are searched in turn, walking the whole view anew on
    // every call; the first match is returned, null when none.
    for (VekTreeItem* item = frame_.GetFirstItem(); item != nullptr;
         item = frame_.GetNextSiblingItem(item)) {
        VekTreeItem* found = FindItemBelow(item, node);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

VekTreeItem* CFrameNodeOperationUi::FindItemBelow(VekTreeItem* item, const CVEKNode* node) const
{
    // Nodes are compared by pointer, so an item matches only that very node object.
    if (frame_.GetItemNode(item) == node)
        return item;
    for (VekTreeItem* child = frame_.GetFirstChildItem(item); child != nullptr;
         child = frame_.GetNextSiblingItem(child)) {
        VekTreeItem* found = FindItemBelow(child, node);
        if (found != nullptr)
            return found;
    }
    return nullptr;
}
