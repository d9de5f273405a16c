// The dialog base's grid factories and number field, and the small dialogs, driven from
// timeouts: values copied in, shown, edited and copied back.
#include "vmtree/ui/base_dialog.h"
#include "vmtree/ui/input_new_name_dialog.h"
#include "vmtree/ui/select_path_type_dialog.h"
#include "vmtree/ui/yes_no_dialog.h"

#include "vmtree/support/wide_text.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_typing.h"
#include "tests/xsupport/x_widgets.h"
#include "tests/xsupport/x_window_events.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Registered as a global environment while static objects are set up, so the message texts are
// loaded once, before any test in this file runs.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// A plain dialog to hold factory-made widgets.
class GridDialog : public CVDialogBase {
public:
    // The dialog and its packer are both 20 by 12 cells. The test below reads the packer as 240 by
    // 132 pixels, so one cell is 12 pixels wide and 11 high.
    GridDialog()
        : CVDialogBase(TestApp()->getRootWindow(), "grid", DECOR_TITLE | DECOR_BORDER, 0, 0,
                       CellX(20), CellY(12), 0, 0, 0, 0, 0, 0)
    {
        // The packer is made in the constructor so that the tests can place widgets on it before
        // create().
        grid = CreateGridPacker(20, 12);
    }
    // Public, so the tests can hand it straight to the base's static factories.
    FXPacker* grid;
};

TEST(DialogGrid, FactoriesPlaceWidgetsOnTheCells)
{
    GridDialog dialog;
    // The factories take column, row, width and height in cells. A label at (5, 6) that is 7 by 2
    // cells should land at 5·12=60, 6·11=66 and be 84 by 22, as checked below.
    FXLabel* label = CVDialogBase::CreateLabel(dialog.grid, 5, 6, 7, 2, -1);
    FXTextField* text = CVDialogBase::CreateTextField(dialog.grid, 1, 1, 10, 2);
    FXTextField* number = CVDialogBase::CreateIntegerField(dialog.grid, 1, 3, 4, 2);
    FXTextField* password = CVDialogBase::CreatePasswordField(dialog.grid, 6, 3, 4, 2);
    FXButton* button = CVDialogBase::CreateButton(dialog.grid, 12, 9, 7, 2, -1, NULL, 0);
    FXButton* defaultButton =
        CVDialogBase::CreateDefaultButton(dialog.grid, 4, 9, 7, 2, -1, NULL, 0);
    FXRadioButton* radio = CVDialogBase::CreateRadioButton(dialog.grid, 12, 1, 6, 2, -1, NULL, 0);
    FXCheckButton* check = CVDialogBase::CreateCheckButton(dialog.grid, 12, 3, 6, 2, -1, NULL, 0);
    FXListBox* list = CVDialogBase::CreateListBox(dialog.grid, 1, 5, 10, 2, NULL, 0);
    FXProgressBar* bar = CVDialogBase::CreateProgressBar(dialog.grid, 1, 8, 10, 1, NULL, 0);
    // Unlike the other factories, the separator's numbers are pixels: the expected geometry is {6,
    // 100, 200} as passed, with a fixed height of 2.
    FXHorizontalSeparator* separator = CVDialogBase::CreateSeparator(dialog.grid, 6, 100, 200);
    // The window is created, shown and flushed before any geometry is read, so the layout has been
    // done on a real display.
    dialog.create();
    dialog.show(PLACEMENT_SCREEN);
    FlushEvents();

    EXPECT_EQ((WidgetGeometry{0, 0, 240, 132}), GeometryOf(dialog.grid));
    EXPECT_EQ((WidgetGeometry{60, 66, 84, 22}), GeometryOf(label));
    EXPECT_EQ((WidgetGeometry{12, 11, 120, 22}), GeometryOf(text));
    EXPECT_EQ((WidgetGeometry{12, 33, 48, 22}), GeometryOf(number));
    EXPECT_EQ((WidgetGeometry{72, 33, 48, 22}), GeometryOf(password));
    EXPECT_EQ((WidgetGeometry{144, 99, 84, 22}), GeometryOf(button));
    EXPECT_EQ((WidgetGeometry{48, 99, 84, 22}), GeometryOf(defaultButton));
    // Radio and check buttons are compared through their parents: the factory seats each one in a
    // container that takes the cells, and the button sits at x 0 inside it.
    EXPECT_EQ((WidgetGeometry{144, 11, 72, 22}), GeometryOf(radio->getParent()));
    EXPECT_EQ((WidgetGeometry{144, 33, 72, 22}), GeometryOf(check->getParent()));
    EXPECT_EQ((WidgetGeometry{12, 55, 120, 22}), GeometryOf(list));
    // A progress bar one row high gets the 11 pixels of a single cell.
    EXPECT_EQ((WidgetGeometry{12, 88, 120, 11}), GeometryOf(bar));
    EXPECT_EQ((WidgetGeometry{6, 100, 200, 2}), GeometryOf(separator));

    EXPECT_TRUE(number->getTextStyle() & TEXTFIELD_INTEGER);
    EXPECT_TRUE(password->getTextStyle() & TEXTFIELD_PASSWD);
    EXPECT_EQ(2, label->getPadLeft());
    EXPECT_EQ(2, text->getPadBottom());
    EXPECT_TRUE(defaultButton->getButtonStyle() & BUTTON_DEFAULT);
    EXPECT_FALSE(button->getButtonStyle() & BUTTON_DEFAULT);
    EXPECT_EQ(1, separator->getPadLeft());
    EXPECT_EQ(0, separator->getPadTop());
    EXPECT_EQ(0, radio->getX());
    dialog.hide();
}

// The out value starts at 5, so an expected 5 means it was left alone. "0" expects 0 although it
// is refused: it parses but falls below the minimum of 1.
struct UIntFieldCase {
    const char* text;
    unsigned minimum, maximum;
    bool accepted;
    unsigned value;
};

TEST(DialogGrid, GetUIntFieldSelectsTheFieldItRefuses)
{
    GridDialog dialog;
    FXTextField* field = CVDialogBase::CreateIntegerField(dialog.grid, 1, 1, 10, 2);
    FXTextField* other = CVDialogBase::CreateTextField(dialog.grid, 1, 4, 10, 2);
    dialog.create();
    dialog.show(PLACEMENT_SCREEN);
    // "4294967338" is 2^32 + 42, so a wrapped reading would give 42; it must be refused instead.
    // "12ab" gives 12, because only the leading digits are read, and " 42 " shows that surrounding
    // spaces are allowed.
    const UIntFieldCase cases[] = {
        {" 42 ", 1, 100, true, 42},     {"0", 1, 100, false, 0},
        {"", 1, 100, false, 5},         {"-1", 0, 100, false, 5},
        {"12ab", 1, 100, true, 12},     {"4294967338", 0, 100, false, 5},
        {"abc", 0, 100, false, 5},
    };
    // The focus is moved to the other field before each case. An accepted value leaves it there; a
    // refusal must move it to the number field and select the whole text, from anchor 0 to the
    // end.
    for (const UIntFieldCase& c : cases) {
        other->setFocus();
        field->setText(c.text);
        unsigned value = 5;
        EXPECT_EQ(c.accepted, CVDialogBase::GetUIntField(field, &value, c.minimum, c.maximum))
            << c.text;
        EXPECT_EQ(c.value, value) << c.text;
        if (c.accepted) {
            EXPECT_EQ(other, dialog.grid->getFocus()) << c.text;
        } else {
            EXPECT_EQ(field, dialog.grid->getFocus()) << c.text;
            EXPECT_EQ(0, field->getAnchorPos()) << c.text;
            EXPECT_EQ(field->getText().length(), field->getCursorPos()) << c.text;
        }
    }
    dialog.hide();
}

// The colour of one pixel of a screenshot, as ImageMagick names it.
std::string PixelAt(const std::string& png, FXint x, FXint y)
{
    std::string command = "convert '" + png + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                          std::to_string(y) + "}]' info:";
    std::string colour;
    if (FILE* out = popen(command.c_str(), "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, out)) colour += buffer;
        pclose(out);
    }
    return colour;
}

// The yes/no dialog's buttons are the one geometry a dialog fixes in pixels.
TEST(YesNoDialog, DefaultButtonIsYesAndTheGeometryIsFixed)
{
    CYesNoDialog dialog(TestApp()->getRootWindow());
    EXPECT_EQ(0u, dialog.getDecorations() & DECOR_CLOSE);
    std::vector<FXButton*> buttons;
    std::string shot;
    FXint dialogX = 0, dialogY = 0;
    // The dialog's position is recorded while it is shown, because the screenshot covers the
    // screen and the button pixels are found at the dialog's position plus the cell offsets.
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(&dialog, modal);
        EXPECT_EQ(312, dialog.getWidth());
        EXPECT_EQ(99, dialog.getHeight());
        buttons = WidgetsOf<FXButton>(&dialog);
        shot = SaveScreenshot("yes_no_dialog");
        dialogX = dialog.getX();
        dialogY = dialog.getY();
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    ASSERT_EQ(2u, buttons.size());
    EXPECT_EQ((WidgetGeometry{60, 66, 84, 22}), GeometryOf(buttons[0]));
    EXPECT_EQ((WidgetGeometry{156, 66, 84, 22}), GeometryOf(buttons[1]));
    EXPECT_TRUE(buttons[0]->getButtonStyle() & BUTTON_DEFAULT);
    EXPECT_EQ((FXSelector)FXDialogBox::ID_ACCEPT, buttons[0]->getSelector());
    EXPECT_EQ((FXSelector)FXDialogBox::ID_CANCEL, buttons[1]->getSelector());
    // On screen: each button's frame starts and ends exactly on its cells.
    ASSERT_FALSE(shot.empty());
    // A pixel 2 pixels inside the dialog's corner is taken as the plain background.
    const std::string background = PixelAt(shot, dialogX + 2, dialogY + 2);
    // Each button is 84 by 22. Its first pixel and its last one, at +83 and +21, must differ from
    // the background. The pixels just outside it, at −1 and at +84 / +22, must match it, so the
    // frame fills its cells exactly.
    for (FXint left : {60, 156}) {
        FXint x = dialogX + left, y = dialogY + 66;
        EXPECT_NE(background, PixelAt(shot, x, y)) << left;
        EXPECT_NE(background, PixelAt(shot, x + 83, y + 21)) << left;
        EXPECT_EQ(background, PixelAt(shot, x - 1, y - 1)) << left;
        EXPECT_EQ(background, PixelAt(shot, x + 84, y + 22)) << left;
    }

    // The other button, and Enter on the default one.
    AnswerModal(FXDialogBox::ID_CANCEL);
    EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
    // Enter goes to the dialog itself, not to a button, so this shows that the default button
    // (Yes) takes it.
    AnswerModalWith([&](FXWindow*) { SendKey(&dialog, XK_Return); });
    AnswerModal(FXDialogBox::ID_CANCEL, 3000);  // only if Enter did nothing
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    // Removes the fallback cancel if it was never used, so it cannot answer a dialog in a later
    // test.
    CancelAnswers();
}

TEST(InputNewNameDialog, CopiesNamesInAndBackOnlyWhenAccepted)
{
    // Non-ASCII text in the name exercises the conversion between wide text and the fields' UTF-8,
    // both into the fields and back.
    const std::wstring oldName = L"Windows 11 \u00e9t\u00e9 \u65e5\u672c \xd83d\xde00";
    CInputNewNameDialog dialog(TestApp()->getRootWindow());
    dialog.oldName = oldName;
    dialog.newName = oldName;
    AnswerModalWith([&](FXWindow* modal) {
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(modal);
        ASSERT_EQ(2u, fields.size());
        EXPECT_EQ(WideToUtf8(oldName), fields[0]->getText().text());
        EXPECT_EQ(WideToUtf8(oldName), fields[1]->getText().text());
        EXPECT_FALSE(fields[0]->isEditable());
        EXPECT_TRUE(fields[1]->isEditable());
        // The fields are 36 cells wide in a dialog of 38, leaving one cell of margin on each side.
        EXPECT_EQ((WidgetGeometry{12, 11, 432, 22}), GeometryOf(fields[0]));
        EXPECT_EQ((WidgetGeometry{12, 77, 432, 22}), GeometryOf(fields[1]));
        EXPECT_EQ(456, modal->getWidth());
        EXPECT_EQ(143, modal->getHeight());
        fields[1]->setText(WideToUtf8(L"child \u00fc").c_str());
        SaveScreenshot("input_new_name_dialog");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_EQ(oldName, dialog.oldName);
    EXPECT_EQ(std::wstring(L"child \u00fc"), dialog.newName);

    // A marker value: after a cancel it must survive, even though the field was edited.
    dialog.newName = L"kept";
    AnswerModalWith([&](FXWindow* modal) {
        WidgetsOf<FXTextField>(modal)[1]->setText("typed, then cancelled");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_EQ(std::wstring(L"kept"), dialog.newName);
}

// A dialog derived as the node property and tab edit dialogs derive: it owns the two paths.
class PathDialog : public CSelectPathTypeBase {
public:
    // The base is given these members, and the tests change relativeExists after construction. So
    // the dialog reads them when it is shown, not when it is built.
    std::wstring absolute = L"/home/user/vms/base/";
    std::wstring relative = L"vms/base";
    bool relativeExists = true;

    PathDialog()
        : CSelectPathTypeBase(absolute, relative, relativeExists, TestApp()->getRootWindow(),
                              "path", DECOR_TITLE | DECOR_BORDER, 0, 0, CellX(30), CellY(8), 0,
                              0, 0, 0, 0, 0)
    {
        FXPacker* grid = CreateGridPacker(30, 8);
        // Twelve cell numbers in three groups of column, row, width and height: the path field,
        // then the two radio buttons.
        CreatePathTypeWidgets(grid, 1, 1, 28, 2, 1, 4, 13, 2, 15, 4, 13, 2);
        CreateDefaultButton(grid, 22, 6, 7, 2, 0, this, ID_ACCEPT);
    }
};

struct PathWidgets {
    FXTextField* field;
    FXRadioButton* absolute;
    FXRadioButton* relative;
};

// This relies on the order in which the widgets were created: the first radio button is the
// absolute form. at() throws if a widget is missing.
PathWidgets PathWidgetsOf(FXWindow* dialog)
{
    std::vector<FXRadioButton*> radios = WidgetsOf<FXRadioButton>(dialog);
    return {WidgetsOf<FXTextField>(dialog).at(0), radios.at(0), radios.at(1)};
}

// Enter typed into the new name accepts it, as the OK button does; leaving the field does not.
TEST(InputNewNameDialog, EnterInTheNewNameAccepts)
{
    CInputNewNameDialog dialog(TestApp()->getRootWindow());
    dialog.oldName = L"old";
    dialog.newName = L"old";
    AnswerModalWith([&](FXWindow* modal) {
        FXTextField* field = WidgetsOf<FXTextField>(modal).at(1);
        field->setText("typed");
        field->setFocus();
        // Moving the focus to a button and checking that the dialog is still shown proves that
        // leaving the field does not accept.
        WidgetsOf<FXButton>(modal).at(1)->setFocus();   // leaving the field
        EXPECT_TRUE(modal->shown());
        field->setFocus();
        SendKey(field, XK_Return);
    });
    AnswerModal(FXDialogBox::ID_CANCEL, 3000);  // only if Enter did nothing
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    CancelAnswers();
    EXPECT_EQ(std::wstring(L"typed"), dialog.newName);
}

// Keys typed as soon as the dialog shows, without a click, replace the whole new name; shown
// again after the focus moved away, it starts from the new name again.
TEST(InputNewNameDialog, TypingWithoutAClickReplacesTheNewName)
{
    CInputNewNameDialog dialog(TestApp()->getRootWindow());
    dialog.oldName = dialog.newName = L"Windows 10 base";
    // Escape cancels, so the result is 0. The name typed before it must not stay selected in a
    // later showing.
    EXPECT_EQ(0u, ExecuteTyping(dialog, 1, "Clone 2 of Base", "input_new_name_dialog",
                                XK_Escape));
    // Parks the focus on a button, so the second showing has to put the focus and selection back
    // on the new-name field by itself.
    WidgetsOf<FXButton>(&dialog).at(1)->setFocus();

    dialog.newName = L"second";
    EXPECT_EQ(1u, ExecuteTyping(dialog, 1, "third", "input_new_name_dialog_again", XK_Return));
    EXPECT_EQ(std::wstring(L"third"), dialog.newName);
}

TEST(SelectPathTypeBase, RadioButtonsSwitchTheShownPath)
{
    PathDialog dialog;
    std::vector<std::string> shown;
    AnswerModalWith([&](FXWindow* modal) {
        PathWidgets w = PathWidgetsOf(modal);
        EXPECT_FALSE(w.field->isEditable());
        EXPECT_TRUE(w.absolute->isEnabled());
        EXPECT_TRUE(w.relative->isEnabled());
        TestApp()->forceRefresh();  // the radio buttons ask which one is chosen
        // The first argument of execute chose the absolute form, so that button starts checked and
        // the field shows the absolute path.
        EXPECT_TRUE(w.absolute->getCheck());
        EXPECT_FALSE(w.relative->getCheck());
        shown.push_back(w.field->getText().text());
        ClickWidget(w.relative);
        shown.push_back(w.field->getText().text());
        TestApp()->forceRefresh();
        EXPECT_FALSE(w.absolute->getCheck());
        EXPECT_TRUE(w.relative->getCheck());
        SaveScreenshot("select_path_type_dialog");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(true, PLACEMENT_SCREEN));
    EXPECT_EQ((std::vector<std::string>{"/home/user/vms/base/", "vms/base"}), shown);
    // Accepting after a click on the relative button leaves the relative form chosen.
    EXPECT_FALSE(dialog.IsAbsoluteChosen());

    // Switched back before a cancel: the choice follows the last click.
    AnswerModalWith([&](FXWindow* modal) {
        PathWidgets w = PathWidgetsOf(modal);
        EXPECT_EQ(std::string("vms/base"), w.field->getText().text());
        ClickWidget(w.absolute);
        EXPECT_EQ(std::string("/home/user/vms/base/"), w.field->getText().text());
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_EQ(0u, dialog.execute(false, PLACEMENT_SCREEN));
    // A cancel does not undo the choice: it follows the last click, made before the cancel.
    EXPECT_TRUE(dialog.IsAbsoluteChosen());
}

TEST(SelectPathTypeBase, WithoutARelativeFormBothButtonsAreDisabled)
{
    PathDialog dialog;
    dialog.relativeExists = false;
    AnswerModalWith([&](FXWindow* modal) {
        PathWidgets w = PathWidgetsOf(modal);
        // With execute(false) the relative text is still shown, even though neither button can be
        // used to change it.
        EXPECT_EQ(std::string("vms/base"), w.field->getText().text());
        EXPECT_FALSE(w.absolute->isEnabled());
        EXPECT_FALSE(w.relative->isEnabled());
        SaveScreenshot("select_path_type_dialog_no_relative_form");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(false, PLACEMENT_SCREEN));
    // With both buttons disabled, the form passed to execute is the one that comes back.
    EXPECT_FALSE(dialog.IsAbsoluteChosen());

    // The toolkit's own execute stays reachable beside the path-form one.
    AnswerModal(FXDialogBox::ID_CANCEL);
    // The one-argument overload still ends with 0 on a cancel, like the toolkit's own dialogs.
    EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
}

}  // namespace
