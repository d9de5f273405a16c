// Typing into a dialog as soon as it shows, without clicking a field first.
#ifndef TESTS_XSUPPORT_X_TYPING_H
#define TESTS_XSUPPORT_X_TYPING_H

#include <fx.h>

#include <cstddef>

// Expects field to be the widget its shell has focused, all its text selected, and keys
// typed without a click to replace that text; saves <screenshot>_opened and
// <screenshot>_typed.
void ExpectTypingReplacesText(FXTextField* field, const char* text, const char* screenshot);

// Executes dialog at the centre of the screen; once it shows, expects typing text to replace
// the text of its text field number field (as ExpectTypingReplacesText), then presses key
// (an X keysym). What execute returns; the dialog is cancelled when the key leaves it open.
FXuint ExecuteTyping(FXDialogBox& dialog, std::size_t field, const char* text,
                     const char* screenshot, unsigned long key);

#endif
