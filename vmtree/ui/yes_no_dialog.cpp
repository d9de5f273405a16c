/*
 * Asks one fixed yes/no question as a modal dialog. Yes is the default button and sends ID_ACCEPT,
 * so execute returns 1; No sends ID_CANCEL and returns 0.
 */
#include "vmtree/ui/yes_no_dialog.h"

namespace {

enum { TEXT_YES = 2, TEXT_NO = 3, TEXT_TITLE = 93, TEXT_QUESTION = 94 };
// A 26 by 9 cell grid, with 10 pixels of padding and 4 of spacing.
enum { COLUMNS = 26, ROWS = 9 };
// No close button: the question is answered with one of its two buttons.
const FXuint DIALOG_OPTIONS = DECOR_TITLE | DECOR_BORDER;
// Fails the build if the combined flags change.
static_assert(DIALOG_OPTIONS == 0x220000, "yes/no dialog decorations");

}  // namespace

FXDEFMAP(CYesNoDialog) CYesNoDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, FXDialogBox::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, FXDialogBox::onCmdCancel),
};

FXIMPLEMENT(CYesNoDialog, FXDialogBox, CYesNoDialogMap, ARRAYNUMBER(CYesNoDialogMap))

CYesNoDialog::CYesNoDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 10, 10, 10, 10, 4, 4)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 5, 2, 22, 2, TEXT_QUESTION);
    // Yes is the default, so Enter answers yes.
    CreateDefaultButton(grid, 5, 6, 7, 2, TEXT_YES, this, ID_ACCEPT);
    CreateButton(grid, 13, 6, 7, 2, TEXT_NO, this, ID_CANCEL);
}

// Only forwards, giving the placement a default of PLACEMENT_CURSOR through the header.
FXuint CYesNoDialog::execute(FXuint placement) { return FXDialogBox::execute(placement); }
