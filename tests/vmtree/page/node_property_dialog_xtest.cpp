// The tree page's property command runs the node property dialog by default: the node's
// values go in, and after OK the edited ones come back into the node, which is relabelled and
// saved; Cancel changes nothing.
#include "vmtree/page/vek_frame.h"
#include "vmtree/ui/property_dialog.h"

#include "tests/vmtree/page/test_tree.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_script.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Loads the message table once before any test runs; a failed load fails the environment's setup.
class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// A tree page without a main window that counts its saves.
class SavingFrame : public CVEKFrame {
public:
    // Both pointers after the parent are null, and the third is the main frame, as
    // RecordingFrame's constructor shows; the property command runs without either.
    explicit SavingFrame(FXComposite* parent) : CVEKFrame(parent, nullptr, nullptr) {}
    int saves = 0;
    // Counts the call instead of writing a file, and always reports success.
    bool SaveData() override
    {
        ++saves;
        return true;
    }
};

// The dialog now in its modal loop, or null when there is no modal window or it is not a property
// dialog.
CPropertyDialog* ModalPropertyDialog()
{
    return dynamic_cast<CPropertyDialog*>(TestApp()->getModalWindow());
}

class NodePropertyCommandTest : public ::testing::Test {
protected:
    FXMainWindow* window = nullptr;
    SavingFrame* frame = nullptr;

    void SetUp() override
    {
        window = new FXMainWindow(TestApp(), "Tree page", NULL, NULL, DECOR_ALL, 0, 0, 420, 320);
        frame = new SavingFrame(window);
        frame->setLayoutHints(LAYOUT_FILL_X | LAYOUT_FILL_Y);
        window->create();
        window->show(PLACEMENT_DEFAULT);
        // One disk is relative and one absolute, and the data file lies in /vms, so the dialog
        // shows the folder as tree/base.
        frame->root = MakeNode(L"base", L"/vms/tree/base", {L"base.vmdk", L"/store/data.vmdk"});
        frame->root->explanation = L"clean install";
        frame->dataFilePath = L"/vms/tree.xml";
        frame->BuildTree();
        FlushEvents();
    }
    void TearDown() override
    {
        // Drops any script step left unrun before the window and its dialogs go away.
        ClearScript();
        delete window;
        FlushEvents();
    }

    // Runs the property command with the script's steps answering the dialog.
    void RunPropertyCommand(const std::function<void(CPropertyDialog*)>& answer)
    {
        // The step waits until the property dialog's modal loop is running, then answers the
        // dialog from inside that loop.
        AddScriptStep([] { return ModalPropertyDialog() != nullptr; },
                      [answer] { answer(ModalPropertyDialog()); });
        // Returns only after the dialog has closed; ScriptDone then confirms that the answering
        // step really ran.
        frame->handle(frame, FXSEL(SEL_COMMAND, CVEKFrame::ID_PROPERTY), NULL);
        EXPECT_TRUE(ScriptDone());
    }
};

TEST_F(NodePropertyCommandTest, OkTakesTheEditedValues)
{
    RunPropertyCommand([&](CPropertyDialog* dialog) {
        EXPECT_EQ(frame, dialog->getOwner());
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(dialog);
        ASSERT_EQ(3u, fields.size());
        EXPECT_STREQ("base", fields[0]->getText().text());
        EXPECT_STREQ("tree/base", fields[1]->getText().text());   // stored relative
        EXPECT_STREQ("base.vmx", fields[2]->getText().text());
        EXPECT_EQ(2, dialog->DiskList()->getNumItems());
        EXPECT_STREQ("clean install", dialog->ExplanationText()->getText().text());
        fields[0]->setText("base, patched");
        dialog->ExplanationText()->setText("patched in May");
        // Switching to the absolute form rewrites the directory field from tree/base to the full
        // /vms/tree/base.
        dialog->handle(dialog, FXSEL(SEL_COMMAND, CSelectPathTypeBase::ID_ABSOLUTE), NULL);
        EXPECT_STREQ("/vms/tree/base", fields[1]->getText().text());
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    // After ID_ACCEPT the edited title, explanation and path form are in the node, the tree item
    // carries the new label, and the node was saved once.
    EXPECT_EQ(L"base, patched", frame->root->title);
    EXPECT_EQ(L"patched in May", frame->root->explanation);
    EXPECT_TRUE(frame->root->directoryAbsolute);
    EXPECT_STREQ("base, patched", frame->GetCurrentItem()->getText().text());
    EXPECT_EQ(1, frame->saves);
}

TEST_F(NodePropertyCommandTest, CancelChangesNothing)
{
    RunPropertyCommand([](CPropertyDialog* dialog) {
        WidgetsOf<FXTextField>(dialog)[0]->setText("renamed");
        dialog->handle(dialog, FXSEL(SEL_COMMAND, CSelectPathTypeBase::ID_ABSOLUTE), NULL);
        dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_EQ(L"base", frame->root->title);
    EXPECT_EQ(L"clean install", frame->root->explanation);
    // The path form toggled in the dialog does not reach the node on Cancel, and nothing is saved.
    EXPECT_FALSE(frame->root->directoryAbsolute);
    EXPECT_STREQ("base", frame->GetCurrentItem()->getText().text());
    EXPECT_EQ(0, frame->saves);
}

}  // namespace
