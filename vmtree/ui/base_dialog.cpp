/*
 * Helps dialogs lay out widgets on a grid. Each Create* factory places a FOX widget at explicit
 * pixels given by CellX and CellY of its column, row and span, with 2 pixels of padding on each
 * side. It takes the caption from g_messageTable by index. Radio and check buttons sit in a packer
 * covering their cells, and the separator takes raw pixels. The option masks are fixed by
 * static_asserts. GetUIntField and show move focus to a field and select its text. AcceptOnEnter
 * makes Enter in a field send ID_ACCEPT to the dialog.
 */
#include "vmtree/ui/base_dialog.h"

#include "vmtree/ui/uint_text.h"

namespace {

// Left, right, top and bottom padding of every cell widget.
const FXint CELL_PADDING = 2;

// The options the factories pass; the numbers are those the dialogs were laid out with.
const FXuint LABEL_OPTIONS = LABEL_NORMAL | JUSTIFY_LEFT | LAYOUT_EXPLICIT;
const FXuint TEXT_FIELD_OPTIONS = TEXTFIELD_NORMAL | LAYOUT_EXPLICIT;
const FXuint BUTTON_OPTIONS = FRAME_RAISED | FRAME_THICK | ICON_AFTER_TEXT | LAYOUT_EXPLICIT;
const FXuint CHOICE_OPTIONS = ICON_BEFORE_TEXT | LAYOUT_CENTER_Y;
const FXuint SUNKEN_OPTIONS = FRAME_SUNKEN | FRAME_THICK | LAYOUT_EXPLICIT;
// The composed masks are checked against fixed values, so a changed toolkit constant stops the
// build here instead of silently changing a layout. Text fields and sunken widgets share one
// value.
static_assert(LABEL_OPTIONS == 0x10833C, "label options");
static_assert(TEXT_FIELD_OPTIONS == 0x533C, "text field options");
static_assert(BUTTON_OPTIONS == 0x8633C, "button options");
static_assert((BUTTON_OPTIONS | BUTTON_DEFAULT | BUTTON_INITIAL) == 0xC08633C, "default button");
static_assert(CHOICE_OPTIONS == 0x100020, "radio and check button options");
static_assert(SUNKEN_OPTIONS == 0x533C, "list box and progress bar options");

// Text index -1 stands for an empty text.
FXString TextOf(FXint index)
{
    // Any negative index gives an empty text; only indexes of 0 and up reach the message table.
    return index < 0 ? FXString() : g_messageTable.GetMessage((unsigned)index);
}

FXTextField* MakeTextField(FXComposite* parent, FXint column, FXint row, FXint columns,
                           FXint rows, FXuint extra)
{
    // Passing 0 columns leaves the width to the explicit cell size. CellX and CellY give both the
    // position (of column, row) and the size (of columns, rows).
    return new FXTextField(parent, 0, NULL, 0, TEXT_FIELD_OPTIONS | extra,
                           CVDialogBase::CellX(column), CVDialogBase::CellY(row),
                           CVDialogBase::CellX(columns), CVDialogBase::CellY(rows),
                           CELL_PADDING, CELL_PADDING, CELL_PADDING, CELL_PADDING);
}

FXButton* MakeButton(FXComposite* parent, FXint column, FXint row, FXint columns, FXint rows,
                     FXint text, FXObject* target, FXSelector id, FXuint extra)
{
    return new FXButton(parent, TextOf(text), NULL, target, id, BUTTON_OPTIONS | extra,
                        CVDialogBase::CellX(column), CVDialogBase::CellY(row),
                        CVDialogBase::CellX(columns), CVDialogBase::CellY(rows),
                        CELL_PADDING, CELL_PADDING, CELL_PADDING, CELL_PADDING);
}

// A radio or check button sits centred in a packer that covers its grid cells.
FXPacker* MakeChoiceCell(FXComposite* parent, FXint column, FXint row, FXint columns,
                         FXint rows)
{
    // With zero padding and spacing, the packer covers exactly the cells, and the button centres
    // inside it.
    return new FXPacker(parent, LAYOUT_EXPLICIT, CVDialogBase::CellX(column),
                        CVDialogBase::CellY(row), CVDialogBase::CellX(columns),
                        CVDialogBase::CellY(rows), 0, 0, 0, 0, 0, 0);
}

}  // namespace

CVDialogBase::CVDialogBase(FXWindow* owner, const FXString& title, FXuint options, FXint x,
                           FXint y, FXint width, FXint height, FXint padLeft, FXint padRight,
                           FXint padTop, FXint padBottom, FXint hSpacing, FXint vSpacing)
    : FXDialogBox(owner, title, options, x, y, width, height, padLeft, padRight, padTop,
                  padBottom, hSpacing, vSpacing)
{
}

CVDialogBase::~CVDialogBase() {}

FXPacker* CVDialogBase::CreateGridPacker(FXint columns, FXint rows)
{
    // The packer sits at the dialog's origin and spans columns × rows cells, the area the other
    // factories place into.
    return new FXPacker(this, LAYOUT_EXPLICIT, 0, 0, CellX(columns), CellY(rows), 0, 0, 0, 0,
                        0, 0);
}

FXLabel* CVDialogBase::CreateLabel(FXComposite* parent, FXint column, FXint row, FXint columns,
                                   FXint rows, FXint text)
{
    return new FXLabel(parent, TextOf(text), NULL, LABEL_OPTIONS, CellX(column), CellY(row),
                       CellX(columns), CellY(rows), CELL_PADDING, CELL_PADDING, CELL_PADDING,
                       CELL_PADDING);
}

FXTextField* CVDialogBase::CreateTextField(FXComposite* parent, FXint column, FXint row,
                                           FXint columns, FXint rows)
{
    return MakeTextField(parent, column, row, columns, rows, 0);
}

FXTextField* CVDialogBase::CreateIntegerField(FXComposite* parent, FXint column, FXint row,
                                              FXint columns, FXint rows)
{
    // TEXTFIELD_INTEGER limits typing to an integer. GetUIntField still checks the range on
    // reading.
    return MakeTextField(parent, column, row, columns, rows, TEXTFIELD_INTEGER);
}

FXTextField* CVDialogBase::CreatePasswordField(FXComposite* parent, FXint column, FXint row,
                                               FXint columns, FXint rows)
{
    return MakeTextField(parent, column, row, columns, rows, TEXTFIELD_PASSWD);
}

FXButton* CVDialogBase::CreateButton(FXComposite* parent, FXint column, FXint row,
                                     FXint columns, FXint rows, FXint text, FXObject* target,
                                     FXSelector id)
{
    return MakeButton(parent, column, row, columns, rows, text, target, id, 0);
}

FXButton* CVDialogBase::CreateDefaultButton(FXComposite* parent, FXint column, FXint row,
                                            FXint columns, FXint rows, FXint text,
                                            FXObject* target, FXSelector id)
{
    // BUTTON_INITIAL makes the toolkit focus this button when the dialog shows, which show() then
    // overrides when firstField is set.
    return MakeButton(parent, column, row, columns, rows, text, target, id,
                      BUTTON_DEFAULT | BUTTON_INITIAL);
}

FXRadioButton* CVDialogBase::CreateRadioButton(FXComposite* parent, FXint column, FXint row,
                                               FXint columns, FXint rows, FXint text,
                                               FXObject* target, FXSelector id)
{
    FXPacker* cell = MakeChoiceCell(parent, column, row, columns, rows);
    // Position and size are 0 because the packer places the button; LAYOUT_CENTER_Y centres it
    // vertically.
    return new FXRadioButton(cell, TextOf(text), target, id, CHOICE_OPTIONS, 0, 0, 0, 0,
                             CELL_PADDING, CELL_PADDING, CELL_PADDING, CELL_PADDING);
}

FXCheckButton* CVDialogBase::CreateCheckButton(FXComposite* parent, FXint column, FXint row,
                                               FXint columns, FXint rows, FXint text,
                                               FXObject* target, FXSelector id)
{
    FXPacker* cell = MakeChoiceCell(parent, column, row, columns, rows);
    // The caption index goes straight to the table, not through TextOf, so it must name a message;
    // -1 gives no empty caption here.
    return new FXCheckButton(cell, g_messageTable.GetMessage((unsigned)text), target, id,
                             CHOICE_OPTIONS, 0, 0, 0, 0, CELL_PADDING, CELL_PADDING,
                             CELL_PADDING, CELL_PADDING);
}

FXListBox* CVDialogBase::CreateListBox(FXComposite* parent, FXint column, FXint row,
                                       FXint columns, FXint rows, FXObject* target,
                                       FXSelector id)
{
    // The list box and the progress bar use one sunken frame mask.
    return new FXListBox(parent, target, id, SUNKEN_OPTIONS, CellX(column), CellY(row),
                         CellX(columns), CellY(rows), CELL_PADDING, CELL_PADDING, CELL_PADDING,
                         CELL_PADDING);
}

FXProgressBar* CVDialogBase::CreateProgressBar(FXComposite* parent, FXint column, FXint row,
                                               FXint columns, FXint rows, FXObject* target,
                                               FXSelector id)
{
    return new FXProgressBar(parent, target, id, SUNKEN_OPTIONS, CellX(column), CellY(row),
                             CellX(columns), CellY(rows), CELL_PADDING, CELL_PADDING,
                             CELL_PADDING, CELL_PADDING);
}

FXHorizontalSeparator* CVDialogBase::CreateSeparator(FXComposite* parent, FXint x, FXint y,
                                                     FXint width)
{
    // Takes pixels rather than cells: a groove 2 pixels high at x, y, with 1 pixel of padding left
    // and right.
    return new FXHorizontalSeparator(parent, SEPARATOR_GROOVE | LAYOUT_EXPLICIT, x, y, width, 2,
                                     1, 1, 0, 0);
}

bool CVDialogBase::GetUIntField(FXTextField* field, unsigned* value, unsigned minimum,
                                unsigned maximum)
{
    // ParseUIntText checks the text against minimum and maximum and writes *value. On success,
    // focus stays where it is.
    if (ParseUIntText(field->getText().text(), minimum, maximum, value))
        return true;
    // On rejection the field takes focus with its text selected, so the next typing replaces it,
    // and the caller gets false.
    field->setFocus();
    field->selectAll();
    return false;
}

void CVDialogBase::show(FXuint placement)
{
    FXDialogBox::show(placement);
    // Only now: the window exists, and the toolkit has just focused the initial button.
    if (firstField) {
        firstField->setFocus();
        firstField->selectAll();
    }
}

void CVDialogBase::AcceptOnEnter(FXTextField* field)
{
    // The style is ORed, so the field's other style bits are kept. ENTER_ONLY makes the field send
    // its message only on Enter, not on each keystroke, and target and selector make that message
    // ID_ACCEPT to this dialog.
    field->setTextStyle(field->getTextStyle() | TEXTFIELD_ENTER_ONLY);
    field->setTarget(this);
    field->setSelector(ID_ACCEPT);
}
