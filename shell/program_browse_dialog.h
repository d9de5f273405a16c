// The browse buttons of the option dialogs: a file dialog that puts the chosen file's full
// path into a text field.
#ifndef SHELL_PROGRAM_BROWSE_DIALOG_H
#define SHELL_PROGRAM_BROWSE_DIALOG_H

#include <fx.h>

// Asks for any file name, starting in g_lastDirectory, at the pointer; on OK the field
// shows the chosen path (UTF-8) and the result is true. g_lastDirectory is left as it was,
// so the next file dialog opens where this one did.
bool BrowseFileIntoField(FXWindow* owner, FXTextField* field);

#endif
