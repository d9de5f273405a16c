// The option dialogs driven from timeouts: values copied into the widgets, edited, and
// copied back only on OK; the path-form pairs as radio groups; the browse buttons.
#include "shell/hard_disk_execute_option_dialog.h"
#include "shell/option2_dialog.h"
#include "shell/option_dialog.h"

#include "tests/support/option_records.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/last_directory.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_script.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Loads the message texts once before any test runs, and an assertion failure here stops the run;
// the red-note check below compares label text against the loaded message table.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// Returns the field's contents as a std::string so they can be compared with WideToUtf8 output.
std::string Text(FXTextField* field) { return field->getText().text(); }

// Sends the same command the OK button sends; the tests expect execute to return 1 after it and 0
// after Cancel.
void Accept(FXWindow* modal) { modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL); }
void Cancel(FXWindow* modal) { modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL); }

// Every option differs from its default, and the texts reach beyond ASCII.
VMWARE_OPTION EditedVMwareOption()
{
    VMWARE_OPTION option;
    option.VMwarePlayer = L"/usr/bin/vmplayer";
    option.secondExecute = L"/opt/\u65e5\u672c/run \xd83d\xde00.sh";
    option.secondExecuteLeafNodeOnly = false;
    option.secondExecuteName = L"Start in t\u00e9st";
    option.renameVmxExtension = true;
    option.deleteMode = true;
    option.setDisplayName = false;
    option.createIndependentDiskChild = true;
    option.renameNvram = false;
    option.datVekAbsolute = false;
    option.vekNodeAbsolute = true;
    return option;
}

TEST(OptionDialog, ShowsTheOptionsAndCopiesEditsBackOnOk)
{
    // CopyFrom fills the dialog's members before execute; AnswerModalWith queues the callback,
    // which runs once the dialog is modal and must end it with Accept or Cancel.
    const VMWARE_OPTION start = EditedVMwareOption();
    COptionDialog dialog(TestApp()->getRootWindow());
    dialog.CopyFrom(start);
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(456, modal->getWidth());
        EXPECT_EQ(275, modal->getHeight());
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(modal);
        std::vector<FXCheckButton*> checks = WidgetsOf<FXCheckButton>(modal);
        // The widgets come back in creation order, so the indexes below map to options: fields are
        // player, second program and its name.
        ASSERT_EQ(3u, fields.size());
        ASSERT_EQ(5u, checks.size());
        EXPECT_EQ(WideToUtf8(start.VMwarePlayer), Text(fields[0]));
        EXPECT_EQ(WideToUtf8(start.secondExecute), Text(fields[1]));
        EXPECT_EQ(WideToUtf8(start.secondExecuteName), Text(fields[2]));
        EXPECT_EQ((WidgetGeometry{12, 33, 348, 22}), GeometryOf(fields[0]));
        EXPECT_EQ((WidgetGeometry{156, 132, 156, 22}), GeometryOf(fields[2]));
        // In the order made: leaf only, .vmx rename, display name, independent, nvram.
        EXPECT_FALSE(checks[0]->getCheck());
        EXPECT_TRUE(checks[1]->getCheck());
        EXPECT_FALSE(checks[2]->getCheck());
        EXPECT_TRUE(checks[3]->getCheck());
        EXPECT_FALSE(checks[4]->getCheck());
        // The fifth check (nvram) exists and holds its value but is not shown, while the first
        // four are.
        EXPECT_FALSE(checks[4]->shown());
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(checks[i]->shown()) << i;
        // The note beside the second program is red.
        std::vector<FXLabel*> labels = WidgetsOf<FXLabel>(modal);
        // The loop keeps the colour of the last label whose text matches message 40, so the check
        // needs that label to exist and to be red.
        bool redNote = false;
        for (FXLabel* label : labels)
            if (label->getText() == g_messageTable.GetMessage(40))
                redNote = label->getTextColor() == FXRGB(255, 0, 0);
        EXPECT_TRUE(redNote);
        SaveScreenshot("option_dialog");

        fields[0]->setText("");
        fields[1]->setText(WideToUtf8(L"/bin/\u00fcber").c_str());
        fields[2]->setText("Second");
        checks[0]->setCheck(TRUE);
        checks[1]->setCheck(FALSE);
        checks[2]->setCheck(MAYBE);  // any state but unchecked counts as set
        checks[3]->setCheck(FALSE);
        Accept(modal);
    });
    // The queued callback ended the modal loop with ID_ACCEPT, so execute returns 1.
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));

    // result starts as a copy of start, so fields the dialog does not write (deleteMode, the two
    // absolute flags) can be checked as passed through unchanged.
    VMWARE_OPTION result = start;
    dialog.CopyTo(result);
    EXPECT_EQ(L"", result.VMwarePlayer);  // an empty field is stored empty
    EXPECT_EQ(L"/bin/\u00fcber", result.secondExecute);
    EXPECT_EQ(L"Second", result.secondExecuteName);
    EXPECT_TRUE(result.secondExecuteLeafNodeOnly);
    EXPECT_FALSE(result.renameVmxExtension);
    EXPECT_TRUE(result.setDisplayName);
    EXPECT_FALSE(result.createIndependentDiskChild);
    EXPECT_FALSE(result.renameNvram);   // hidden: passed through
    EXPECT_TRUE(result.deleteMode);     // not this dialog's
    EXPECT_FALSE(result.datVekAbsolute);
    EXPECT_TRUE(result.vekNodeAbsolute);
}

TEST(OptionDialog, CancelAfterEditingAndOkWithoutEditingKeepEveryOption)
{
    // Both values of the hidden nvram option are run, so its pass-through is shown not to depend
    // on a fixed value.
    for (bool nvram : {false, true}) {
        VMWARE_OPTION start = EditedVMwareOption();
        start.renameNvram = nvram;
        COptionDialog dialog(TestApp()->getRootWindow());
        dialog.CopyFrom(start);
        AnswerModalWith([&](FXWindow* modal) {
            for (FXTextField* field : WidgetsOf<FXTextField>(modal)) field->setText("edited");
            // Every check is set, including the hidden nvram one, so a leak of any edit into the
            // members would show in the comparison.
            for (FXCheckButton* check : WidgetsOf<FXCheckButton>(modal)) check->setCheck(TRUE);
            Cancel(modal);
        });
        // Cancel returns 0, and CopyTo must then give back exactly start: widget edits reach the
        // members only on OK.
        EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
        VMWARE_OPTION result = start;
        dialog.CopyTo(result);
        EXPECT_TRUE(SameVMwareOption(start, result)) << nvram;

        // A second run on the same dialog, accepted untouched: it passes only if the widgets show
        // the members again rather than the cancelled edits.
        AnswerModalWith(Accept);
        EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
        dialog.CopyTo(result);
        EXPECT_TRUE(SameVMwareOption(start, result)) << nvram;
    }
}

// Script steps: once the modal window is a file dialog, note its folder and pick path in
// it (an empty path cancels it); then wait for the dialog under it to be modal again.
void ScriptFileDialog(const std::string& path, FXString* shownDirectory, FXWindow* under)
{
    // First step: wait until the modal window is a file dialog, found by its FOX metaclass rather
    // than by identity.
    AddScriptStep([] {
        FXWindow* modal = TestApp()->getModalWindow();
        return modal && modal->isMemberOf(FXMETACLASS(FXFileDialog));
    },
                  [path, shownDirectory] {
        FXFileDialog* files = static_cast<FXFileDialog*>(TestApp()->getModalWindow());
        *shownDirectory = files->getDirectory();
        if (path.empty()) {
            Cancel(files);
            return;
        }
        files->setFilename(path.c_str());
        Accept(files);
    });
    // Second step: wait until the option dialog is modal again, so the next ScriptCommand reaches
    // it only after the file dialog has closed.
    AddScriptStep([under] { return TestApp()->getModalWindow() == under; }, [] {});
}

// A script step that sends the dialog a command while it runs modally.
void ScriptCommand(FXWindow* dialog, FXSelector id)
{
    // The step waits for the dialog to be the modal window before sending, because the commands
    // are queued before execute starts the modal loop.
    AddScriptStep([dialog] { return TestApp()->getModalWindow() == dialog; },
                  [dialog, id] { dialog->handle(dialog, FXSEL(SEL_COMMAND, id), NULL); });
}

TEST(OptionDialog, BrowseFillsTheFieldAndLeavesTheLastDirectory)
{
    // Both file dialogs are expected to open in /usr, and g_lastDirectory is expected to stay /usr
    // even after a file in /usr/bin is picked.
    g_lastDirectory = "/usr";
    COptionDialog dialog(TestApp()->getRootWindow());
    // The members are set directly instead of through CopyFrom; execute is expected to show them
    // and OK to copy the widgets back.
    dialog.VMwarePlayer = L"kept when cancelled";
    dialog.secondExecute = L"old";
    FXString shownBefore, shownAfter;
    // Steps run in the order added: browse player, cancel its file dialog, browse second program,
    // pick /usr/bin/env, then OK.
    ScriptCommand(&dialog, COptionDialog::ID_BROWSE_PLAYER);
    ScriptFileDialog("", &shownBefore, &dialog);
    ScriptCommand(&dialog, COptionDialog::ID_BROWSE_SECOND);
    ScriptFileDialog("/usr/bin/env", &shownAfter, &dialog);
    ScriptCommand(&dialog, FXDialogBox::ID_ACCEPT);
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    // ScriptDone confirms every queued step actually ran before the modal loop ended.
    EXPECT_TRUE(ScriptDone());
    // The cancelled file dialog left the player field as it was, while the picked path replaced
    // the second program.
    EXPECT_EQ(L"kept when cancelled", dialog.VMwarePlayer);
    EXPECT_EQ(L"/usr/bin/env", dialog.secondExecute);
    EXPECT_EQ(FXString("/usr"), shownBefore);
    EXPECT_EQ(FXString("/usr"), shownAfter);
    EXPECT_EQ(FXString("/usr"), g_lastDirectory);
}

TEST(Option2Dialog, EachPairIsARadioGroupAndOkStoresTheChoice)
{
    struct Case {
        bool datAbsolute, nodeAbsolute;
        int clickDat, clickNode;  // index among the four radio buttons, -1: none
        bool accept;
        bool wantDat, wantNode;
    };
    // Fields follow the struct order; for example the second case starts dat absolute and node
    // not, clicks radio 1 (dat relative) and radio 2 (node absolute), accepts, and wants dat false
    // and node true.
    const Case cases[] = {
        {true, false, -1, -1, true, true, false},   // OK without a change
        {true, false, 1, 2, true, false, true},     // both switched
        {false, true, 0, 3, true, true, false},     // both switched back
        {true, true, 1, 3, false, true, true},      // switched, then cancelled
    };
    for (const Case& c : cases) {
        COption2Dialog dialog(TestApp()->getRootWindow());
        dialog.datVekAbsolute = c.datAbsolute;
        dialog.vekNodeAbsolute = c.nodeAbsolute;
        AnswerModalWith([&](FXWindow* modal) {
            EXPECT_EQ(444, modal->getWidth());
            EXPECT_EQ(242, modal->getHeight());
            std::vector<FXRadioButton*> radios = WidgetsOf<FXRadioButton>(modal);
            ASSERT_EQ(4u, radios.size());
            // The GUI update pass is forced before the radio states are read, and again after the
            // clicks below.
            TestApp()->forceRefresh();
            EXPECT_EQ(c.datAbsolute, radios[0]->getCheck() == TRUE);
            EXPECT_EQ(!c.datAbsolute, radios[1]->getCheck() == TRUE);
            EXPECT_EQ(c.nodeAbsolute, radios[2]->getCheck() == TRUE);
            EXPECT_EQ(!c.nodeAbsolute, radios[3]->getCheck() == TRUE);
            if (c.clickDat >= 0) ClickWidget(radios[c.clickDat]);
            if (c.clickNode >= 0) ClickWidget(radios[c.clickNode]);
            TestApp()->forceRefresh();
            int checked = 0;
            // Exactly one button per pair must be checked, two in all, whatever was clicked.
            for (FXRadioButton* radio : radios) checked += radio->getCheck() == TRUE;
            EXPECT_EQ(2, checked);
            if (c.clickDat >= 0) {
                // Radios 0 and 1 form the dat pair, so 1 - index gives the other one (0 to 1, 1 to
                // 0); likewise 5 - index maps 2 and 3 onto each other.
                EXPECT_FALSE(radios[1 - c.clickDat]->getCheck());
            }
            if (c.clickNode >= 0) {
                EXPECT_FALSE(radios[5 - c.clickNode]->getCheck());
            }
            if (c.clickDat == 1 && c.clickNode == 2) SaveScreenshot("option2_dialog");
            if (c.accept) Accept(modal);
            else Cancel(modal);
        });
        EXPECT_EQ(c.accept ? 1u : 0u, dialog.execute(PLACEMENT_SCREEN));
        // result is preset to the starting flags so that a cancelled case, such as the last one,
        // can show them unchanged.
        VMWARE_OPTION result;
        result.datVekAbsolute = c.datAbsolute;
        result.vekNodeAbsolute = c.nodeAbsolute;
        dialog.CopyTo(result);
        EXPECT_EQ(c.wantDat, result.datVekAbsolute);
        EXPECT_EQ(c.wantNode, result.vekNodeAbsolute);
    }
}

TEST(HardDiskExecuteOptionDialog, ShowsBothToolsAndCopiesEditsBackOnlyOnOk)
{
    HARD_DISK_EXECUTE_OPTION start;
    start.hardDiskExecute1Path = L"/usr/bin/qemu-img";
    start.hardDiskExecute1LeafNodeOnly = false;
    start.hardDiskExecute1Name = L"Check \u00e9";
    start.hardDiskExecute2Path = L"";
    start.hardDiskExecute2LeafNodeOnly = true;
    start.hardDiskExecute2Name = L"Tool \u65e5";
    CHardDiskExecuteOptionDialog dialog(TestApp()->getRootWindow());
    dialog.CopyFrom(start);
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(456, modal->getWidth());
        EXPECT_EQ(253, modal->getHeight());
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(modal);
        std::vector<FXCheckButton*> checks = WidgetsOf<FXCheckButton>(modal);
        // The fields are tool 1 path, tool 1 name, tool 2 path and tool 2 name, in that order; the
        // checks are the two leaf-only flags.
        ASSERT_EQ(4u, fields.size());
        ASSERT_EQ(2u, checks.size());
        EXPECT_EQ("/usr/bin/qemu-img", Text(fields[0]));
        EXPECT_EQ(WideToUtf8(start.hardDiskExecute1Name), Text(fields[1]));
        EXPECT_EQ("", Text(fields[2]));
        EXPECT_EQ(WideToUtf8(start.hardDiskExecute2Name), Text(fields[3]));
        EXPECT_FALSE(checks[0]->getCheck());
        EXPECT_TRUE(checks[1]->getCheck());
        EXPECT_EQ((WidgetGeometry{132, 187, 156, 22}), GeometryOf(fields[3]));
        SaveScreenshot("hard_disk_execute_option_dialog");
        fields[0]->setText("");
        fields[2]->setText("/usr/bin/tool2");
        checks[0]->setCheck(TRUE);
        checks[1]->setCheck(FALSE);
        Accept(modal);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    // result is default-built, so each of the six values read back comes from the dialog's
    // members: the edited paths and flags, and the untouched names.
    HARD_DISK_EXECUTE_OPTION result;
    dialog.CopyTo(result);
    EXPECT_EQ(L"", result.hardDiskExecute1Path);
    EXPECT_TRUE(result.hardDiskExecute1LeafNodeOnly);
    EXPECT_EQ(start.hardDiskExecute1Name, result.hardDiskExecute1Name);
    EXPECT_EQ(L"/usr/bin/tool2", result.hardDiskExecute2Path);
    EXPECT_FALSE(result.hardDiskExecute2LeafNodeOnly);
    EXPECT_EQ(start.hardDiskExecute2Name, result.hardDiskExecute2Name);

    // Cancel after editing: the members stay as the last OK left them.
    AnswerModalWith([&](FXWindow* modal) {
        for (FXTextField* field : WidgetsOf<FXTextField>(modal)) field->setText("x");
        Cancel(modal);
    });
    EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
    // Only the tool 2 values are checked; they must still match what the first OK stored, not the
    // "x" typed before Cancel.
    HARD_DISK_EXECUTE_OPTION again;
    dialog.CopyTo(again);
    EXPECT_EQ(L"/usr/bin/tool2", again.hardDiskExecute2Path);
    EXPECT_EQ(start.hardDiskExecute2Name, again.hardDiskExecute2Name);
}

TEST(HardDiskExecuteOptionDialog, EachBrowseButtonFillsItsOwnField)
{
    // Both file dialogs are expected to open in /usr/bin, and the global is expected to keep that
    // value after both picks.
    g_lastDirectory = "/usr/bin";
    CHardDiskExecuteOptionDialog dialog(TestApp()->getRootWindow());
    FXString shown1, shown2;
    // The two browse commands each run their own file dialog, and each chosen path must land in
    // the matching path member only.
    ScriptCommand(&dialog, CHardDiskExecuteOptionDialog::ID_BROWSE1);
    ScriptFileDialog("/usr/bin/tool-one", &shown1, &dialog);
    ScriptCommand(&dialog, CHardDiskExecuteOptionDialog::ID_BROWSE2);
    ScriptFileDialog("/usr/bin/tool-two", &shown2, &dialog);
    ScriptCommand(&dialog, FXDialogBox::ID_ACCEPT);
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_TRUE(ScriptDone());
    EXPECT_EQ(L"/usr/bin/tool-one", dialog.hardDiskExecute1Path);
    EXPECT_EQ(L"/usr/bin/tool-two", dialog.hardDiskExecute2Path);
    EXPECT_EQ(FXString("/usr/bin"), shown1);
    EXPECT_EQ(FXString("/usr/bin"), shown2);
    EXPECT_EQ(FXString("/usr/bin"), g_lastDirectory);
}

}  // namespace
