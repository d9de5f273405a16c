/*
 * Checks how a message box is built from the global message table. ShowMessage takes a caption
 * index, a text index, a kind and an optional wide argument, and hands a request to the presenter
 * installed with SetPresenter. The tests install a presenter that records each request and answers
 * it with a scripted click, so no display is needed. The result ShowMessage returns is checked
 * against that click and the kind. ComposeMessageText, which fills %0 and %1 in a text, is also
 * tested directly.
 */
#include "vmtree/ui/output_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vmtree/ui/message_table.h"

namespace {

// A box owner that is no window, as in code run without a display.
class Speaker : public COutputMessage {};

// One recorded box: its UTF-8 caption and text, the kind and argument pointer as passed, the
// buttons and icon picked, and whether an owner window was given.
struct Shown {
    std::string caption, text;
    unsigned kind;
    const wchar_t* argument;
    FXuint buttons;
    MESSAGE_ICON icon;
    bool hasOwner;
};

// Records every box and answers it with the next scripted click.
class ScriptedBoxes {
public:
    // Installs a presenter for the lifetime of this object and keeps the one it replaces, which
    // the destructor puts back, so each case starts from the same presenter.
    explicit ScriptedBoxes(std::vector<FXuint> clicks) : clicks_(clicks)
    {
        previous_ = COutputMessage::SetPresenter([this](const MESSAGE_BOX_REQUEST& request) {
            shown.push_back({request.caption.text(), request.text.text(), request.kind,
                             request.argument, request.buttons, request.icon,
                             request.owner != nullptr});
            // Clicks are used in order. Once the script runs out, every further box is answered
            // with 0, which the cases below also use as a click matching none of the buttons.
            FXuint click = clicks_.empty() ? 0 : clicks_.front();
            if (!clicks_.empty())
                clicks_.erase(clicks_.begin());
            return click;
        });
    }
    ~ScriptedBoxes() { COutputMessage::SetPresenter(previous_); }
    std::vector<Shown> shown;

private:
    std::vector<FXuint> clicks_;
    MESSAGE_PRESENTER previous_;
};

// The texts used below, loaded into the global table once.
class OutputMessageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (g_messageTable.GetCount() > 0)
            return;
        TempDir dir;
        std::string lines;
        for (int i = 0; i < 70; ++i)
            lines += i == 59 ? "Error\n" : i == 60 ? "Question\n"
                   : i == 61 ? "File %0 and %0\n" : i == 62 ? "100%d done: %s\n"
                   : "text " + std::to_string(i) + "\n";
        WriteFileText(dir.File("vekmsg.txt"), lines);
        ASSERT_EQ(g_messageTable.Load(dir.File("vekmsg.txt").c_str()), 0);
    }
};

TEST_F(OutputMessageTest, KindsGiveButtonsIconsAndResults)
{
    // Each kind picks its buttons and icon, and the click maps to a result: 0 for OK or Yes, 1 for
    // No and 2 for Cancel. Any other click gives 1 for a yes/no box and 2 for a box with Cancel.
    // Unknown kinds such as 5 or 0xFFFFFFFF show an OK box with the information icon and return 0
    // whatever was clicked.
    struct { unsigned kind; FXuint clicked; FXuint buttons; MESSAGE_ICON icon; unsigned result; }
    cases[] = {
        {MESSAGE_INFORMATION, MBOX_CLICKED_OK, MBOX_OK, MESSAGE_ICON_INFORMATION, 0},
        {MESSAGE_INFORMATION, 0, MBOX_OK, MESSAGE_ICON_INFORMATION, 0},
        {MESSAGE_YESNO, MBOX_CLICKED_YES, MBOX_YES_NO, MESSAGE_ICON_QUESTION, 0},
        {MESSAGE_YESNO, MBOX_CLICKED_NO, MBOX_YES_NO, MESSAGE_ICON_QUESTION, 1},
        {MESSAGE_YESNO, MBOX_CLICKED_CANCEL, MBOX_YES_NO, MESSAGE_ICON_QUESTION, 1},
        {MESSAGE_YESNO, 0, MBOX_YES_NO, MESSAGE_ICON_QUESTION, 1},
        {MESSAGE_ERROR, MBOX_CLICKED_OK, MBOX_OK, MESSAGE_ICON_ERROR, 0},
        {MESSAGE_OKCANCEL, MBOX_CLICKED_OK, MBOX_OK_CANCEL, MESSAGE_ICON_INFORMATION, 0},
        {MESSAGE_OKCANCEL, MBOX_CLICKED_CANCEL, MBOX_OK_CANCEL, MESSAGE_ICON_INFORMATION, 2},
        {MESSAGE_OKCANCEL, 0, MBOX_OK_CANCEL, MESSAGE_ICON_INFORMATION, 2},
        {MESSAGE_YESNOCANCEL, MBOX_CLICKED_YES, MBOX_YES_NO_CANCEL, MESSAGE_ICON_QUESTION, 0},
        {MESSAGE_YESNOCANCEL, MBOX_CLICKED_NO, MBOX_YES_NO_CANCEL, MESSAGE_ICON_QUESTION, 1},
        {MESSAGE_YESNOCANCEL, MBOX_CLICKED_CANCEL, MBOX_YES_NO_CANCEL, MESSAGE_ICON_QUESTION, 2},
        {MESSAGE_YESNOCANCEL, 0, MBOX_YES_NO_CANCEL, MESSAGE_ICON_QUESTION, 2},
        {5, MBOX_CLICKED_YES, MBOX_OK, MESSAGE_ICON_INFORMATION, 0},
        {0xFFFFFFFFu, MBOX_CLICKED_NO, MBOX_OK, MESSAGE_ICON_INFORMATION, 0},
    };
    for (const auto& c : cases) {
        ScriptedBoxes boxes({c.clicked});
        Speaker speaker;
        // Caption 59 and text 60 stay the same in every case, so only buttons, icon and result
        // vary. The Speaker has no window, so no owner is passed.
        EXPECT_EQ(speaker.ShowMessage(59, 60, c.kind), c.result) << c.kind << " " << c.clicked;
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].buttons, c.buttons) << c.kind;
        EXPECT_EQ(boxes.shown[0].icon, c.icon) << c.kind;
        EXPECT_EQ(boxes.shown[0].kind, c.kind);
        EXPECT_EQ(boxes.shown[0].caption, "Error");
        EXPECT_EQ(boxes.shown[0].text, "Question");
        EXPECT_FALSE(boxes.shown[0].hasOwner);
    }
}

TEST_F(OutputMessageTest, ArgumentReplacesTheFirstPlaceholderOnly)
{
    // Only the first %0 is replaced, and the text the argument brings in is not scanned again, so
    // any percent signs in it are shown as they are. A null argument leaves the text unchanged, a
    // text without %0 ignores the argument, and an index past the table gives an empty text. In
    // every case the argument pointer itself still reaches the presenter.
    struct { int text; const wchar_t* argument; const char* shown; } cases[] = {
        {61, L"/vm/a.vmx", "File /vm/a.vmx and %0"},
        {61, nullptr, "File %0 and %0"},
        {61, L"%0", "File %0 and %0"},
        {61, L"100%s %d %n", "File 100%s %d %n and %0"},
        {61, L"\x00E4", "File \xC3\xA4 and %0"},
        {62, L"x", "100%d done: %s"},
        {300, L"x", ""},
    };
    for (const auto& c : cases) {
        ScriptedBoxes boxes({MBOX_CLICKED_OK});
        Speaker speaker;
        speaker.ShowMessage(59, c.text, MESSAGE_ERROR, c.argument);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.shown);
        EXPECT_EQ(boxes.shown[0].argument, c.argument);
    }
}

TEST(ComposeMessageText, KeepsEmbeddedTextAsIs)
{
    // %% is not treated as an escape: in "%%0" the first percent is kept and the "%0" after it is
    // replaced, giving "%a".
    EXPECT_STREQ(ComposeMessageText("%0", L"a").text(), "a");
    EXPECT_STREQ(ComposeMessageText("no placeholder", L"a").text(), "no placeholder");
    EXPECT_STREQ(ComposeMessageText("%%0", L"a").text(), "%a");
    EXPECT_STREQ(ComposeMessageText("", nullptr).text(), "");
}

// A second argument fills the first "%1" of the text, in either order of the two places;
// what either argument brings in is never filled itself.
TEST(ComposeMessageText, SecondArgumentFillsTheFirstPercentOne)
{
    // In "file %0 of %1 and %1" only the first %1 takes A. In "%0|%1" with the arguments "%1" and
    // "%0", each is inserted once and neither inserted text is replaced in turn, giving "%1|%0". A
    // missing argument leaves its placeholder as it is.
    struct { const char* text; const wchar_t* first; const wchar_t* second; const char* shown; }
        cases[] = {
            {"node %1, file %0", L"/f", L"A", "node A, file /f"},
            {"file %0 of %1 and %1", L"/f", L"A", "file /f of A and %1"},
            {"%0|%1", L"%1", L"%0", "%1|%0"},
            {"%1|%0", L"%1", L"%0", "%0|%1"},
            {"only %0", L"/f", L"A", "only /f"},
            {"only %1", nullptr, L"A", "only A"},
            {"%0 %1", L"/f", nullptr, "/f %1"},
        };
    for (const auto& c : cases)
        EXPECT_STREQ(ComposeMessageText(c.text, c.first, c.second).text(), c.shown) << c.text;
}

}  // namespace
