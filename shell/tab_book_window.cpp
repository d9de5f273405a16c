/*
 * Forwards tab events to the targets given at construction: an item turns a right-button press and
 * focus-in into messages with its own selector, and the tab book compares its current index around
 * the toolkit's layout to report changes made there.
 */
#include "shell/tab_book_window.h"

FXDEFMAP(FXMenuTabItem) FXMenuTabItemMap[] = {
    FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, FXMenuTabItem::onRightBtnPress),
    FXMAPFUNC(SEL_FOCUSIN, 0, FXMenuTabItem::onFocusIn),
};

FXIMPLEMENT(FXMenuTabItem, FXTabItem, FXMenuTabItemMap, ARRAYNUMBER(FXMenuTabItemMap))

FXMenuTabItem::FXMenuTabItem(FXTabBar* bar, const FXString& text, FXIcon* icon,
                             FXObject* target, FXSelector message, FXuint options, FXint x,
                             FXint y, FXint w, FXint h, FXint left, FXint right, FXint top,
                             FXint bottom)
    : FXTabItem(bar, text, icon, options, x, y, w, h, left, right, top, bottom)
{
    setTarget(target);
    setSelector(message);
}

long FXMenuTabItem::onRightBtnPress(FXObject*, FXSelector, void* data)
{
    // Returning 1 without calling FXTabItem's handler keeps the press from raising the tab.
    if (target) target->tryHandle(this, FXSEL(SEL_COMMAND, message), data);
    return 1;
}

long FXMenuTabItem::onFocusIn(FXObject* sender, FXSelector selector, void* data)
{
    if (target) target->tryHandle(this, FXSEL(SEL_FOCUSIN, message), data);
    FXTabItem::onFocusIn(sender, selector, data);
    // Returns 0 whatever the toolkit's handler returned.
    return 0;
}

FXIMPLEMENT(FXTabBook2, FXTabBook, NULL, 0)

FXTabBook2::FXTabBook2(FXComposite* parent, FXObject* target, FXSelector message,
                       FXuint options, FXint x, FXint y, FXint w, FXint h, FXint left,
                       FXint right, FXint top, FXint bottom)
    : FXTabBook(parent, target, message, options, x, y, w, h, left, right, top, bottom)
{
}

void FXTabBook2::layout()
{
    const FXint before = getCurrent();
    FXTabBook::layout();
    const FXint after = getCurrent();
    // The new index travels in the data pointer; no message when layout left the index alone.
    if (after != before && target)
        target->tryHandle(this, FXSEL(SEL_COMMAND, message), (void*)(FXival)after);
}
