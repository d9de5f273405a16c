// The decorations of the shell's dialogs: a title, a close box and a border, at the fixed
// size of their cell grid.
#ifndef SHELL_FIXED_DIALOG_OPTIONS_H
#define SHELL_FIXED_DIALOG_OPTIONS_H

#include <fx.h>

const FXuint FIXED_DIALOG_OPTIONS =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;
static_assert(FIXED_DIALOG_OPTIONS == 0x320300, "fixed-size dialog decorations");

#endif
