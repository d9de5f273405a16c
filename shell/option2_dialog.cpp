/*
 * Edits the two path-form flags of the option record through two pairs of radio buttons. CopyFrom
 * and CopyTo move the flags between the record and the public members, and execute turns each flag
 * into the id of the button to select. The buttons' update handlers check whichever button of a
 * pair matches the held id. A click changes only that id; onCmdAccept turns the ids back into
 * flags before closing, so Cancel leaves the flags as they were.
 */
#include "shell/option2_dialog.h"

#include "shell/fixed_dialog_options.h"

namespace {

// Indices of this dialog's texts in g_messageTable.
enum {
    TEXT_OK = 0,
    TEXT_CANCEL = 1,
    TEXT_TITLE = 47,
    TEXT_DAT_HEADING = 48,
    TEXT_DAT_QUESTION = 49,
    TEXT_DAT_ABSOLUTE = 50,
    TEXT_DAT_RELATIVE = 51,
    TEXT_NODE_HEADING = 52,
    TEXT_NODE_QUESTION = 53,
    TEXT_NODE_ABSOLUTE = 54,
    TEXT_NODE_RELATIVE = 55
};
// Grid size in cells, used for the window size and the packer; every widget below stays inside it
// (the widest ends at column 36, the buttons' row 19 plus height 2 ends at row 21).
enum { COLUMNS = 37, ROWS = 22 };

// A radio button shows whether it is its pair's choice.
long AnswerChoice(FXObject* sender, FXSelector selector, FXint choice, FXObject* dialog)
{
    // The update handlers pass the button's own id in selector, so sending ID_CHECK or ID_UNCHECK
    // back to the sender sets its state on each update pass; with choice ID_DAT_RELATIVE the
    // absolute button gets ID_UNCHECK and the relative one ID_CHECK.
    FXSelector answer = FXSELID(selector) == (FXuint)choice ? FXWindow::ID_CHECK
                                                              : FXWindow::ID_UNCHECK;
    sender->handle(dialog, FXSEL(SEL_COMMAND, answer), NULL);
    return 1;
}

}  // namespace

// Each range entry serves both buttons of a pair, which the handler tells apart by FXSELID; this
// relies on each pair's ids being adjacent in the enum.
FXDEFMAP(COption2Dialog) COption2DialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, COption2Dialog::onCmdAccept),
    FXMAPFUNCS(SEL_COMMAND, COption2Dialog::ID_DAT_ABSOLUTE, COption2Dialog::ID_DAT_RELATIVE,
               COption2Dialog::onCmdDatPathType),
    FXMAPFUNCS(SEL_UPDATE, COption2Dialog::ID_DAT_ABSOLUTE, COption2Dialog::ID_DAT_RELATIVE,
               COption2Dialog::onUpdDatPathType),
    FXMAPFUNCS(SEL_COMMAND, COption2Dialog::ID_NODE_ABSOLUTE, COption2Dialog::ID_NODE_RELATIVE,
               COption2Dialog::onCmdNodePathType),
    FXMAPFUNCS(SEL_UPDATE, COption2Dialog::ID_NODE_ABSOLUTE, COption2Dialog::ID_NODE_RELATIVE,
               COption2Dialog::onUpdNodePathType),
};

FXIMPLEMENT(COption2Dialog, FXDialogBox, COption2DialogMap, ARRAYNUMBER(COption2DialogMap))

COption2Dialog::COption2Dialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), FIXED_DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    // The radio buttons target this dialog with their own ids, which routes their commands and
    // updates to the range handlers above.
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 35, 2, TEXT_DAT_HEADING);
    CreateLabel(grid, 2, 3, 34, 2, TEXT_DAT_QUESTION);
    CreateRadioButton(grid, 2, 5, 34, 2, TEXT_DAT_ABSOLUTE, this, ID_DAT_ABSOLUTE);
    CreateRadioButton(grid, 2, 7, 34, 2, TEXT_DAT_RELATIVE, this, ID_DAT_RELATIVE);
    CreateLabel(grid, 1, 10, 35, 2, TEXT_NODE_HEADING);
    CreateLabel(grid, 2, 12, 34, 2, TEXT_NODE_QUESTION);
    CreateRadioButton(grid, 2, 14, 34, 2, TEXT_NODE_ABSOLUTE, this, ID_NODE_ABSOLUTE);
    CreateRadioButton(grid, 2, 16, 34, 2, TEXT_NODE_RELATIVE, this, ID_NODE_RELATIVE);
    CreateDefaultButton(grid, 21, 19, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 29, 19, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

void COption2Dialog::CopyFrom(const VMWARE_OPTION& option)
{
    datVekAbsolute = option.datVekAbsolute;
    vekNodeAbsolute = option.vekNodeAbsolute;
}

void COption2Dialog::CopyTo(VMWARE_OPTION& option) const
{
    option.datVekAbsolute = datVekAbsolute;
    option.vekNodeAbsolute = vekNodeAbsolute;
}

FXuint COption2Dialog::execute(FXuint placement)
{
    // Recomputed on every show, so a selection made before a Cancel does not survive into the next
    // run.
    datPathType = datVekAbsolute ? ID_DAT_ABSOLUTE : ID_DAT_RELATIVE;
    nodePathType = vekNodeAbsolute ? ID_NODE_ABSOLUTE : ID_NODE_RELATIVE;
    return FXDialogBox::execute(placement);
}

long COption2Dialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    // The held id is always one of its pair's two ids, so any id but the absolute one means
    // relative.
    datVekAbsolute = datPathType == ID_DAT_ABSOLUTE;
    vekNodeAbsolute = nodePathType == ID_NODE_ABSOLUTE;
    return FXDialogBox::onCmdAccept(sender, selector, data);
}

long COption2Dialog::onCmdDatPathType(FXObject*, FXSelector selector, void*)
{
    // The clicked button's id becomes the choice; its partner is unchecked on the next update pass
    // through AnswerChoice.
    datPathType = FXSELID(selector);
    return 1;
}

long COption2Dialog::onUpdDatPathType(FXObject* sender, FXSelector selector, void*)
{
    return AnswerChoice(sender, selector, datPathType, this);
}

long COption2Dialog::onCmdNodePathType(FXObject*, FXSelector selector, void*)
{
    nodePathType = FXSELID(selector);
    return 1;
}

long COption2Dialog::onUpdNodePathType(FXObject* sender, FXSelector selector, void*)
{
    return AnswerChoice(sender, selector, nodePathType, this);
}
