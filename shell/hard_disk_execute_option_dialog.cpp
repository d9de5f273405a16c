/*
 * A modal dialog for two entries, each a program path, a leaf-only flag and a name. Its public
 * members hold the data. CopyFrom fills them from a HARD_DISK_EXECUTE_OPTION, and execute copies
 * them into the widgets before the modal loop. onCmdAccept reads the widgets back into them only
 * when OK is pressed, and CopyTo writes them out again. After Cancel the members keep what
 * CopyFrom gave. The two browse buttons fill the path fields through BrowseFileIntoField.
 */
#include "shell/hard_disk_execute_option_dialog.h"

#include "shell/fixed_dialog_options.h"
#include "shell/program_browse_dialog.h"
#include "vmtree/ui/fx_text.h"

namespace {

// Indexes passed to g_messageTable.GetMessage for the dialog's title, captions and button texts.
enum {
    TEXT_OK = 0,
    TEXT_CANCEL = 1,
    TEXT_TITLE = 99,
    TEXT_PATH1 = 100,
    TEXT_BROWSE1 = 101,
    TEXT_LEAF_ONLY1 = 102,
    TEXT_NAME1 = 103,
    TEXT_PATH2 = 104,
    TEXT_BROWSE2 = 105,
    TEXT_LEAF_ONLY2 = 106,
    TEXT_NAME2 = 107
};
// The dialog's size in grid cells, turned into pixels by CellX and CellY for the base class. Every
// widget below fits inside it: the widest reach is column 30 plus 6 = 36 of 38, and the lowest is
// row 20 plus 2 = 22 of 23.
enum { COLUMNS = 38, ROWS = 23 };

}  // namespace

// Only OK and the two browse buttons have handlers. ID_LEAF_ONLY1 and ID_LEAF_ONLY2 have no entry,
// so the check boxes' state matters only when onCmdAccept reads it.
FXDEFMAP(CHardDiskExecuteOptionDialog) CHardDiskExecuteOptionDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CHardDiskExecuteOptionDialog::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, CHardDiskExecuteOptionDialog::ID_BROWSE1,
              CHardDiskExecuteOptionDialog::onCmdBrowse1),
    FXMAPFUNC(SEL_COMMAND, CHardDiskExecuteOptionDialog::ID_BROWSE2,
              CHardDiskExecuteOptionDialog::onCmdBrowse2),
};

FXIMPLEMENT(CHardDiskExecuteOptionDialog, FXDialogBox, CHardDiskExecuteOptionDialogMap,
            ARRAYNUMBER(CHardDiskExecuteOptionDialogMap))

CHardDiskExecuteOptionDialog::CHardDiskExecuteOptionDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), FIXED_DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    // The second entry repeats the first entry's layout ten rows lower: rows 1, 3, 5 and 7 become
    // 11, 13, 15 and 17.
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 29, 2, TEXT_PATH1);
    path1Field = CreateTextField(grid, 1, 3, 29, 2);
    CreateButton(grid, 30, 3, 6, 2, TEXT_BROWSE1, this, ID_BROWSE1);
    leafOnly1Check = CreateCheckButton(grid, 3, 5, 27, 2, TEXT_LEAF_ONLY1, this, ID_LEAF_ONLY1);
    CreateLabel(grid, 3, 7, 8, 2, TEXT_NAME1);
    name1Field = CreateTextField(grid, 11, 7, 13, 2);
    CreateLabel(grid, 1, 11, 29, 2, TEXT_PATH2);
    path2Field = CreateTextField(grid, 1, 13, 29, 2);
    CreateButton(grid, 30, 13, 6, 2, TEXT_BROWSE2, this, ID_BROWSE2);
    leafOnly2Check =
        CreateCheckButton(grid, 3, 15, 27, 2, TEXT_LEAF_ONLY2, this, ID_LEAF_ONLY2);
    CreateLabel(grid, 3, 17, 8, 2, TEXT_NAME2);
    name2Field = CreateTextField(grid, 11, 17, 13, 2);
    // OK sends ID_ACCEPT, which the map routes to onCmdAccept. ID_CANCEL has no entry here and is
    // left to the dialog box's own handling.
    CreateDefaultButton(grid, 21, 20, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 29, 20, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

// Only the members are filled here; the widgets get these values when execute runs.
void CHardDiskExecuteOptionDialog::CopyFrom(const HARD_DISK_EXECUTE_OPTION& option)
{
    hardDiskExecute1Path = option.hardDiskExecute1Path;
    hardDiskExecute1LeafNodeOnly = option.hardDiskExecute1LeafNodeOnly;
    hardDiskExecute1Name = option.hardDiskExecute1Name;
    hardDiskExecute2Path = option.hardDiskExecute2Path;
    hardDiskExecute2LeafNodeOnly = option.hardDiskExecute2LeafNodeOnly;
    hardDiskExecute2Name = option.hardDiskExecute2Name;
}

// Writes the members as they stand. After an accepted run they hold the widget contents; otherwise
// they hold what CopyFrom gave.
void CHardDiskExecuteOptionDialog::CopyTo(HARD_DISK_EXECUTE_OPTION& option) const
{
    option.hardDiskExecute1Path = hardDiskExecute1Path;
    option.hardDiskExecute1LeafNodeOnly = hardDiskExecute1LeafNodeOnly;
    option.hardDiskExecute1Name = hardDiskExecute1Name;
    option.hardDiskExecute2Path = hardDiskExecute2Path;
    option.hardDiskExecute2LeafNodeOnly = hardDiskExecute2LeafNodeOnly;
    option.hardDiskExecute2Name = hardDiskExecute2Name;
}

// The widgets are refreshed from the members on every run, so text typed and then cancelled in an
// earlier run does not reappear.
FXuint CHardDiskExecuteOptionDialog::execute(FXuint placement)
{
    path1Field->setText(WideToFxString(hardDiskExecute1Path));
    leafOnly1Check->setCheck(hardDiskExecute1LeafNodeOnly);
    name1Field->setText(WideToFxString(hardDiskExecute1Name));
    path2Field->setText(WideToFxString(hardDiskExecute2Path));
    leafOnly2Check->setCheck(hardDiskExecute2LeafNodeOnly);
    name2Field->setText(WideToFxString(hardDiskExecute2Name));
    return FXDialogBox::execute(placement);
}

// The widgets are read before the base handler ends the modal loop, so the members are current
// when execute returns 1. Comparing getCheck with FALSE turns any non-false check state into true.
long CHardDiskExecuteOptionDialog::onCmdAccept(FXObject* sender, FXSelector selector,
                                               void* data)
{
    hardDiskExecute1Path = FxStringToWide(path1Field->getText());
    hardDiskExecute1LeafNodeOnly = leafOnly1Check->getCheck() != FALSE;
    hardDiskExecute1Name = FxStringToWide(name1Field->getText());
    hardDiskExecute2Path = FxStringToWide(path2Field->getText());
    hardDiskExecute2LeafNodeOnly = leafOnly2Check->getCheck() != FALSE;
    hardDiskExecute2Name = FxStringToWide(name2Field->getText());
    return FXDialogBox::onCmdAccept(sender, selector, data);
}

// Returning 1 marks the command as handled.
long CHardDiskExecuteOptionDialog::onCmdBrowse1(FXObject*, FXSelector, void*)
{
    BrowseFileIntoField(this, path1Field);
    return 1;
}

long CHardDiskExecuteOptionDialog::onCmdBrowse2(FXObject*, FXSelector, void*)
{
    BrowseFileIntoField(this, path2Field);
    return 1;
}
