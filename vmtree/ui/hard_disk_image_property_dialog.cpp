/*
 * Builds and runs the parent-link dialog for one child disk. The caller fills diskPath and
 * parentPath, and execute copies the link into the text field and picks the starting form from it.
 * Browse fills the field from a file dialog in the current form, the two form buttons rewrite the
 * field against diskPath, and OK checks the text before storing it in parentPath.
 * RunHardDiskImagePropertyDialog wraps that sequence for callers.
 */
#include "vmtree/ui/hard_disk_image_property_dialog.h"

#include "vmtree/support/disk_parent_link.h"
#include "vmtree/support/parent_link_form.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/last_directory.h"
#include "vmtree/ui/text_index.h"

namespace {

// Indexes into g_messageTable; 0 and 1 are the same OK and Cancel texts the name dialog uses.
enum {
    TEXT_OK = 0,
    TEXT_CANCEL = 1,
    TEXT_TITLE = 108,
    TEXT_PARENT = 109,
    TEXT_BROWSE = 110,
    TEXT_TO_ABSOLUTE = 111,
    TEXT_TO_RELATIVE = 112,
    TEXT_DISK_PATTERNS = 119
};
// Grid size in cells: 32 by 14 gives 384 by 154 pixels through CellX and CellY.
enum { COLUMNS = 32, ROWS = 14 };
const FXuint DIALOG_OPTIONS =
    DECOR_TITLE | DECOR_CLOSE | DECOR_BORDER | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT;

}  // namespace

// Both form buttons share one handler through the range entry, and onCmdPathForm tells them apart
// by FXSELID.
FXDEFMAP(CHardDiskImagePropertyDialog) CHardDiskImagePropertyDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, CHardDiskImagePropertyDialog::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, CHardDiskImagePropertyDialog::ID_BROWSE,
              CHardDiskImagePropertyDialog::onCmdBrowse),
    FXMAPFUNCS(SEL_COMMAND, CHardDiskImagePropertyDialog::ID_ABSOLUTE_FORM,
               CHardDiskImagePropertyDialog::ID_RELATIVE_FORM,
               CHardDiskImagePropertyDialog::onCmdPathForm),
};

FXIMPLEMENT(CHardDiskImagePropertyDialog, FXDialogBox, CHardDiskImagePropertyDialogMap,
            ARRAYNUMBER(CHardDiskImagePropertyDialogMap))

CHardDiskImagePropertyDialog::CHardDiskImagePropertyDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), DIALOG_OPTIONS, 0, 0,
                   CellX(COLUMNS), CellY(ROWS), 0, 0, 0, 0, 0, 0)
{
    FXPacker* grid = CreateGridPacker(COLUMNS, ROWS);
    CreateLabel(grid, 1, 1, 30, 2, TEXT_PARENT);
    pathField = CreateTextField(grid, 1, 3, 24, 2);
    AcceptOnEnter(pathField);
    SetFirstField(pathField);
    browseButton = CreateButton(grid, 25, 3, 6, 2, TEXT_BROWSE, this, ID_BROWSE);
    absoluteButton = CreateButton(grid, 2, 5, 15, 2, TEXT_TO_ABSOLUTE, this, ID_ABSOLUTE_FORM);
    relativeButton = CreateButton(grid, 2, 7, 15, 2, TEXT_TO_RELATIVE, this, ID_RELATIVE_FORM);
    CreateDefaultButton(grid, 16, 11, 7, 2, TEXT_OK, this, ID_ACCEPT);
    CreateButton(grid, 24, 11, 7, 2, TEXT_CANCEL, this, ID_CANCEL);
}

FXuint CHardDiskImagePropertyDialog::execute(FXuint placement)
{
    // Fields are filled on every execute, so members set after construction are what gets shown.
    pathField->setText(WideToFxString(parentPath));
    absoluteForm = ParentLinkStartsAbsolute(parentPath);
    return FXDialogBox::execute(placement);
}

long CHardDiskImagePropertyDialog::onCmdAccept(FXObject* sender, FXSelector selector, void* data)
{
    std::wstring link = FxStringToWide(pathField->getText());
    // Invalid text leaves the dialog open and parentPath unchanged; returning 1 marks the command
    // handled without closing.
    if (!IsWritableParentLink(link)) {
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_LINK_NOT_WRITABLE, MESSAGE_ERROR);
        // The user corrects the text in place.
        pathField->setFocus();
        pathField->selectAll();
        return 1;
    }
    parentPath = link;
    return FXDialogBox::onCmdAccept(sender, selector, data);
}

long CHardDiskImagePropertyDialog::onCmdPathForm(FXObject*, FXSelector selector, void*)
{
    // The chosen form is remembered even when the conversion fails, so a later Browse uses it.
    absoluteForm = FXSELID(selector) == ID_ABSOLUTE_FORM;
    std::wstring link = FxStringToWide(pathField->getText());
    std::wstring shown;
    bool changed = absoluteForm ? ParentLinkToAbsolute(diskPath, link, shown)
                                : ParentLinkToRelative(diskPath, link, shown);
    // The field keeps its text when the conversion reports no change.
    if (changed) pathField->setText(WideToFxString(shown));
    return 1;
}

long CHardDiskImagePropertyDialog::onCmdBrowse(FXObject*, FXSelector, void*)
{
    FXFileDialog dialog(this, FXString::null, 0, 0, 0, 500, 300);
    dialog.setSelectMode(SELECTFILE_ANY);
    dialog.setPatternList(g_messageTable.GetMessage(TEXT_DISK_PATTERNS));
    dialog.setDirectory(g_lastDirectory);
    // A cancelled file dialog leaves both the field and g_lastDirectory untouched.
    if (!dialog.execute(PLACEMENT_CURSOR)) return 1;
    g_lastDirectory = dialog.getDirectory();
    std::wstring link;
    // The picked file is turned into a link against diskPath in the form absoluteForm selects.
    if (BrowsedParentLink(diskPath, FxStringToWide(dialog.getFilename()), absoluteForm, link))
        pathField->setText(WideToFxString(link));
    return 1;
}

bool RunHardDiskImagePropertyDialog(FXWindow* owner, const std::wstring& diskPath,
                                    const std::wstring& parentPath, std::wstring& newPath)
{
    CHardDiskImagePropertyDialog dialog(owner);
    dialog.diskPath = diskPath;
    dialog.parentPath = parentPath;
    // Cancel returns false and leaves newPath as the caller had it.
    if (!dialog.execute(PLACEMENT_OWNER)) return false;
    newPath = dialog.parentPath;
    return true;
}
