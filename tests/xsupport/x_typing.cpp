/*
 * Checks that a dialog's text field opens focused with all of its text selected, and that typed
 * keys replace that text, saving screenshots before and after typing. ExecuteTyping queues two
 * answers and then blocks in the dialog's modal loop: the first answer checks the field and
 * presses the key, and the second cancels the dialog after 8 s.
 */
#include "tests/xsupport/x_typing.h"

#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_widgets.h"
#include "tests/xsupport/x_window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

void ExpectTypingReplacesText(FXTextField* field, const char* text, const char* screenshot)
{
    EXPECT_EQ(field, FocusedWidget(field));
    EXPECT_TRUE(AllTextSelected(field)) << field->getText().text();
    EXPECT_NE("", SaveScreenshot(std::string(screenshot) + "_opened"));
    EXPECT_TRUE(TypeTextUntilShown(field, text)) << field->getText().text();
    EXPECT_NE("", SaveScreenshot(std::string(screenshot) + "_typed"));
}

FXuint ExecuteTyping(FXDialogBox& dialog, std::size_t field, const char* text,
                     const char* screenshot, unsigned long key)
{
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(&dialog, modal);
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(modal);
        if (field < fields.size())
            ExpectTypingReplacesText(fields[field], text, screenshot);
        else
            ADD_FAILURE() << "no text field " << field;
        SendKey(modal, key);
    });
    AnswerModal(FXDialogBox::ID_CANCEL, 8000);  // only if the key did not end the dialog
    // Blocks in the modal loop; both queued answers fire from its timeouts.
    const FXuint result = dialog.execute(PLACEMENT_SCREEN);
    // When the key ended the dialog, the 8 s cancel is still pending; dropped here, it cannot
    // reach a modal window that a later test opens.
    CancelAnswers();
    return result;
}
