// The folder in which every file dialog of the program opens. The dialogs that pick a file
// the user keeps working with (open, new, a disk's parent) store their folder back into it;
// it lives for the whole process, so it keeps its value across restarts of the window.
#ifndef VMTREE_UI_LAST_DIRECTORY_H
#define VMTREE_UI_LAST_DIRECTORY_H

#include <fx.h>

// UTF-8; empty at start.
extern FXString g_lastDirectory;

#endif
