/*
 * Base of dialogs that show a path in absolute or relative form, picked with two radio buttons.
 * choice holds the id of the checked button: onCmdPathType sets it from the clicked button's id
 * and refreshes the read-only path field, and onUpdPathType, run on each GUI update, checks the
 * button matching choice and unchecks the other, so the buttons never keep state of their own. The
 * paths and relativeExists are references to the derived dialog's members and are read only when
 * shown, so they must be set before execute. CreatePathTypeWidgets must run before execute, which
 * uses the widgets it makes.
 */
#include "vmtree/ui/select_path_type_dialog.h"

#include "vmtree/ui/fx_text.h"

namespace {

enum { TEXT_ABSOLUTE = 24, TEXT_RELATIVE = 25 };

// What the toolkit's factory binds the references to; the program never builds a dialog
// that way, so these are never shown.
std::wstring g_factoryAbsolutePath;
std::wstring g_factoryRelativePath;
bool g_factoryRelativeExists = false;

}  // namespace

// FXMAPFUNCS covers the id range ID_ABSOLUTE to ID_RELATIVE, so both buttons reach the same
// handlers.
FXDEFMAP(CSelectPathTypeBase) CSelectPathTypeBaseMap[] = {
    FXMAPFUNCS(SEL_COMMAND, CSelectPathTypeBase::ID_ABSOLUTE, CSelectPathTypeBase::ID_RELATIVE,
               CSelectPathTypeBase::onCmdPathType),
    FXMAPFUNCS(SEL_UPDATE, CSelectPathTypeBase::ID_ABSOLUTE, CSelectPathTypeBase::ID_RELATIVE,
               CSelectPathTypeBase::onUpdPathType),
};

FXIMPLEMENT(CSelectPathTypeBase, FXDialogBox, CSelectPathTypeBaseMap,
            ARRAYNUMBER(CSelectPathTypeBaseMap))

CSelectPathTypeBase::CSelectPathTypeBase()
    : absolutePath(g_factoryAbsolutePath),
      relativePath(g_factoryRelativePath),
      relativeExists(g_factoryRelativeExists)
{
}

// Only binds the references and never reads them, so the derived members may still be
// unconstructed here.
CSelectPathTypeBase::CSelectPathTypeBase(std::wstring& absolutePath, std::wstring& relativePath,
                                         bool& relativeExists, FXWindow* owner,
                                         const FXString& title, FXuint options, FXint x, FXint y,
                                         FXint width, FXint height, FXint padLeft,
                                         FXint padRight, FXint padTop, FXint padBottom,
                                         FXint hSpacing, FXint vSpacing)
    : CVDialogBase(owner, title, options, x, y, width, height, padLeft, padRight, padTop,
                   padBottom, hSpacing, vSpacing),
      absolutePath(absolutePath),
      relativePath(relativePath),
      relativeExists(relativeExists)
{
}

void CSelectPathTypeBase::CreatePathTypeWidgets(
    FXComposite* parent, FXint fieldColumn, FXint fieldRow, FXint fieldColumns, FXint fieldRows,
    FXint absoluteColumn, FXint absoluteRow, FXint absoluteColumns, FXint absoluteRows,
    FXint relativeColumn, FXint relativeRow, FXint relativeColumns, FXint relativeRows)
{
    // The path is only shown; the radio buttons change which form it holds.
    pathField = CreateTextField(parent, fieldColumn, fieldRow, fieldColumns, fieldRows);
    pathField->setEditable(FALSE);
    absoluteRadio = CreateRadioButton(parent, absoluteColumn, absoluteRow, absoluteColumns,
                                      absoluteRows, TEXT_ABSOLUTE, this, ID_ABSOLUTE);
    relativeRadio = CreateRadioButton(parent, relativeColumn, relativeRow, relativeColumns,
                                      relativeRows, TEXT_RELATIVE, this, ID_RELATIVE);
}

void CSelectPathTypeBase::ShowChosenPath()
{
    // The referenced strings are read at call time, so values set after construction are the ones
    // shown.
    pathField->setText(WideToFxString(IsAbsoluteChosen() ? absolutePath : relativePath));
}

FXuint CSelectPathTypeBase::execute(bool absolute, FXuint placement)
{
    // For example, absolute false sets choice to ID_RELATIVE and shows relativePath.
    choice = absolute ? ID_ABSOLUTE : ID_RELATIVE;
    ShowChosenPath();
    // Without a relative form the absolute one is the only one offered.
    if (relativeExists) {
        // Enabled explicitly because an earlier execute may have disabled them.
        absoluteRadio->enable();
        relativeRadio->enable();
    } else {
        absoluteRadio->disable();
        relativeRadio->disable();
    }
    return FXDialogBox::execute(placement);
}

long CSelectPathTypeBase::onCmdPathType(FXObject*, FXSelector selector, void*)
{
    // The selector's id is ID_ABSOLUTE or ID_RELATIVE, matching the map's range.
    choice = FXSELID(selector);
    ShowChosenPath();
    return 1;
}

long CSelectPathTypeBase::onUpdPathType(FXObject* sender, FXSelector selector, void*)
{
    // ID_CHECK or ID_UNCHECK sent back to the radio button sets its check mark.
    FXuint answer = FXSELID(selector) == (FXuint)choice ? ID_CHECK : ID_UNCHECK;
    sender->handle(this, FXSEL(SEL_COMMAND, answer), NULL);
    return 1;
}
