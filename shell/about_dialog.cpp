/*
 * Builds the fixed-size about box on a grid of 24 by 11 cells: the program icon at the left, three
 * text labels and an OK button. The message map sends the button's ID_ACCEPT command to
 * FXDialogBox::onCmdAccept, which closes the box as accepted.
 */
#include "shell/about_dialog.h"

#include "shell/fixed_dialog_options.h"

namespace {

// Keys passed to g_messageTable.GetMessage and CreateLabel for the title, the texts and the
// button.
enum { TEXT_OK = 0, TEXT_TITLE = 115, TEXT_NAME = 116, TEXT_PURPOSE = 117, TEXT_VERSION = 118 };
enum { COLUMNS = 24, ROWS = 11 };
// The options of the dialog base's labels.
const FXuint ICON_LABEL_OPTIONS = LABEL_NORMAL | JUSTIFY_LEFT | LAYOUT_EXPLICIT;
// The build stops if the combined toolkit flags no longer equal this value.
static_assert(ICON_LABEL_OPTIONS == 0x10833C, "label options");

}  // namespace

FXDEFMAP(CAboutDialog) CAboutDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, FXDialogBox::onCmdAccept),
};

FXIMPLEMENT(CAboutDialog, FXDialogBox, CAboutDialogMap, ARRAYNUMBER(CAboutDialogMap))

CAboutDialog::CAboutDialog(FXWindow* owner, FXIcon* miniIcon, FXIcon* icon)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), FIXED_DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    // The icon's label is placed in pixels: the 32-pixel icon and its padding.
    new FXLabel(grid, FXString(), icon, ICON_LABEL_OPTIONS, CellX(1), CellY(2), 36, 36, 2, 2, 2,
                2);
    CreateLabel(grid, 5, 1, 16, 2, TEXT_NAME);
    CreateLabel(grid, 5, 3, 18, 2, TEXT_PURPOSE);
    CreateLabel(grid, 5, 5, 16, 2, TEXT_VERSION);
    // Focus starts on the OK button.
    CreateDefaultButton(grid, 9, 8, 6, 2, TEXT_OK, this, ID_ACCEPT)->setFocus();
    setMiniIcon(miniIcon);
}
