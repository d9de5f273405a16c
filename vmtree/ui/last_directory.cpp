/*
 * Defines the shared file-dialog folder; a default-constructed FXString starts empty.
 */
#include "vmtree/ui/last_directory.h"

FXString g_lastDirectory;
