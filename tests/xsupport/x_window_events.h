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
// Types text (printable ASCII) key by key as SendKey does, with Shift where a character needs
// it, into window's shell: the keys reach whichever widget the shell has focused.
void TypeText(FXWindow* window, const char* text);
// Types text into field's shell as TypeText does and handles events until field shows
// exactly text: false when it does not within a few seconds.
bool TypeTextUntilShown(FXTextField* field, const char* text);

#endif
