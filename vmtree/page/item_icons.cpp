/*
 * Chooses tree icon indexes from whether an item has children and a parent item, and maps overlays
 * to the slots after the node icons.
 */
#include "vmtree/page/item_icons.h"

int NodeIconIndex(bool hasChildren, bool hasParentItem)
{
    if (!hasChildren) return ICON_LEAF;
    return IconOfParentWithChild(hasParentItem);
}

int IconOfParentWithChild(bool hasParentItem) { return hasParentItem ? ICON_INNER : ICON_ROOT; }

int IconAfterChildRemoved(int childCount, bool hasParentItem)
{
    return NodeIconIndex(childCount > 1, hasParentItem);
}

int OverlayIconIndex(int overlay)
{
    if (overlay < 1 || overlay + 2 >= TREE_ICON_COUNT) return -1;
    return overlay + 2;
}
