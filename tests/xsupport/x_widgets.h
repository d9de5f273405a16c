// Finding, measuring and clicking the widgets of a window under test, and reading back the
// pixels the X server shows.
#ifndef TESTS_XSUPPORT_X_WIDGETS_H
#define TESTS_XSUPPORT_X_WIDGETS_H

#include <fx.h>

#include <ostream>
#include <vector>

// The widgets below window in creation order, depth first.
void CollectWidgets(FXWindow* window, std::vector<FXWindow*>* widgets);

// Those of them that are WIDGET or derive from it.
template <class WIDGET>
std::vector<WIDGET*> WidgetsOf(FXWindow* window)
{
    std::vector<FXWindow*> all;
    CollectWidgets(window, &all);
    std::vector<WIDGET*> found;
    for (FXWindow* widget : all)
        if (widget->isMemberOf(FXMETACLASS(WIDGET))) found.push_back(static_cast<WIDGET*>(widget));
    return found;
}

struct WidgetGeometry {
    FXint x, y, width, height;
    bool operator==(const WidgetGeometry& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};
std::ostream& operator<<(std::ostream& out, const WidgetGeometry& geometry);

// Position in the parent and size.
WidgetGeometry GeometryOf(FXWindow* window);

// The widget that keys typed into window's shell reach: the end of its chain of focus
// children (the shell itself when none has the focus).
FXWindow* FocusedWidget(FXWindow* window);

// True when field has all its text selected, with the cursor at the end.
bool AllTextSelected(FXTextField* field);

// A left click as the mouse gives it (press and release inside the widget).
void ClickWidget(FXWindow* widget);

// The colour the screen shows at (x, y) of window, as FXRGB; repaints pending windows first.
FXColor ScreenPixel(FXWindow* window, FXint x, FXint y);

#endif
