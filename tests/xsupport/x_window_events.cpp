#include "tests/xsupport/x_window_events.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* DisplayOf(FXWindow* window) { return (Display*)window->getApp()->getDisplay(); }

}  // namespace

void SendCloseRequest(FXWindow* shell)
{
    Display* display = DisplayOf(shell);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)shell->id();
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, (Window)shell->id(), False, NoEventMask, &event);
    XFlush(display);
}

void SendKey(FXWindow* window, unsigned long keysym)
{
    Display* display = DisplayOf(window);
    // The toolkit hands keys to the window that has the input focus; without a window manager
    // nobody gives it to the test's window, so the key goes with a focus change of its own.
    XSetInputFocus(display, (Window)window->getShell()->id(), RevertToParent, CurrentTime);
    XEvent event = {};
    event.xkey.display = display;
    event.xkey.window = (Window)window->id();
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, (KeySym)keysym);
    event.xkey.type = KeyPress;
    XSendEvent(display, (Window)window->id(), True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, (Window)window->id(), True, KeyReleaseMask, &event);
    XFlush(display);
}
