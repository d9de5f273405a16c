// Real X events for window tests, sent through the X server as a window manager or the
// keyboard would send them, so they reach the toolkit's own dispatch.
#ifndef TESTS_XSUPPORT_X_WINDOW_EVENTS_H
#define TESTS_XSUPPORT_X_WINDOW_EVENTS_H

#include <fx.h>

// Asks a top-level window to close, as the title bar's close button does (WM_DELETE_WINDOW).
void SendCloseRequest(FXWindow* shell);
// Gives window's shell the input focus and presses and releases one key in it (an X keysym,
// e.g. XK_Escape).
void SendKey(FXWindow* window, unsigned long keysym);

#endif
