// The tree list of a tree page. Its items are VekTreeItems; a hovered item's tip is its
// node's title, which may be newer than the item's label.
#ifndef VMTREE_PAGE_VEK_VIEW_H
#define VMTREE_PAGE_VEK_VIEW_H

#include <fx.h>

#include "vmtree/page/vek_tree_item.h"

class CVEKView : public FXTreeList {
    FXDECLARE(CVEKView)
public:
    CVEKView(FXComposite* parent, FXObject* target, FXSelector id);

    // A copy of item and its subtree (labels, icons, nodes, icon indices, overlays) under
    // newParent (the top level when null): right after `after` when that is a child of
    // newParent with a next sibling, else at the end. newParent is expanded.
    VekTreeItem* CopyItem(VekTreeItem* item, VekTreeItem* newParent, VekTreeItem* after);

    long onCmdIgnore(FXObject* sender, FXSelector selector, void* data);
    long onQueryTip(FXObject* sender, FXSelector selector, void* data);

protected:
    CVEKView() {}

private:
    CVEKView(const CVEKView&);
    CVEKView& operator=(const CVEKView&);
};

#endif
