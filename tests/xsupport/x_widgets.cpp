/*
 * Helpers that walk a window's child tree, read geometry, focus and text selection, give a left
 * click by calling a widget's handler directly, and read back one screen pixel from the X server.
 */
#include "tests/xsupport/x_widgets.h"

#include "tests/xsupport/x_app.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

void CollectWidgets(FXWindow* window, std::vector<FXWindow*>* widgets)
{
    // Pre-order: each child is listed before its own children, and siblings follow getNext order.
    for (FXWindow* child = window->getFirst(); child; child = child->getNext()) {
        widgets->push_back(child);
        CollectWidgets(child, widgets);
    }
}

std::ostream& operator<<(std::ostream& out, const WidgetGeometry& g)
{
    return out << "(" << g.x << ", " << g.y << ") " << g.width << " x " << g.height;
}

WidgetGeometry GeometryOf(FXWindow* window)
{
    return {window->getX(), window->getY(), window->getWidth(), window->getHeight()};
}

FXWindow* FocusedWidget(FXWindow* window)
{
    // Starts from the shell and follows getFocus until a window has no focus child.
    FXWindow* focused = window->getShell();
    while (focused->getFocus()) focused = focused->getFocus();
    return focused;
}

bool AllTextSelected(FXTextField* field)
{
    const FXint length = field->getText().length();
    // An empty field never counts, so length - 1 is at least 0; both the first and the last
    // positions must be selected.
    return length > 0 && field->getAnchorPos() == 0 && field->getCursorPos() == length &&
           field->isPosSelected(0) && field->isPosSelected(length - 1);
}

void ClickWidget(FXWindow* widget)
{
    FXEvent event;
    event.type = SEL_LEFTBUTTONPRESS;
    // (2, 2) lies just inside the widget's top-left corner; code 1 is the left button.
    event.win_x = event.win_y = 2;
    event.state = 0;
    event.code = 1;
    event.click_count = 1;
    // Goes straight to the widget's handler, not through the X server, so no window manager or
    // input focus is needed.
    widget->handle(widget, FXSEL(SEL_LEFTBUTTONPRESS, 0), &event);
    event.type = SEL_LEFTBUTTONRELEASE;
    widget->handle(widget, FXSEL(SEL_LEFTBUTTONRELEASE, 0), &event);
}

FXColor ScreenPixel(FXWindow* window, FXint x, FXint y)
{
    FlushEvents();
    Display* display = (Display*)window->getApp()->getDisplay();
    // The flush queues repaints and XSync waits until the server has done them, so the pixel read
    // below is current.
    XSync(display, False);
    FXint rootX = 0, rootY = 0;
    // XGetImage reads from the root window, so the point is first moved into root coordinates.
    window->translateCoordinatesTo(rootX, rootY, window->getApp()->getRootWindow(), x, y);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    // 0 (black) when the server returns no image.
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // A 24-bit true-colour screen holds red, green and blue from the high byte down.
    return FXRGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}
