// The base of every dialog: widgets placed explicitly on a grid of 12 by 11 pixel cells, with
// every text taken by index from the UI text table.
#ifndef VMTREE_UI_BASE_DIALOG_H
#define VMTREE_UI_BASE_DIALOG_H

#include <fx.h>

#include "vmtree/ui/message_table.h"
#include "vmtree/ui/output_message.h"

class CVDialogBase : public FXDialogBox, public COutputMessage {
public:
    CVDialogBase(FXWindow* owner, const FXString& title, FXuint options, FXint x, FXint y,
                 FXint width, FXint height, FXint padLeft, FXint padRight, FXint padTop,
                 FXint padBottom, FXint hSpacing, FXint vSpacing);
    virtual ~CVDialogBase();

    // Pixel position or size of a number of grid columns or rows.
    static FXint CellX(FXint columns) { return 12 * columns; }
    static FXint CellY(FXint rows) { return 11 * rows; }

    // Widget factories: parent, then column, row, columns and rows on the grid.
    static FXLabel* CreateLabel(FXComposite* parent, FXint column, FXint row, FXint columns,
                                FXint rows, FXint text);
    static FXTextField* CreateTextField(FXComposite* parent, FXint column, FXint row,
                                        FXint columns, FXint rows);
    static FXTextField* CreateIntegerField(FXComposite* parent, FXint column, FXint row,
                                           FXint columns, FXint rows);
    static FXTextField* CreatePasswordField(FXComposite* parent, FXint column, FXint row,
                                            FXint columns, FXint rows);
    static FXButton* CreateButton(FXComposite* parent, FXint column, FXint row, FXint columns,
                                  FXint rows, FXint text, FXObject* target, FXSelector id);
    static FXButton* CreateDefaultButton(FXComposite* parent, FXint column, FXint row,
                                         FXint columns, FXint rows, FXint text,
                                         FXObject* target, FXSelector id);
    static FXRadioButton* CreateRadioButton(FXComposite* parent, FXint column, FXint row,
                                            FXint columns, FXint rows, FXint text,
                                            FXObject* target, FXSelector id);
    static FXCheckButton* CreateCheckButton(FXComposite* parent, FXint column, FXint row,
                                            FXint columns, FXint rows, FXint text,
                                            FXObject* target, FXSelector id);
    static FXListBox* CreateListBox(FXComposite* parent, FXint column, FXint row, FXint columns,
                                    FXint rows, FXObject* target, FXSelector id);
    static FXProgressBar* CreateProgressBar(FXComposite* parent, FXint column, FXint row,
                                            FXint columns, FXint rows, FXObject* target,
                                            FXSelector id);
    // Position and width in pixels, not cells.
    static FXHorizontalSeparator* CreateSeparator(FXComposite* parent, FXint x, FXint y,
                                                  FXint width);

    // Reads an unsigned decimal number in [minimum, maximum] from field. On failure the
    // field gets the focus with all its text selected, so the user can correct it.
    static bool GetUIntField(FXTextField* field, unsigned* value, unsigned minimum,
                             unsigned maximum);

    using FXDialogBox::show;
    // Shows the dialog with the first field (if one is set) focused and all its text
    // selected, so typing replaces it without a click.
    virtual void show(FXuint placement) override;

protected:
    CVDialogBase() {}

    // The field that has the focus whenever the dialog is shown.
    void SetFirstField(FXTextField* field) { firstField = field; }
    // Enter in field accepts the dialog as the default button does: a text field keeps Enter
    // to itself, and without being told so it would also report leaving a changed text.
    void AcceptOnEnter(FXTextField* field);

    // The packer that holds every widget of a dialog, covering its whole grid.
    FXPacker* CreateGridPacker(FXint columns, FXint rows);

private:
    FXTextField* firstField = nullptr;

    CVDialogBase(const CVDialogBase&);
    CVDialogBase& operator=(const CVDialogBase&);
};

#endif
