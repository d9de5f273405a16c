// Which of the tree icons an item shows: 0 = the root with children, 1 = an inner node
// (not the root, with children), 2 = a leaf (any node without children, the root included).
// Items are kept in step with these rules as they are added, removed and copied.
#ifndef VMTREE_PAGE_ITEM_ICONS_H
#define VMTREE_PAGE_ITEM_ICONS_H

enum {
    ICON_ROOT = 0,
    ICON_INNER = 1,
    ICON_LEAF = 2,
    TREE_ICON_COUNT = 6   // the three above, then the overlays 1 to 3 at 3 to 5
};

// An item with or without children, under a parent item or at the top.
int NodeIconIndex(bool hasChildren, bool hasParentItem);
// A parent item that has just gained a child.
int IconOfParentWithChild(bool hasParentItem);
// A parent item from which one child item is about to be removed, childCount counting
// that child.
int IconAfterChildRemoved(int childCount, bool hasParentItem);
// The icon table index of an overlay (1 to 3), or -1 for none (0) and unknown values.
int OverlayIconIndex(int overlay);

#endif
