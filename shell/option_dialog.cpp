/*
 * Edits the general options of the option record: two program paths with browse buttons, the
 * second program's leaf-only flag and name, and four more check flags. Values travel from the
 * record into the public members (CopyFrom), into the widgets (execute), back into the members
 * (onCmdAccept, only on OK) and into the record (CopyTo). The widgets are read only in
 * onCmdAccept, so Cancel leaves the members unchanged and the next execute refills every widget
 * from them.
 */
#include "shell/option_dialog.h"

#include "shell/fixed_dialog_options.h"
#include "shell/program_browse_dialog.h"
#include "vmtree/ui/fx_text.h"

namespace {

// Indices of this dialog's texts in g_messageTable.
enum {
    TEXT_OK = 0,
    TEXT_CANCEL = 1,
    TEXT_TITLE = 34,
    TEXT_PLAYER = 35,
    TEXT_BROWSE_PLAYER = 36,
    TEXT_SECOND = 37,
    TEXT_BROWSE_SECOND = 38,
    TEXT_SECOND_NAME = 39,
    TEXT_SECOND_NOTE = 40,
    TEXT_SECOND_LEAF_ONLY = 41,
    TEXT_RENAME_NVRAM = 43,
    TEXT_RENAME_VMX_EXTENSION = 44,
    TEXT_SET_DISPLAY_NAME = 45,
    TEXT_CREATE_INDEPENDENT_DISK_CHILD = 46
};
// Grid size in cells; the widest widgets end at column 36 and the lowest row ends at 24.
enum { COLUMNS = 38, ROWS = 25 };

}  // namespace

// The check buttons' ids have no entry here; their states matter only when onCmdAccept reads them.
FXDEFMAP(COptionDialog) COptionDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, COptionDialog::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, COptionDialog::ID_BROWSE_PLAYER, COptionDialog::onCmdBrowsePlayer),
    FXMAPFUNC(SEL_COMMAND, COptionDialog::ID_BROWSE_SECOND, COptionDialog::onCmdBrowseSecond),
};

FXIMPLEMENT(COptionDialog, FXDialogBox, COptionDialogMap, ARRAYNUMBER(COptionDialogMap))

COptionDialog::COptionDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), FIXED_DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 30, 2, TEXT_PLAYER);
    playerField = CreateTextField(grid, 1, 3, 29, 2);
    CreateButton(grid, 30, 3, 6, 2, TEXT_BROWSE_PLAYER, this, ID_BROWSE_PLAYER);
    CreateLabel(grid, 1, 6, 11, 2, TEXT_SECOND);
    // The note beside the second program's label is drawn in red.
    CreateLabel(grid, 13, 6, 23, 2, TEXT_SECOND_NOTE)->setTextColor(FXRGB(255, 0, 0));
    secondField = CreateTextField(grid, 1, 8, 29, 2);
    CreateButton(grid, 30, 8, 6, 2, TEXT_BROWSE_SECOND, this, ID_BROWSE_SECOND);
    // Indented to column 3, the leaf-only box and the name field sit under the second program's
    // field they belong to.
    secondLeafOnlyCheck =
        CreateCheckButton(grid, 3, 10, 27, 2, TEXT_SECOND_LEAF_ONLY, this, ID_SECOND_LEAF_ONLY);
    CreateLabel(grid, 3, 12, 10, 2, TEXT_SECOND_NAME);
    secondNameField = CreateTextField(grid, 13, 12, 13, 2);
    renameVmxExtensionCheck = CreateCheckButton(grid, 1, 15, 35, 2, TEXT_RENAME_VMX_EXTENSION,
                                                 this, ID_RENAME_VMX_EXTENSION);
    setDisplayNameCheck =
        CreateCheckButton(grid, 1, 17, 35, 2, TEXT_SET_DISPLAY_NAME, this, ID_SET_DISPLAY_NAME);
    createIndependentDiskChildCheck =
        CreateCheckButton(grid, 1, 19, 35, 2, TEXT_CREATE_INDEPENDENT_DISK_CHILD, this,
                          ID_CREATE_INDEPENDENT_DISK_CHILD);
    // The nvram flag is carried through unchanged: its box is never shown.
    renameNvramCheck =
        CreateCheckButton(grid, 1, 22, 5, 2, TEXT_RENAME_NVRAM, this, ID_RENAME_NVRAM);
    renameNvramCheck->hide();
    CreateDefaultButton(grid, 21, 22, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 29, 22, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

void COptionDialog::CopyFrom(const VMWARE_OPTION& option)
{
    VMwarePlayer = option.VMwarePlayer;
    secondExecute = option.secondExecute;
    secondExecuteLeafNodeOnly = option.secondExecuteLeafNodeOnly;
    secondExecuteName = option.secondExecuteName;
    renameVmxExtension = option.renameVmxExtension;
    setDisplayName = option.setDisplayName;
    createIndependentDiskChild = option.createIndependentDiskChild;
    renameNvram = option.renameNvram;
}

// Writes exactly the eight members CopyFrom reads, so CopyFrom followed by CopyTo with no OK in
// between leaves the record as it was.
void COptionDialog::CopyTo(VMWARE_OPTION& option) const
{
    option.VMwarePlayer = VMwarePlayer;
    option.secondExecute = secondExecute;
    option.secondExecuteLeafNodeOnly = secondExecuteLeafNodeOnly;
    option.secondExecuteName = secondExecuteName;
    option.renameVmxExtension = renameVmxExtension;
    option.setDisplayName = setDisplayName;
    option.createIndependentDiskChild = createIndependentDiskChild;
    option.renameNvram = renameNvram;
}

FXuint COptionDialog::execute(FXuint placement)
{
    // Each wide string is converted for its field and each flag sets its box, including the hidden
    // nvram box.
    playerField->setText(WideToFxString(VMwarePlayer));
    secondField->setText(WideToFxString(secondExecute));
    secondLeafOnlyCheck->setCheck(secondExecuteLeafNodeOnly);
    secondNameField->setText(WideToFxString(secondExecuteName));
    renameVmxExtensionCheck->setCheck(renameVmxExtension);
    setDisplayNameCheck->setCheck(setDisplayName);
    createIndependentDiskChildCheck->setCheck(createIndependentDiskChild);
    renameNvramCheck->setCheck(renameNvram);
    return FXDialogBox::execute(placement);
}

long COptionDialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    // Comparing with FALSE makes any state but unchecked count as true.
    VMwarePlayer = FxStringToWide(playerField->getText());
    secondExecute = FxStringToWide(secondField->getText());
    secondExecuteLeafNodeOnly = secondLeafOnlyCheck->getCheck() != FALSE;
    secondExecuteName = FxStringToWide(secondNameField->getText());
    renameVmxExtension = renameVmxExtensionCheck->getCheck() != FALSE;
    setDisplayName = setDisplayNameCheck->getCheck() != FALSE;
    createIndependentDiskChild = createIndependentDiskChildCheck->getCheck() != FALSE;
    renameNvram = renameNvramCheck->getCheck() != FALSE;
    // The base handler closes the modal loop with 1.
    return FXDialogBox::onCmdAccept(sender, selector, data);
}

long COptionDialog::onCmdBrowsePlayer(FXObject*, FXSelector, void*)
{
    // The field changes only when the file dialog is accepted; the member follows only at OK.
    BrowseFileIntoField(this, playerField);
    return 1;
}

long COptionDialog::onCmdBrowseSecond(FXObject*, FXSelector, void*)
{
    BrowseFileIntoField(this, secondField);
    return 1;
}
