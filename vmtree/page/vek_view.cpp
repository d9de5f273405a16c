/*
 * The tree list of a page, with browse selection, lines and expand boxes. CopyItem rebuilds an
 * item's subtree under a new parent. The tip handler shows the hovered node's title. The message
 * map routes command id 55 to a handler that swallows it.
 */
#include "vmtree/page/vek_view.h"

#include "vmtree/model/vek_node.h"
#include "vmtree/ui/fx_text.h"

namespace {

const FXuint VIEW_OPTIONS = TREELIST_BROWSESELECT | TREELIST_SHOWS_LINES | TREELIST_SHOWS_BOXES |
                            LAYOUT_FILL_X | LAYOUT_FILL_Y | LAYOUT_RIGHT;

}  // namespace

FXDEFMAP(CVEKView) CVEKViewMap[] = {
    FXMAPFUNC(SEL_COMMAND, 55, CVEKView::onCmdIgnore),
    FXMAPFUNC(SEL_QUERY_TIP, 0, CVEKView::onQueryTip),
};

FXIMPLEMENT(CVEKView, FXTreeList, CVEKViewMap, ARRAYNUMBER(CVEKViewMap))

CVEKView::CVEKView(FXComposite* parent, FXObject* target, FXSelector id)
    : FXTreeList(parent, target, id, VIEW_OPTIONS, 0, 0, 0, 0)
{
}

// Copies share the original's node pointer. Children are copied depth-first, each appended in
// order under the new copy; children that are not VekTreeItems are left out.
VekTreeItem* CVEKView::CopyItem(VekTreeItem* item, VekTreeItem* newParent, VekTreeItem* after)
{
    VekTreeItem* copy = new VekTreeItem(item->getText(), item->GetNode(), item->icons,
                                        item->iconIndex, item->overlay);
    // The toolkit aborts on an insert before an item of another parent.
    FXTreeItem* before = after ? after->getNext() : nullptr;
    // Inserts before after's next sibling only when that sibling has the same parent; otherwise
    // the copy is appended.
    if (before && before->getParent() == newParent)
        insertItem(before, newParent, copy, FALSE);
    else
        appendItem(newParent, copy, FALSE);
    if (newParent) expandTree(newParent, FALSE);
    for (FXTreeItem* child = item->getFirst(); child; child = child->getNext())
        if (VekTreeItem* vekChild = VekTreeItem::Cast(child))
            CopyItem(vekChild, copy, nullptr);
    return copy;
}

long CVEKView::onCmdIgnore(FXObject*, FXSelector, void*) { return 1; }

long CVEKView::onQueryTip(FXObject* sender, FXSelector selector, void* data)
{
    // The window's own tip is used first. No node tip is given when tips are off or the list
    // selects items on hover.
    if (FXWindow::onQueryTip(sender, selector, data)) return 1;
    if (!(flags & FLAG_TIP) || (options & TREELIST_AUTOSELECT)) return 0;
    FXint x, y;
    FXuint buttons;
    getCursorPosition(x, y, buttons);
    VekTreeItem* item = VekTreeItem::Cast(getItemAt(x, y));
    if (!item || !item->GetNode()) return 0;
    FXString title = WideToFxString(item->GetNode()->title);
    // Sends the title to the tooltip as its text.
    sender->handle(this, FXSEL(SEL_COMMAND, ID_SETSTRINGVALUE), &title);
    return 1;
}
