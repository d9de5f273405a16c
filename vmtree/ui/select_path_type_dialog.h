// The base of dialogs that show a path in its absolute or its relative form, chosen with two
// radio buttons (texts 24 and 25). The derived dialog owns the two paths and the flag.
#ifndef VMTREE_UI_SELECT_PATH_TYPE_DIALOG_H
#define VMTREE_UI_SELECT_PATH_TYPE_DIALOG_H

#include "vmtree/ui/base_dialog.h"

#include <string>

class CSelectPathTypeBase : public CVDialogBase {
    FXDECLARE(CSelectPathTypeBase)
public:
    enum { ID_ABSOLUTE = FXDialogBox::ID_LAST, ID_RELATIVE, ID_LAST };

    // The references must stay valid as long as the dialog; the derived dialog sets them
    // before execute.
    CSelectPathTypeBase(std::wstring& absolutePath, std::wstring& relativePath,
                        bool& relativeExists, FXWindow* owner, const FXString& title,
                        FXuint options, FXint x, FXint y, FXint width, FXint height,
                        FXint padLeft, FXint padRight, FXint padTop, FXint padBottom,
                        FXint hSpacing, FXint vSpacing);

    // Makes the path field and the two radio buttons, each at column, row, columns, rows.
    void CreatePathTypeWidgets(FXComposite* parent, FXint fieldColumn, FXint fieldRow,
                               FXint fieldColumns, FXint fieldRows, FXint absoluteColumn,
                               FXint absoluteRow, FXint absoluteColumns, FXint absoluteRows,
                               FXint relativeColumn, FXint relativeRow, FXint relativeColumns,
                               FXint relativeRows);

    using FXDialogBox::execute;
    // Shows the absolute form when absolute is true, else the relative one; the choice is
    // offered only when a relative form exists. 1 when accepted, 0 when cancelled.
    virtual FXuint execute(bool absolute, FXuint placement);
    bool IsAbsoluteChosen() const { return choice == ID_ABSOLUTE; }

    long onCmdPathType(FXObject* sender, FXSelector selector, void* data);
    long onUpdPathType(FXObject* sender, FXSelector selector, void* data);

protected:
    CSelectPathTypeBase();

private:
    std::wstring& absolutePath;
    std::wstring& relativePath;
    bool& relativeExists;
    FXTextField* pathField = nullptr;
    FXRadioButton* absoluteRadio = nullptr;
    FXRadioButton* relativeRadio = nullptr;
    FXint choice = ID_ABSOLUTE;

    void ShowChosenPath();

    CSelectPathTypeBase(const CSelectPathTypeBase&);
    CSelectPathTypeBase& operator=(const CSelectPathTypeBase&);
};

#endif
