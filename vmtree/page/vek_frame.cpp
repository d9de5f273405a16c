// The tree page: construction, the tree list's items, and the hooks' defaults.
#include "vmtree/page/vek_frame.h"

#include "vmtree/page/item_icons.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/message_table.h"

// FIRST - ID_TREE is 11 (the ten commands after ID_TREE, plus one), and 65 - 54 is also 11, so
// shifting either enum stops the build rather than the tool ids.
static_assert(CVEKFrame::ID_HARD_DISK_EXECUTE_FIRST - CVEKFrame::ID_TREE ==
                  HARD_DISK_TOOL_FIRST_ID - 54,
              "the tool command ids follow the ten page commands");
// 321 - 65 = 256 on both sides: each of the 257 tool ids has a message map entry.
static_assert(CVEKFrame::ID_HARD_DISK_EXECUTE_LAST - CVEKFrame::ID_HARD_DISK_EXECUTE_FIRST ==
                  HARD_DISK_TOOL_LAST_ID - HARD_DISK_TOOL_FIRST_ID,
              "257 tool command ids");

// Tool ids go as one range to onCmdHardDiskExecute; both create-child ids share a handler, as do
// both copy ids.
FXDEFMAP(CVEKFrame) CVEKFrameMap[] = {
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_LAST, CVEKFrame::onCmdIgnore),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, CVEKFrame::ID_TREE, CVEKFrame::onTreeRightBtnRelease),
    FXMAPFUNC(SEL_UPDATE, CVEKFrame::ID_EXECUTE_VMWARE_PLAYER,
              CVEKFrame::onUpdExecuteVMwarePlayer),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_CREATE_CHILD, CVEKFrame::onCmdCreateChild),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_CREATE_CHILD_ASK, CVEKFrame::onCmdCreateChild),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_DELETE, CVEKFrame::onCmdDelete),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_MERGE_INTO_PARENT, CVEKFrame::onCmdMergeIntoParent),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_EXECUTE_VMWARE_PLAYER,
              CVEKFrame::onCmdExecuteVMwarePlayer),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_EXECUTE_SECOND, CVEKFrame::onCmdExecuteSecond),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_PROPERTY, CVEKFrame::onCmdProperty),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_RELOAD_DISKS, CVEKFrame::onCmdReloadDisks),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_COPY_NODE, CVEKFrame::onCmdCopyNode),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_COPY_NODE_ASK, CVEKFrame::onCmdCopyNode),
    FXMAPFUNCS(SEL_COMMAND, CVEKFrame::ID_HARD_DISK_EXECUTE_FIRST,
               CVEKFrame::ID_HARD_DISK_EXECUTE_LAST, CVEKFrame::onCmdHardDiskExecute),
    FXMAPFUNC(SEL_COMMAND, CVEKFrame::ID_TREE, CVEKFrame::onCmdTree),
};

FXIMPLEMENT(CVEKFrame, FXVerticalFrame, CVEKFrameMap, ARRAYNUMBER(CVEKFrameMap))

CVEKFrame::CVEKFrame(FXComposite* parent, void*, IVEKMainFrame* mainFrame)
    : FXVerticalFrame(parent, FRAME_RAISED | FRAME_THICK, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4),
      mainFrame(mainFrame)
{
    FXVerticalFrame* inner = new FXVerticalFrame(
        this, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0,
        0, 4, 4);
    // The view reports to this frame with ID_TREE, which the map sends to the right-button and
    // command handlers.
    view = new CVEKView(inner, this, ID_TREE);
    // The popup is built once; the entries kept in members are the ones whose state changes per
    // node.
    BuildPopupMenu();
}

CVEKFrame::~CVEKFrame()
{
    // Items point at nodes: the list goes before the tree it shows.
    if (view) view->clearItems(FALSE);
    delete popupMenu;
}

void CVEKFrame::BuildPopupMenu()
{
    popupMenu = new FXMenuPane(this);
    // Each entry's text is taken by number from the message table, and the entry sends id to this
    // frame.
    auto command = [this](int text, FXSelector id) {
        return new FXMenuCommand(popupMenu, g_messageTable.GetMessage(text), NULL, this, id);
    };
    command(65, ID_CREATE_CHILD);
    command(66, ID_CREATE_CHILD_ASK);
    deleteCommand = command(67, ID_DELETE);
    mergeCommand = command(68, ID_MERGE_INTO_PARENT);
    new FXMenuSeparator(popupMenu);
    playerCommand = command(69, ID_EXECUTE_VMWARE_PLAYER);
    secondCommand = command(70, ID_EXECUTE_SECOND);
    new FXMenuSeparator(popupMenu);
    command(71, ID_PROPERTY);
    reloadCommand = command(72, ID_RELOAD_DISKS);
    command(73, ID_COPY_NODE);
    command(74, ID_COPY_NODE_ASK);
    // The separator and cascade are kept so that they can follow showHardDiskTools.
    toolSeparator = new FXMenuSeparator(popupMenu);
    toolCascade = new FXMenuCascade(popupMenu, "test", NULL, NULL);
}

long CVEKFrame::BuildTree()
{
    // Without a root nothing is shown; 1 is still returned.
    if (!root) return 1;
    VekTreeItem* rootItem = AddNodeItems(root.get(), nullptr);
    // The top item returned by AddNodeItems gets the selection.
    view->selectItem(rootItem, FALSE);
    return 1;
}

long CVEKFrame::BuildTreeAndSave()
{
    // SaveData's result is not passed on; the return is 1 either way.
    BuildTree();
    SaveData();
    return 1;
}

// Without a main frame the items get a null icon table.
FXIcon* const* CVEKFrame::Icons() const { return mainFrame ? mainFrame->GetIcons() : nullptr; }

VekTreeItem* CVEKFrame::AddNodeItems(CVEKNode* node, VekTreeItem* parentItem)
{
    // Example: a root with children gets ICON_ROOT, its child with children ICON_INNER, and any
    // childless node ICON_LEAF.
    const int iconIndex = NodeIconIndex(!node->children.empty(), parentItem != nullptr);
    VekTreeItem* item =
        new VekTreeItem(WideToFxString(node->title), node, Icons(), iconIndex, 0);
    view->appendItem(parentItem, item, FALSE);
    // Every item that receives a child is expanded, so the whole tree shows open.
    if (parentItem) view->expandTree(parentItem, FALSE);
    // Children are appended in the node's order, depth-first.
    for (const boost::shared_ptr<CVEKNode>& child : node->children)
        AddNodeItems(child.get(), item);
    return item;
}

VekTreeItem* CVEKFrame::AddItem(VekTreeItem* parentItem, CVEKNode* node,
                                const std::wstring& label)
{
    // A new item starts as a leaf, and its parent, now holding a child, takes the parent icon for
    // its level.
    VekTreeItem* item = new VekTreeItem(WideToFxString(label), node, Icons(), ICON_LEAF, 0);
    view->appendItem(parentItem, item, FALSE);
    if (parentItem) {
        parentItem->iconIndex = IconOfParentWithChild(parentItem->getParent() != nullptr);
        view->updateItem(parentItem);
    }
    return item;
}

void CVEKFrame::RemoveItem(VekTreeItem* item)
{
    if (!item) return;
    if (VekTreeItem* parentItem = GetParentItem(item)) {
        // The icon is set while getNumChildren still counts item, as IconAfterChildRemoved
        // expects: a count of 1 makes the parent a leaf.
        parentItem->iconIndex = IconAfterChildRemoved(parentItem->getNumChildren(),
                                                      parentItem->getParent() != nullptr);
        view->updateItem(parentItem);
    }
    view->removeItem(item, FALSE);
}

VekTreeItem* CVEKFrame::CopyItem(VekTreeItem* item, VekTreeItem* newParent, VekTreeItem* after)
{
    VekTreeItem* copy = view->CopyItem(item, newParent, after);
    // The copy's icon is recomputed for its new place, so a copied top item placed under a parent
    // becomes inner, and its overlay is cleared.
    copy->iconIndex = NodeIconIndex(copy->getFirst() != nullptr, newParent != nullptr);
    copy->overlay = 0;
    view->updateItem(copy);
    // The new parent now has a child, so it takes the parent icon.
    if (newParent) {
        newParent->iconIndex = IconOfParentWithChild(newParent->getParent() != nullptr);
        view->updateItem(newParent);
    }
    return copy;
}

void CVEKFrame::SetItemOverlay(VekTreeItem* item, int overlay)
{
    item->overlay = overlay;
    view->updateItem(item);
}

void CVEKFrame::SetItemLabel(VekTreeItem* item, const std::wstring& label)
{
    view->setItemText(item, WideToFxString(label));
}

VekTreeItem* CVEKFrame::GetCurrentItem() const
{
    return VekTreeItem::Cast(view->getCurrentItem());
}
// A null item gives a null node, so GetCurrentItem's result can be passed without a check.
CVEKNode* CVEKFrame::GetItemNode(VekTreeItem* item) const
{
    return item ? item->GetNode() : nullptr;
}
VekTreeItem* CVEKFrame::GetFirstItem() const
{
    return VekTreeItem::Cast(view->getFirstItem());
}
VekTreeItem* CVEKFrame::GetFirstChildItem(VekTreeItem* item) const
{
    return item ? VekTreeItem::Cast(item->getFirst()) : nullptr;
}
VekTreeItem* CVEKFrame::GetNextSiblingItem(VekTreeItem* item) const
{
    return item ? VekTreeItem::Cast(item->getNext()) : nullptr;
}
VekTreeItem* CVEKFrame::GetParentItem(VekTreeItem* item) const
{
    return item ? VekTreeItem::Cast(item->getParent()) : nullptr;
}
void CVEKFrame::SetCurrentItem(VekTreeItem* item) { view->setCurrentItem(item, FALSE); }
void CVEKFrame::ExpandItem(VekTreeItem* item) { view->expandTree(item, FALSE); }

// Both outputs are written even when false is returned; false covers no current item and an item
// without a node.
bool CVEKFrame::CurrentItemAndNode(VekTreeItem** item, CVEKNode** node) const
{
    *item = GetCurrentItem();
    *node = GetItemNode(*item);
    return *node != nullptr;
}

void CVEKFrame::ShowExplanation() {}
void CVEKFrame::ShowScreenShot() {}
void CVEKFrame::UpdateAllItemStates() {}
void CVEKFrame::CreateChildNode(bool) {}
void CVEKFrame::DeleteRootNode(VekTreeItem*) {}
void CVEKFrame::DeleteInnerNode(VekTreeItem*) {}
void CVEKFrame::DeleteLeafNode(VekTreeItem*) {}
void CVEKFrame::MergeIntoParent(VekTreeItem*) {}
bool CVEKFrame::SaveData() { return false; }
void CVEKFrame::ExecuteVMwarePlayer(CVEKNode*) {}
void CVEKFrame::ExecuteSecond(CVEKNode*) {}
void CVEKFrame::ReloadDisks(CVEKNode*) {}
int CVEKFrame::CopyNode(CVEKNode*, bool) { return 0; }
