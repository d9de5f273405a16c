/*
 * Lays out the tab edit dialog on a grid of cells and moves the title and the path-form choice
 * between its fields and public members: execute fills the title field from title, and accepting
 * copies the field and the choice back.
 */
#include "shell/tab_edit_dialog.h"

#include "shell/fixed_dialog_options.h"
#include "vmtree/ui/fx_text.h"

namespace {

enum { TEXT_OK = 0, TEXT_CANCEL = 1, TEXT_CAPTION = 96, TEXT_TITLE = 97, TEXT_PATH = 98 };
enum { COLUMNS = 29, ROWS = 18 };

}  // namespace

FXDEFMAP(CTabEditDialog) CTabEditDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CTabEditDialog::onCmdAccept),
};

FXIMPLEMENT(CTabEditDialog, CSelectPathTypeBase, CTabEditDialogMap,
            ARRAYNUMBER(CTabEditDialogMap))

CTabEditDialog::CTabEditDialog(FXWindow* owner)
    : CSelectPathTypeBase(absolutePath, relativePath, relativeExists, owner,
                          g_messageTable.GetMessage(TEXT_CAPTION), FIXED_DIALOG_OPTIONS, 0, 0,
                          CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 27, 2, TEXT_TITLE);
    titleField = CreateTextField(grid, 1, 3, 27, 2);
    AcceptOnEnter(titleField);
    SetFirstField(titleField);
    CreateLabel(grid, 1, 6, 27, 2, TEXT_PATH);
    // Three cell rectangles at rows 8, 10 and 12, each 27 columns wide, for the base's path-form
    // widgets.
    CreatePathTypeWidgets(grid, 1, 8, 27, 2, 1, 10, 27, 2, 1, 12, 27, 2);
    CreateDefaultButton(grid, 13, 15, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 21, 15, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

FXuint CTabEditDialog::execute(FXuint placement)
{
    titleField->setText(WideToFxString(title));
    return CSelectPathTypeBase::execute(absoluteChosen, placement);
}

long CTabEditDialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    title = FxStringToWide(titleField->getText());
    // Read before the base's accept ends the dialog, so the caller finds the members set whenever
    // execute returns 1.
    absoluteChosen = IsAbsoluteChosen();
    return FXDialogBox::onCmdAccept(sender, selector, data);
}
