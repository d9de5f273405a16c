// Tree icon indices of items as they are added, removed and copied.
#include "vmtree/page/item_icons.h"

#include <gtest/gtest.h>

namespace {

TEST(ItemIcons, NodeIconByChildrenAndParent)
{
    struct Case { bool hasChildren, hasParent; int icon; } const cases[] = {
        {false, false, ICON_LEAF},   // a root without children shows the leaf
        {false, true, ICON_LEAF},
        {true, false, ICON_ROOT},
        {true, true, ICON_INNER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NodeIconIndex(c.hasChildren, c.hasParent), c.icon)
            << c.hasChildren << c.hasParent;
}

TEST(ItemIcons, ParentGainingAChild)
{
    EXPECT_EQ(IconOfParentWithChild(false), ICON_ROOT);
    EXPECT_EQ(IconOfParentWithChild(true), ICON_INNER);
}

TEST(ItemIcons, ParentLosingAChild)
{
    EXPECT_EQ(IconAfterChildRemoved(1, false), ICON_LEAF);   // the root's only child
    EXPECT_EQ(IconAfterChildRemoved(1, true), ICON_LEAF);
    EXPECT_EQ(IconAfterChildRemoved(2, false), ICON_ROOT);   // one of two stays
    EXPECT_EQ(IconAfterChildRemoved(3, true), ICON_INNER);
}

TEST(ItemIcons, OverlaysAfterTheThreeNodeIcons)
{
    EXPECT_EQ(OverlayIconIndex(0), -1);
    EXPECT_EQ(OverlayIconIndex(1), 3);
    EXPECT_EQ(OverlayIconIndex(2), 4);
    EXPECT_EQ(OverlayIconIndex(3), 5);
    // Anything else would read beyond the table of six icons.
    EXPECT_EQ(OverlayIconIndex(4), -1);
    EXPECT_EQ(OverlayIconIndex(-1), -1);
}

}  // namespace
