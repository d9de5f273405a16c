/*
 * Builds and draws the items of the tree list. The constructor gives the toolkit icons[iconIndex]
 * as both the open and the closed icon, which fixes the icon's size and place. draw then paints
 * the table icon and its overlay into that space, followed by the label with its selection
 * background, focus rectangle and text color. Cast tells these items apart from other tree items
 * by their runtime class.
 */
#include "vmtree/page/vek_tree_item.h"

#include "vmtree/page/item_icons.h"

namespace {

// The toolkit's item geometry: a gap before the icon, spacing between icon and label.
const FXint SIDE_GAP = 2;
const FXint ICON_SPACING = 4;

// Returns null when there is no table or the index is outside 0 to TREE_ICON_COUNT-1, so a bad
// icon or overlay index draws nothing.
FXIcon* TableIcon(FXIcon* const* icons, int index)
{
    if (!icons || index < 0 || index >= TREE_ICON_COUNT) return nullptr;
    return icons[index];
}

}  // namespace

FXIMPLEMENT(VekTreeItem, FXTreeItem, NULL, 0)

VekTreeItem::VekTreeItem(const FXString& label, CVEKNode* node, FXIcon* const* icons,
                         int iconIndex, int overlay)
    : FXTreeItem(label, TableIcon(icons, iconIndex), TableIcon(icons, iconIndex), node),
      icons(icons), iconIndex(iconIndex), overlay(overlay)
{
}

VekTreeItem* VekTreeItem::Cast(FXTreeItem* item)
{
    // Checks the runtime class registered by FXIMPLEMENT, so any item of another class yields
    // null.
    if (!item || !item->isMemberOf(FXMETACLASS(VekTreeItem))) return nullptr;
    return static_cast<VekTreeItem*>(item);
}

void VekTreeItem::draw(const FXTreeList* list, FXDC& dc, FXint x, FXint y, FXint,
                       FXint height) const
{
    FXIcon* place = (state & OPENED) ? openIcon : closedIcon;
    FXFont* font = list->getFont();
    x += SIDE_GAP;
    if (place) {
        const FXint iconY = y + (height - place->getHeight()) / 2;
        if (FXIcon* icon = TableIcon(icons, iconIndex)) dc.drawIcon(icon, x, iconY);
        // Drawn at the same spot after the main icon, so the overlay lies on top. An index outside
        // the table draws nothing.
        if (FXIcon* over = TableIcon(icons, OverlayIconIndex(overlay)))
            dc.drawIcon(over, x, iconY);
        x += ICON_SPACING + place->getWidth();
    }
    if (label.empty()) return;
    // The label box has 2 pixels of padding on each side, which is why the text is drawn at x + 2.
    const FXint textWidth = 4 + font->getTextWidth(label.text(), label.length());
    const FXint textHeight = 4 + font->getFontHeight();
    y += (height - textHeight) / 2;
    if (isSelected()) {
        dc.setForeground(list->getSelBackColor());
        dc.fillRectangle(x, y, textWidth, textHeight);
    }
    if (hasFocus()) dc.drawFocusRectangle(x + 1, y + 1, textWidth - 2, textHeight - 2);
    if (!isEnabled())
        dc.setForeground(makeShadowColor(list->getBackColor()));
    else if (isSelected())
        dc.setForeground(list->getSelTextColor());
    else
        dc.setForeground(list->getTextColor());
    dc.drawText(x + 2, y + font->getFontAscent() + 2, label);
}
