#include "tests/xsupport/x_window_events.h"

#include "tests/xsupport/x_app.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display* DisplayOf(FXWindow* window) { return (Display*)window->getApp()->getDisplay(); }

// The toolkit hands keys to the window that has the input focus; without a window manager
// nobody gives it to the test's window, so the keys go with a focus change of their own.
void GiveShellTheFocus(FXWindow* window)
{
    XSetInputFocus(DisplayOf(window), (Window)window->getShell()->id(), RevertToParent,
                   CurrentTime);
}

void PressAndRelease(FXWindow* window, KeyCode keycode, unsigned state)
{
    Display* display = DisplayOf(window);
    XEvent event = {};
    event.xkey.display = display;
    event.xkey.window = (Window)window->id();
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = keycode;
    event.xkey.state = state;
    event.xkey.type = KeyPress;
    XSendEvent(display, (Window)window->id(), True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display, (Window)window->id(), True, KeyReleaseMask, &event);
}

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
    GiveShellTheFocus(window);
    PressAndRelease(window, XKeysymToKeycode(display, (KeySym)keysym), 0);
    XFlush(display);
}

void TypeText(FXWindow* window, const char* text)
{
    Display* display = DisplayOf(window);
    GiveShellTheFocus(window);
    for (const char* c = text; *c; ++c) {
        // Printable ASCII characters are their own keysyms.
        const KeySym keysym = (KeySym)(unsigned char)*c;
        const KeyCode keycode = XKeysymToKeycode(display, keysym);
        // A key whose first level is another symbol gives this one with Shift.
        const bool shift = XkbKeycodeToKeysym(display, keycode, 0, 0) != keysym;
        PressAndRelease(window, keycode, shift ? ShiftMask : 0);
    }
    XFlush(display);
}

bool TypeTextUntilShown(FXTextField* field, const char* text)
{
    TypeText(field->getShell(), text);
    return RunEventsUntil([&] { return field->getText() == text; }, 5.0);
}

