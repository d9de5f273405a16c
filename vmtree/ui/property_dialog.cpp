/*
 * Edits one node's properties in a modal dialog. execute copies the public fields (title, .vmx
 * file, disk list, explanation) into the widgets and hands the folder's absolute or relative form
 * to the base class, which shows the path and its two radio buttons. OK and Cancel both go through
 * onCmdAccept, which reads title, path form and explanation back into the fields before closing
 * with 1 or 0. A right-button release over a disk opens a popup menu whose command runs
 * EditDiskProperties on that disk.
 */
#include "vmtree/ui/property_dialog.h"

#include "vmtree/support/disk_parent_link.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/hard_disk_image_property_dialog.h"
#include "vmtree/ui/text_index.h"

namespace {

// Indices into g_messageTable for the dialog's own texts.
enum {
    TEXT_OK = 0,
    TEXT_CANCEL = 1,
    TEXT_TITLE = 26,
    TEXT_NODE_TITLE = 27,
    TEXT_FOLDER = 28,
    TEXT_VMX_FILE = 29,
    TEXT_DISKS = 30,
    TEXT_EXPLANATION = 31,
    TEXT_DISK_PROPERTIES = 33
};
// Widgets are placed in grid cells, and the dialog is CellX(33) by CellY(41) pixels.
enum { COLUMNS = 33, ROWS = 41 };
const FXuint DIALOG_OPTIONS =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;
// LAYOUT_EXPLICIT makes the box take exactly the pixel position and size passed to it.
const FXuint FRAMED_BOX = FRAME_SUNKEN | FRAME_THICK | LAYOUT_EXPLICIT;

// A sunken frame on the grid cells that holds one widget filling it.
FXPacker* CreateFramedBox(FXComposite* parent, FXint column, FXint row, FXint columns,
                          FXint rows)
{
    // Position and size both go through CellX and CellY, so a box at column 1 spanning 30 columns
    // gets x = CellX(1) and width = CellX(30).
    return new FXPacker(parent, FRAMED_BOX, CVDialogBase::CellX(column),
                        CVDialogBase::CellY(row), CVDialogBase::CellX(columns),
                        CVDialogBase::CellY(rows), 0, 0, 0, 0, 0, 0);
}

}  // namespace

// Cancel is mapped to onCmdAccept as well, so both buttons read the widgets back; the handler
// tells them apart by the selector's id.
FXDEFMAP(CPropertyDialog) CPropertyDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CPropertyDialog::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_CANCEL, CPropertyDialog::onCmdAccept),
    FXMAPFUNC(SEL_RIGHTBUTTONRELEASE, CPropertyDialog::ID_DISK_LIST,
              CPropertyDialog::onDiskListRightBtnRelease),
    FXMAPFUNC(SEL_COMMAND, CPropertyDialog::ID_DISK_PROPERTIES,
              CPropertyDialog::onCmdDiskProperties),
};

FXIMPLEMENT(CPropertyDialog, CSelectPathTypeBase, CPropertyDialogMap,
            ARRAYNUMBER(CPropertyDialogMap))

CPropertyDialog::CPropertyDialog() {}

// The base only stores references to these three members; they are constructed after it, so it
// must not read them while it is being built.
CPropertyDialog::CPropertyDialog(FXWindow* owner)
    : CSelectPathTypeBase(absolutePath, relativePath, relativeExists, owner,
                          g_messageTable.GetMessage(TEXT_TITLE), DIALOG_OPTIONS, 0, 0,
                          CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 30, 2, TEXT_NODE_TITLE);
    titleField = CreateTextField(grid, 1, 3, 30, 2);
    AcceptOnEnter(titleField);
    SetFirstField(titleField);
    CreateLabel(grid, 1, 6, 30, 2, TEXT_FOLDER);
    // Path field at row 8, absolute radio at row 10, relative radio at row 12, each 30 columns
    // wide.
    CreatePathTypeWidgets(grid, 1, 8, 30, 2, 1, 10, 30, 2, 1, 12, 30, 2);
    CreateLabel(grid, 1, 15, 30, 2, TEXT_VMX_FILE);
    vmxField = CreateTextField(grid, 1, 17, 30, 2);
    // The .vmx file is shown only; nothing reads this field back.
    vmxField->setEditable(FALSE);
    CreateLabel(grid, 1, 20, 30, 2, TEXT_DISKS);
    // The list sits in a sunken box over rows 22 to 27 and allows one selected disk at a time.
    diskList = new FXList(CreateFramedBox(grid, 1, 22, 30, 6), this, ID_DISK_LIST,
                          LIST_SINGLESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
    CreateLabel(grid, 1, 29, 30, 2, TEXT_EXPLANATION);
    // No target: the text is read only when the dialog closes.
    explanationText = new FXText(CreateFramedBox(grid, 1, 31, 30, 6), NULL, 0,
                                 LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 3, 3, 2, 2);
    CreateDefaultButton(grid, 16, 38, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 24, 38, 7, 2, TEXT_CANCEL, this, ID_CANCEL);

    diskPopup = new FXMenuPane(this);
    new FXMenuCommand(diskPopup, g_messageTable.GetMessage(TEXT_DISK_PROPERTIES), NULL, this,
                      ID_DISK_PROPERTIES);
}

CPropertyDialog::~CPropertyDialog()
{
    // The pane is a shell of its own, not one of the dialog's children.
    delete diskPopup;
}

FXuint CPropertyDialog::execute(FXuint placement)
{
    // The widgets are refilled on every execute, so a reused dialog shows the current fields.
    titleField->setText(WideToFxString(title));
    vmxField->setText(WideToFxString(vmxFile));
    // Clearing first keeps an earlier run's disks from being listed twice.
    diskList->clearItems();
    for (const std::wstring& disk : hardDisks) diskList->appendItem(WideToFxString(disk));
    explanationText->setText(WideToFxString(explanation));
    // directoryAbsolute decides which form of the folder is shown first.
    return CSelectPathTypeBase::execute(directoryAbsolute, placement);
}

long CPropertyDialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    title = FxStringToWide(titleField->getText());
    directoryAbsolute = IsAbsoluteChosen();
    explanation = FxStringToWide(explanationText->getText());
    // ID_ACCEPT closes with 1, anything else (ID_CANCEL) with 0.
    if (FXSELID(selector) == ID_ACCEPT) return FXDialogBox::onCmdAccept(sender, selector, data);
    return FXDialogBox::onCmdCancel(sender, selector, data);
}

long CPropertyDialog::onDiskListRightBtnRelease(FXObject*, FXSelector, void* data)
{
    const FXEvent* event = static_cast<const FXEvent*>(data);
    // A release after the mouse moved, or without an event, opens no menu.
    if (event == nullptr || event->moved) return 1;
    // A negative index means the pointer is not over an item, for example below the last disk.
    FXint index = diskList->getItemAt(event->win_x, event->win_y);
    if (index < 0) return 1;
    // The command works on this disk; the list shows which one it is.
    popupDisk = index;
    // Clearing the old selection first leaves the right-clicked disk as the only highlighted one.
    diskList->killSelection();
    diskList->setCurrentItem(index);
    diskList->selectItem(index);
    diskPopup->create();
    diskPopup->popup(NULL, event->root_x + 1, event->root_y + 1);
    // Blocks until the pane is hidden; the menu command runs inside this loop while popupDisk
    // still names the disk.
    getApp()->runModalWhileShown(diskPopup);
    diskPopup->destroy();
    // Reset so that a later command, not from this popup, falls back to the current item.
    popupDisk = -1;
    return 1;
}

long CPropertyDialog::onCmdDiskProperties(FXObject*, FXSelector, void*)
{
    // popupDisk wins while the popup is open; otherwise the list's current item, and nothing when
    // there is none.
    FXint index = popupDisk >= 0 ? popupDisk : diskList->getCurrentItem();
    if (index >= 0) EditDiskProperties(index);
    return 1;
}

int CPropertyDialog::EditDiskProperties(FXint index)
{
    // An index outside the list returns 1, the same as a cancelled question.
    if (index < 0 || (size_t)index >= hardDisks.size()) return 1;
    // The lambda lets the parent-link edit ask through the hard-disk image property dialog, owned
    // by this dialog; the folder is passed in its absolute form.
    PARENT_LINK_EDIT edit = EditDiskParentLink(
        hardDisks[index], absolutePath,
        [this](const std::wstring& diskPath, const std::wstring& link, std::wstring& newLink) {
            return RunHardDiskImagePropertyDialog(this, diskPath, link, newLink);
        });
    // A negative messageText means no error box; an empty argument is passed as NULL.
    if (edit.messageText >= 0)
        ShowMessage(TEXT_CAPTION_ERROR, edit.messageText, MESSAGE_ERROR,
                    edit.argument.empty() ? NULL : edit.argument.c_str());
    return edit.result;
}
