/*
 * Runs the rename dialog. The caller sets oldName and newName, execute puts both into their
 * fields, and OK copies the field texts back before closing, so after Cancel the members keep what
 * the caller set.
 */
#include "vmtree/ui/input_new_name_dialog.h"

#include "vmtree/ui/fx_text.h"

namespace {

enum { TEXT_OK = 0, TEXT_CANCEL = 1, TEXT_TITLE = 56, TEXT_NEW_NAME = 57 };
// 38 by 13 cells, so 456 by 143 pixels.
enum { COLUMNS = 38, ROWS = 13 };
const FXuint DIALOG_OPTIONS =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;
static_assert(DIALOG_OPTIONS == 0x320300, "fixed-size dialog decorations");

}  // namespace

FXDEFMAP(CInputNewNameDialog) CInputNewNameDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CInputNewNameDialog::onCmdAccept),
};

FXIMPLEMENT(CInputNewNameDialog, FXDialogBox, CInputNewNameDialogMap,
            ARRAYNUMBER(CInputNewNameDialogMap))

CInputNewNameDialog::CInputNewNameDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    oldNameField = CreateTextField(grid, 1, 1, 36, 2);
    // The old name is shown read-only, yet onCmdAccept still reads it back into oldName.
    oldNameField->setEditable(FALSE);
    CreateLabel(grid, 1, 4, 36, 2, TEXT_NEW_NAME);
    newNameField = CreateTextField(grid, 1, 7, 36, 2);
    AcceptOnEnter(newNameField);
    SetFirstField(newNameField);
    CreateDefaultButton(grid, 22, 10, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 30, 10, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

FXuint CInputNewNameDialog::execute(FXuint placement)
{
    oldNameField->setText(WideToFxString(oldName));
    // The new-name field starts with newName, and SetFirstField makes show select it all.
    newNameField->setText(WideToFxString(newName));
    return FXDialogBox::execute(placement);
}

long CInputNewNameDialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    oldName = FxStringToWide(oldNameField->getText());
    newName = FxStringToWide(newNameField->getText());
    return FXDialogBox::onCmdAccept(sender, selector, data);
}
