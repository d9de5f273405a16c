// One item of a tree page's list: shows one node (its data pointer, never owned) with an
// icon from the shared table of tree icons and an optional overlay icon drawn over it.
#ifndef VMTREE_PAGE_VEK_TREE_ITEM_H
#define VMTREE_PAGE_VEK_TREE_ITEM_H

#include <fx.h>

class CVEKNode;

class VekTreeItem : public FXTreeItem {
    FXDECLARE(VekTreeItem)
public:
    // The open and closed icon are icons[iconIndex]; they give the icon's size and place.
    VekTreeItem(const FXString& label, CVEKNode* node, FXIcon* const* icons, int iconIndex,
                int overlay);

    CVEKNode* GetNode() const { return static_cast<CVEKNode*>(getData()); }
    // item as a VekTreeItem; null when it is null or another kind of item.
    static VekTreeItem* Cast(FXTreeItem* item);

    FXIcon* const* icons = nullptr;   // the main window's table of six tree icons
    int iconIndex = 0;                // 0 root with children, 1 inner node, 2 leaf
    int overlay = 0;                  // 0 none; otherwise icons[overlay + 2] over the icon

protected:
    VekTreeItem() {}
    // As the toolkit draws an item, with icons[iconIndex] and the overlay as the icon.
    virtual void draw(const FXTreeList* list, FXDC& dc, FXint x, FXint y, FXint width,
                      FXint height) const;

private:
    VekTreeItem(const VekTreeItem&);
    VekTreeItem& operator=(const VekTreeItem&);
};

#endif
