// The two tab widgets that tell the main window what happens to its tabs: a tab item that
// reports a right-button press and getting the focus, and a tab book that reports every
// change of its current tab that the toolkit's layout makes by itself.
#ifndef SHELL_TAB_BOOK_WINDOW_H
#define SHELL_TAB_BOOK_WINDOW_H

#include <fx.h>

class FXMenuTabItem : public FXTabItem {
    FXDECLARE(FXMenuTabItem)
public:
    FXMenuTabItem(FXTabBar* bar, const FXString& text, FXIcon* icon, FXObject* target,
                  FXSelector message, FXuint options, FXint x, FXint y, FXint w, FXint h,
                  FXint left, FXint right, FXint top, FXint bottom);

    // The target gets SEL_COMMAND with the item's message and the button event; the tab is
    // not raised.
    long onRightBtnPress(FXObject* sender, FXSelector selector, void* data);
    // The target gets SEL_FOCUSIN with the item's message, then the toolkit's own handling.
    long onFocusIn(FXObject* sender, FXSelector selector, void* data);

private:
    FXMenuTabItem() {}
    FXMenuTabItem(const FXMenuTabItem&);
    FXMenuTabItem& operator=(const FXMenuTabItem&);
};

class FXTabBook2 : public FXTabBook {
    FXDECLARE(FXTabBook2)
public:
    FXTabBook2(FXComposite* parent, FXObject* target, FXSelector message, FXuint options,
               FXint x, FXint y, FXint w, FXint h, FXint left, FXint right, FXint top,
               FXint bottom);

    // The toolkit's layout; when it moved the current index, the target gets SEL_COMMAND
    // with the tab book's message and the new index (-1: no tab shown).
    virtual void layout() override;

private:
    FXTabBook2() {}
    FXTabBook2(const FXTabBook2&);
    FXTabBook2& operator=(const FXTabBook2&);
};

#endif
