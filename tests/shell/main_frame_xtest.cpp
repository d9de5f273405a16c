// The main window's tabs under Xvfb: the tab book's change report, the tab edit dialog,
// closing tabs through the tab popup (the item's own handler still running), reopening the
// tabs of the settings file, and the option commands' copy in and out.
#include "shell/main_frame.h"
#include "shell/option_dialog.h"
#include "shell/screenshot_dialog.h"
#include "shell/settings_file.h"
#include "shell/tab_book_window.h"
#include "shell/tab_edit_dialog.h"

#include "vmtree/durable/change_record_text.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/support/executable_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vm_folder_fixture.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_script.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_widgets.h"
#include "tests/xsupport/x_typing.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

// Records what a tab book reports.
class ChangeRecorder : public FXObject {
    FXDECLARE(ChangeRecorder)
public:
    std::vector<int> reports;
    long onCommand(FXObject*, FXSelector, void* data)
    {
        reports.push_back((int)(FXival)data);
        return 1;
    }
};
FXDEFMAP(ChangeRecorder) ChangeRecorderMap[] = {
    FXMAPFUNC(SEL_COMMAND, 1, ChangeRecorder::onCommand),
};
FXIMPLEMENT(ChangeRecorder, FXObject, ChangeRecorderMap, ARRAYNUMBER(ChangeRecorderMap))

TEST(FXTabBook2, ReportsTheChangesItsLayoutMakes)
{
    ChangeRecorder recorder;
    FXMainWindow window(TestApp(), "tabs", NULL, NULL, DECOR_ALL, 0, 0, 300, 200);
    FXTabBook2* book = new FXTabBook2(&window, &recorder, 1, LAYOUT_FILL, 0, 0, 0, 0, 4, 4, 4, 4);
    window.create();
    window.show(PLACEMENT_SCREEN);
    FlushEvents();
    recorder.reports.clear();
    std::vector<FXWindow*> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(new FXTabItem(book, FXStringVal(i)));
        new FXPacker(book);
    }
    window.create();
    book->setCurrent(2, TRUE);  // the tab bar's own notice
    FlushEvents();
    EXPECT_EQ(std::vector<int>({2}), recorder.reports);

    // The shown last tab goes: the layout moves the index back and says so.
    recorder.reports.clear();
    delete items[2]->getNext();
    delete items[2];
    book->layout();
    EXPECT_EQ(std::vector<int>({1}), recorder.reports);

    // A tab before the shown one goes: the index stays 1, now on another tab, and nothing
    // is reported (the main window handles that case itself).
    recorder.reports.clear();
    delete items[0]->getNext();
    delete items[0];
    book->layout();
    EXPECT_EQ(0, book->getCurrent());
    EXPECT_EQ(std::vector<int>({0}), recorder.reports);

    recorder.reports.clear();
    delete items[1]->getNext();
    delete items[1];
    book->layout();
    EXPECT_EQ(std::vector<int>({-1}), recorder.reports);
    window.hide();
}

// A tab of the given title whose tree data file has both forms, listed by its absolute path.
void SetLabTab(CTabEditDialog& dialog, const wchar_t* title)
{
    dialog.title = title;
    dialog.absolutePath = L"/opt/vek/trees/lab.vek";
    dialog.relativePath = L"trees/lab.vek";
    dialog.relativeExists = true;
    dialog.absoluteChosen = true;
}

TEST(CTabEditDialog, EditsTheTitleAndThePathForm)
{
    CTabEditDialog dialog(TestApp()->getRootWindow());
    SetLabTab(dialog, L"Lab \u00e9");
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(348, modal->getWidth());
        EXPECT_EQ(198, modal->getHeight());
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(modal);
        std::vector<FXRadioButton*> radios = WidgetsOf<FXRadioButton>(modal);
        ASSERT_EQ(2u, fields.size());
        ASSERT_EQ(2u, radios.size());
        EXPECT_EQ(WideToUtf8(L"Lab \u00e9"), fields[0]->getText().text());
        EXPECT_EQ(std::string("/opt/vek/trees/lab.vek"), fields[1]->getText().text());
        EXPECT_EQ((WidgetGeometry{12, 33, 324, 22}), GeometryOf(fields[0]));
        EXPECT_TRUE(radios[1]->isEnabled());
        ClickWidget(radios[1]);
        EXPECT_EQ(std::string("trees/lab.vek"), fields[1]->getText().text());
        fields[0]->setText("Renamed");
        TestApp()->forceRefresh();
        SaveScreenshot("tab_edit_dialog");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_EQ(L"Renamed", dialog.title);
    EXPECT_FALSE(dialog.absoluteChosen);

    // Cancel changes nothing; without a relative form only the title can change.
    AnswerModalWith([&](FXWindow* modal) {
        WidgetsOf<FXTextField>(modal)[0]->setText("cancelled");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    EXPECT_EQ(0u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_EQ(L"Renamed", dialog.title);
    dialog.relativeExists = false;
    dialog.absoluteChosen = true;
    AnswerModalWith([&](FXWindow* modal) {
        for (FXRadioButton* radio : WidgetsOf<FXRadioButton>(modal))
            EXPECT_FALSE(radio->isEnabled());
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
    EXPECT_TRUE(dialog.absoluteChosen);
}

// The title has the focus with its text selected when the dialog shows: keys typed without a
// click replace it, and Enter then accepts as the OK button does.
TEST(CTabEditDialog, TypingWithoutAClickReplacesTheTitle)
{
    CTabEditDialog dialog(TestApp()->getRootWindow());
    SetLabTab(dialog, L"Lab trees");
    EXPECT_EQ(1u, ExecuteTyping(dialog, 0, "Test Lab 3", "tab_edit_dialog", XK_Return));
    EXPECT_EQ(L"Test Lab 3", dialog.title);
    EXPECT_TRUE(dialog.absoluteChosen);
}

// A main window next to the test program, without a settings file of an earlier test.
class MainFrameTest : public ::testing::Test {
protected:
    TempDir dir;
    CMainFrame* frame = nullptr;

    void SetUp() override
    {
        std::remove(SettingsPath().c_str());
        frame = new CMainFrame(TestApp());
        frame->create();
        FlushEvents();
    }
    void TearDown() override
    {
        delete frame;
        FlushEvents();
        std::remove(SettingsPath().c_str());
    }
    static std::string SettingsPath() { return WideToUtf8(GetExecutableDirectory()) + "vek.dat"; }

    // File > New, answering the two file questions: the new tree file, then the .vmx.
    void NewTree(const std::string& treeFile, const std::string& vmx)
    {
        for (const auto& answer : {std::make_pair(16, treeFile), std::make_pair(19, vmx)}) {
            const FXString title = g_messageTable.GetMessage(answer.first);
            const std::string path = answer.second;
            AddScriptStep([title] {
                FXWindow* modal = TestApp()->getModalWindow();
                return modal && modal->isMemberOf(FXMETACLASS(FXFileDialog)) &&
                       static_cast<FXTopWindow*>(modal)->getTitle() == title;
            },
                          [path] {
                FXFileDialog* files = static_cast<FXFileDialog*>(TestApp()->getModalWindow());
                files->setFilename(path.c_str());
                files->handle(files, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
            });
        }
        frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_NEW), NULL);
        FlushEvents();
        EXPECT_TRUE(ScriptDone());
        ClearScript();
    }

    // A new tree refused for a name its file cannot hold: the one box names shown, and no tab
    // or file is made.
    void ExpectNewTreeRefused(const std::vector<std::string>& boxes, const std::wstring& shown,
                              int tabs, const std::string& treeFile)
    {
        EXPECT_EQ(boxes, std::vector<std::string>{
                             ComposeMessageText(g_messageTable.GetMessage(TEXT_NAME_NOT_STORABLE),
                                                shown.c_str())
                                 .text()});
        EXPECT_EQ(frame->GetTabCount(), tabs);
        EXPECT_FALSE(PathExists(treeFile));
    }

    // A tree data file whose root's explanation names it.
    std::wstring MakeTree(const std::string& name)
    {
        CVEKNode root;
        root.title = Utf8ToWide(name);
        root.directory = L"/nonexistent/" + Utf8ToWide(name);
        root.directoryAbsolute = true;
        root.vmxFile = L"m.vmx";
        root.hardDisks = {L"d.vmdk"};
        root.explanation = L"about " + Utf8ToWide(name);
        const std::wstring path = Utf8ToWide(dir.File(name + ".vek"));
        EXPECT_TRUE(WriteTreeDataFile(path, root));
        return path;
    }

    std::vector<std::string> Titles()
    {
        std::vector<std::string> titles;
        for (int i = 0; i < frame->GetTabCount(); ++i) {
            FXMenuTabItem* item;
            CVMwareFrame* page;
            frame->GetTab(i, item, page);
            titles.push_back(item->getText().text());
        }
        return titles;
    }

    std::string Status() { return WidgetsOf<FXStatusLine>(frame).at(0)->getText().text(); }

    // A right press on tab index, then the popup's close command, while the item's own
    // handler is still running.
    void CloseThroughPopup(int index)
    {
        FXMenuTabItem* item;
        CVMwareFrame* page;
        frame->GetTab(index, item, page);
        AnswerModalWith([this](FXWindow* pane) {
            EXPECT_EQ(2u, WidgetsOf<FXMenuCommand>(pane).size());
            frame->handle(pane, FXSEL(SEL_COMMAND, CMainFrame::ID_TAB_CLOSE), NULL);
            pane->hide();
        });
        FXEvent event = {};
        event.type = SEL_RIGHTBUTTONPRESS;
        event.root_x = 100;
        event.root_y = 100;
        item->handle(item, FXSEL(SEL_RIGHTBUTTONPRESS, 0), &event);
        FlushEvents();
    }
};

TEST_F(MainFrameTest, ClosingTabsKeepsTheShownTabAndTheStatusLineInStep)
{
    struct Case {
        const char* name;
        int count, shown, closed;
        std::vector<std::string> left;
        std::string shownAfter;
        int currentAfter;
    };
    const std::vector<Case> cases = {
        {"shown first", 3, 0, 0, {"t1", "t2"}, "t1", 0},
        {"shown middle", 3, 1, 1, {"t0", "t2"}, "t2", 1},
        {"shown last", 3, 2, 2, {"t0", "t1"}, "t1", 1},
        {"hidden before the shown", 4, 2, 0, {"t1", "t2", "t3"}, "t2", 0},
        {"hidden last", 3, 0, 2, {"t0", "t1"}, "t0", 1},
    };
    for (const Case& c : cases) {
        while (frame->GetTabCount() > 0) CloseThroughPopup(0);
        for (int i = 0; i < c.count; ++i) {
            std::string name = "t" + std::to_string(i);
            ASSERT_TRUE(frame->OpenDataFile(MakeTree(name), true, Utf8ToWide(name)));
        }
        frame->GetTabBook()->setCurrent(c.shown, TRUE);
        FlushEvents();
        EXPECT_EQ("about t" + std::to_string(c.shown), Status()) << c.name;
        CloseThroughPopup(c.closed);
        EXPECT_EQ(c.left, Titles()) << c.name;
        const int shown = frame->GetTabBook()->getCurrent();
        ASSERT_GE(shown, 0) << c.name;
        EXPECT_EQ(c.shownAfter, Titles()[shown]) << c.name;
        EXPECT_EQ(c.currentAfter, frame->GetCurrentTab()) << c.name;
        EXPECT_EQ("about " + c.shownAfter, Status()) << c.name;
        if (std::string(c.name) == "shown middle") SaveScreenshot("main_window_tabs");
    }
}

TEST_F(MainFrameTest, ClosingTheOnlyTabEmptiesTheStatusLineAndThePreview)
{
    ASSERT_TRUE(frame->OpenDataFile(MakeTree("only"), true, L"only"));
    EXPECT_EQ(0, frame->GetCurrentTab());
    EXPECT_EQ("about only", Status());
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_SHOW_PREVIEW), NULL);
    FXImage* image = new FXImage(TestApp(), NULL, 0, 4, 4);
    image->create();
    frame->SetPreviewImage(image);
    EXPECT_TRUE(frame->IsPreviewShown());
    CloseThroughPopup(0);
    EXPECT_EQ(0, frame->GetTabCount());
    EXPECT_EQ(-1, frame->GetCurrentTab());
    EXPECT_EQ("", Status());
    EXPECT_EQ(nullptr, frame->GetPreview()->GetImage());
    // The update-states and preview commands do nothing harmful without a tab.
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_UPDATE_STATES), NULL);
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_SHOW_PREVIEW), NULL);
    frame->GetPreview()->hide();
}

TEST_F(MainFrameTest, TheOptionCommandCopiesBackOnlyOnOk)
{
    VMWARE_OPTION* option = frame->GetVMwareOption();
    option->renameNvram = false;
    AnswerModalWith([](FXWindow* modal) {
        WidgetsOf<FXTextField>(modal).at(0)->setText("/usr/bin/player");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL);
    });
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_OPTION), NULL);
    EXPECT_EQ(L"", option->VMwarePlayer);
    AnswerModalWith([](FXWindow* modal) {
        WidgetsOf<FXTextField>(modal).at(0)->setText("/usr/bin/player");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_OPTION), NULL);
    EXPECT_EQ(L"/usr/bin/player", option->VMwarePlayer);
    EXPECT_FALSE(option->renameNvram);

    AnswerModalWith([](FXWindow* modal) {
        ClickWidget(WidgetsOf<FXRadioButton>(modal).at(1));
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_OPTION2), NULL);
    EXPECT_FALSE(option->datVekAbsolute);
    EXPECT_FALSE(option->vekNodeAbsolute);

    AnswerModalWith([](FXWindow* modal) {
        WidgetsOf<FXTextField>(modal).at(2)->setText("/usr/bin/tool");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_HARD_DISK_EXECUTE_OPTION), NULL);
    EXPECT_EQ(L"/usr/bin/tool", frame->GetHardDiskExecuteOption()->hardDiskExecute2Path);
}

// A box shown while a tab opens its tree (here: a record of a change of the tree in the
// user's state folder that does not read as one) comes up over the main window, not in a
// corner of the screen. A file beside the tree under the name records once had is no record:
// it is left alone and never read.
TEST_F(MainFrameTest, BoxWhileATreeOpensIsOverTheMainWindow)
{
    const std::wstring tree = MakeTree("marked");
    const std::string planted = WideToUtf8(tree) + "_VEK_COMMIT";
    WriteFileText(planted, "no record\n");
    CHANGE_RECORD_TEXT marker;
    std::wstring record;
    std::wstring folder;
    std::string problem;
    ASSERT_TRUE(CreateChangeRecord(tree, &marker, &record, &folder, &problem)) << problem;
    WriteFileText(WideToUtf8(record), "no record\n");
    FlushEvents();
    FXint boxX = -1, boxY = -1, boxWidth = 0, boxHeight = 0;
    AnswerModalWith([&](FXWindow* modal) {
        ASSERT_TRUE(modal->isMemberOf(FXMETACLASS(FXMessageBox)));
        boxX = modal->getX();
        boxY = modal->getY();
        boxWidth = modal->getWidth();
        boxHeight = modal->getHeight();
        SaveScreenshot("main_window_box_while_opening");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXMessageBox::ID_CLICKED_OK), NULL);
    });
    ASSERT_TRUE(frame->OpenDataFile(tree, true, L"marked"));
    CancelAnswers();
    ASSERT_GE(boxX, 0) << "no box";
    // Centred over the window (its tab page), not on a corner of it.
    const FXint offX = boxX + boxWidth / 2 - (frame->getX() + frame->getWidth() / 2);
    const FXint offY = boxY + boxHeight / 2 - (frame->getY() + frame->getHeight() / 2);
    EXPECT_LT(std::abs(offX), frame->getWidth() / 4) << boxX << "," << boxY;
    EXPECT_LT(std::abs(offY), frame->getHeight() / 4) << boxX << "," << boxY;
    EXPECT_EQ(ReadFileText(planted), "no record\n") << "the file beside the tree is left alone";
    EXPECT_EQ(ReadFileText(WideToUtf8(record)), "no record\n") << "not acted on, kept";
    std::remove(WideToUtf8(record).c_str());
}

TEST_F(MainFrameTest, AboutBoxOpensOverTheMainWindow)
{
    AnswerModalWith([](FXWindow* modal) {
        SaveScreenshot("main_window_about");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1, frame->handle(frame, FXSEL(SEL_COMMAND, CMainFrame::ID_ABOUT), NULL));
}

// A settings file that cannot be read (here Latin-1 text, not UTF-8) is moved aside at start
// byte for byte, and a box names where it went and why; the settings written at the end go
// to a new file beside it. Without a settings file the window starts with the defaults and
// shows no box.
TEST_F(MainFrameTest, AnUnreadableSettingsFileIsKeptAndNamedInABox)
{
    delete frame;
    frame = nullptr;
    FlushEvents();
    const std::string kept = SettingsPath() + ".unreadable";
    std::remove(kept.c_str());
    const std::string broken =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vekData>\n<VMwarePlayer>/opt/player"
        "</VMwarePlayer>\n<vekList>\n<vek><title>B\xFCro</title><path>/srv/b.vek</path></vek>\n"
        "</vekList>\n</vekData>\n";
    std::vector<std::string> boxes;
    MESSAGE_PRESENTER previous = COutputMessage::SetPresenter([&](const MESSAGE_BOX_REQUEST& r) {
        boxes.push_back(r.text.text());
        return FXuint(MBOX_CLICKED_OK);
    });
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "an unreadable file" : "no file");
        boxes.clear();
        std::remove(SettingsPath().c_str());
        if (present)
            WriteFileText(SettingsPath(), broken);
        frame = new CMainFrame(TestApp());
        frame->create();
        FlushEvents();
        EXPECT_EQ(frame->GetVMwareOption()->VMwarePlayer, VMWARE_OPTION().VMwarePlayer);
        EXPECT_EQ(frame->GetTabCount(), 0);
        std::vector<std::string> expected;
        if (present)
            expected.push_back(
                ComposeMessageText(g_messageTable.GetMessage(157), Utf8ToWide(kept).c_str(),
                                   L"its text is not valid UTF-8 or holds a zero byte")
                    .text());
        EXPECT_EQ(boxes, expected);
        EXPECT_EQ(PathExists(kept), present);
        delete frame;
        frame = nullptr;
        FlushEvents();
        if (present) {
            EXPECT_EQ(ReadFileText(kept), broken);
        }
        SettingsData saved;
        std::string unreadable;
        EXPECT_TRUE(LoadSettingsFile(GetExecutableDirectory(), saved, &unreadable));
        EXPECT_EQ(unreadable, "");
    }
    std::remove(kept.c_str());
    COutputMessage::SetPresenter(previous);
}

// File > New on a .vmx: the tree file is made for a disk name it can hold; one it would read
// back as another name is refused with a box that names it, and no tab or file is made.
TEST_F(MainFrameTest, NewTreeRefusesADiskNameTheTreeFileCannotHold)
{
    std::vector<std::string> boxes;
    MESSAGE_PRESENTER previous = COutputMessage::SetPresenter([&](const MESSAGE_BOX_REQUEST& r) {
        boxes.push_back(r.text.text());
        return FXuint(MBOX_CLICKED_YES);
    });
    const struct {
        const char* vmxValue;
        std::wstring refused;   // empty: the tree is made
    } cases[] = {
        {"m.vmdk", L""},
        {"a|01b.vmdk", L"a" + std::wstring(1, 0x01) + L"b.vmdk"},
        {"m\x1f.vmdk", L"m" + std::wstring(1, 0x1F) + L".vmdk"},
    };
    int tree = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vmxValue);
        boxes.clear();
        const std::string vmx = dir.File("m.vmx");
        const std::string treeFile = dir.File("new" + std::to_string(++tree) + ".vek");
        WriteFileText(vmx, std::string("scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"") +
                               c.vmxValue + "\"\n");
        const int tabs = frame->GetTabCount();
        NewTree(treeFile, vmx);
        if (c.refused.empty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(frame->GetTabCount(), tabs + 1);
            boost::shared_ptr<CVEKNode> root(new CVEKNode);
            EXPECT_TRUE(ReadTreeDataFile(Utf8ToWide(treeFile), root));
            EXPECT_EQ(root->hardDisks, std::vector<std::wstring>{L"m.vmdk"});
            continue;
        }
        ExpectNewTreeRefused(boxes, Utf8ToWide(dir.Path()) + L"/" + WithCharacterCodes(c.refused),
                             tabs, treeFile);
    }
    COutputMessage::SetPresenter(previous);
}

// File > New with the tree data file and the machine in a folder whose name holds a control
// character: stored relative to the tree file, the folder's name is never written, so the
// tab opens and the tree is saved; stored by its absolute path it would be, and the tree is
// refused with a box naming the folder, the character as its code, before any tab opens.
TEST_F(MainFrameTest, NewTreeInAFolderNamedWithAControlCharacter)
{
    std::vector<std::string> boxes;
    MESSAGE_PRESENTER previous = COutputMessage::SetPresenter([&](const MESSAGE_BOX_REQUEST& r) {
        boxes.push_back(r.text.text());
        return FXuint(MBOX_CLICKED_YES);
    });
    const std::string folder = dir.File("machines\x01of the team");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string vmx = folder + "/m.vmx";
    WriteFileText(vmx, "scsi0:0.present = \"TRUE\"\nscsi0:0.fileName = \"m.vmdk\"\n");
    for (const bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute" : "relative");
        boxes.clear();
        frame->GetVMwareOption()->vekNodeAbsolute = absolute;
        const std::string treeFile = folder + (absolute ? "/absolute.vek" : "/relative.vek");
        const int tabs = frame->GetTabCount();
        NewTree(treeFile, vmx);
        if (!absolute) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(frame->GetTabCount(), tabs + 1);
            boost::shared_ptr<CVEKNode> root(new CVEKNode);
            ASSERT_TRUE(ReadTreeDataFile(Utf8ToWide(treeFile), root));
            EXPECT_EQ(root->directory, Utf8ToWide(folder));
            EXPECT_EQ(root->hardDisks, std::vector<std::wstring>{L"m.vmdk"});
            continue;
        }
        ExpectNewTreeRefused(boxes, Utf8ToWide(dir.File("machines<U+0001>of the team")), tabs,
                             treeFile);
    }
    COutputMessage::SetPresenter(previous);
}

// One tree data file open in two tabs, its root a machine on disk; each tab changes the
// tree in turn through its page's commands, as the popup sends them.
class TwoTabsOnOneTree : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        ASSERT_TRUE(HaveTool("qemu-img"));
        previousPresenter = COutputMessage::SetPresenter([this](const MESSAGE_BOX_REQUEST& r) {
            boxes.push_back(r.text.text());
            return FXuint(MBOX_CLICKED_YES);
        });
        previousEditor = CVEKFrame::SetPropertyEditor([this](FXWindow*, NODE_PROPERTY_VALUES& v) {
            if (duringEdit) duringEdit();
            v.title = editedTitle;
            return true;
        });
    }
    void TearDown() override
    {
        CVEKFrame::SetPropertyEditor(previousEditor);
        COutputMessage::SetPresenter(previousPresenter);
        MainFrameTest::TearDown();
    }

    // folder/mytree.vek with a machine in folder/root, opened in two new tabs.
    void OpenTwice(const std::string& folder)
    {
        treeFolder = dir.File(folder);
        VmFolderSpec spec;
        spec.disks = {{"system.vmdk", "monolithicSparse", "scsi0:0", 0x31}};
        BuildVmFolder(treeFolder + "/root", spec);
        CVEKNode root;
        root.title = L"Root machine";
        root.directory = Utf8ToWide(treeFolder + "/root");
        root.directoryAbsolute = true;
        root.vmxFile = L"vm.vmx";
        root.hardDisks = {L"system.vmdk"};
        const std::wstring path = Utf8ToWide(treeFolder + "/mytree.vek");
        ASSERT_TRUE(WriteTreeDataFile(path, root));
        first = frame->GetTabCount();
        for (int tab = 0; tab < 2; ++tab) ASSERT_TRUE(frame->OpenDataFile(path, true, L"mytree"));
        boxes.clear();
    }
    CVMwareFrame* Page(int tab)
    {
        FXMenuTabItem* item;
        CVMwareFrame* page;
        frame->GetTab(first + tab, item, page);
        return page;
    }
    void OnRoot(int tab, FXSelector id)
    {
        CVMwareFrame* page = Page(tab);
        page->SetCurrentItem(page->GetFirstItem());
        page->handle(page, FXSEL(SEL_COMMAND, id), NULL);
        FlushEvents();
    }
    // A child of the root in a folder of its own (the folder question answered, if asked).
    void CreateChild(int tab, const std::string& name)
    {
        const std::string folder = treeFolder + "/" + name;
        ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(folder)), 0);
        AnswerModalWith([folder](FXWindow* modal) {
            FXDirDialog* dialog = dynamic_cast<FXDirDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(folder.c_str());
            dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
        });
        OnRoot(tab, CVEKFrame::ID_CREATE_CHILD);
        CancelAnswers();
    }
    void EditRootTitle(int tab, const std::wstring& title)
    {
        editedTitle = title;
        OnRoot(tab, CVEKFrame::ID_PROPERTY);
    }
    std::string TreeFile(const std::string& xpath)
    {
        return XPath(treeFolder + "/mytree.vek", xpath);
    }
    std::string RootTitle() { return TreeFile("string(/vek/VMwareNode/title)"); }
    size_t ChangedBoxes() const
    {
        // The box names the file after its first line.
        std::string changed = g_messageTable.GetMessage(TEXT_TREE_FILE_CHANGED).text();
        changed.resize(changed.find('\n'));
        return (size_t)std::count_if(boxes.begin(), boxes.end(), [&](const std::string& box) {
            return box.compare(0, changed.size(), changed) == 0;
        });
    }

    std::string treeFolder;
    int first = 0;
    std::vector<std::string> boxes;
    std::wstring editedTitle;
    std::function<void()> duringEdit;
    MESSAGE_PRESENTER previousPresenter;
    NODE_PROPERTY_EDITOR previousEditor;
};

// The other tab's new child stays in the file, whether it came before the edit began or
// while its dialog was open; the edit, refused once with a box, holds when done again.
TEST_F(TwoTabsOnOneTree, APropertyEditKeepsTheChildTheOtherTabCreated)
{
    const struct {
        const char* folder;
        bool whileEditing;
    } cases[] = {{"before", false}, {"while", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        OpenTwice(c.folder);
        duringEdit = [this] { CreateChild(1, "child"); };
        if (!c.whileEditing) {
            duringEdit();
            duringEdit = nullptr;
            ASSERT_EQ(TreeFile("count(//VMwareNode)"), "2");
        }
        EditRootTitle(0, L"Edited root");
        duringEdit = nullptr;
        EXPECT_EQ(TreeFile("count(//VMwareNode)"), "2");
        EXPECT_EQ(RootTitle(), "Root machine");
        EXPECT_EQ(ChangedBoxes(), 1u);
        // The refusing tab shows the file's tree now: the child is there to see.
        ASSERT_NE(Page(0)->root, nullptr);
        EXPECT_EQ(Page(0)->root->children.size(), 1u);
        EXPECT_NE(Page(0)->GetFirstChildItem(Page(0)->GetFirstItem()), nullptr);

        EditRootTitle(0, L"Edited root");
        EXPECT_EQ(TreeFile("count(//VMwareNode)"), "2");
        EXPECT_EQ(RootTitle(), "Edited root");
        EXPECT_EQ(ChangedBoxes(), 1u);
    }
}

// The file changed and can no longer be read, before the edit or while its dialog was open:
// the box says the tab did not save, the tree shown is the one it last read, and the file
// stays as the other writer left it; so on at every command until the file can be read,
// which then is read with the usual box.
TEST_F(TwoTabsOnOneTree, AFileThatCannotBeReadAgainLeavesTheTabsTree)
{
    const struct {
        const char* name;
        const char* change;   // shell command on the tree file, "$F"
    } changes[] = {
        {"removed", "rm \"$F\""},
        {"garbage", "printf '<vek><VMwareNode>' >\"$F\""},
        {"a folder in its place", "rm \"$F\" && mkdir \"$F\""},
    };
    for (const auto& c : changes) {
        for (bool whileEditing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (whileEditing ? ", while editing" : ""));
            OpenTwice(std::string(whileEditing ? "while-" : "before-") + c.name);
            const std::string file = treeFolder + "/mytree.vek";
            const auto change = [&] {
                ASSERT_EQ(RunCommand("F=" + ShellQuote(file) + "; " + c.change), 0);
            };
            const auto fileState = [&] {
                std::string state;
                RunCommand("ls -ld " + ShellQuote(file) + " | cut -c1; cat " + ShellQuote(file),
                           &state);
                return state;
            };
            CVMwareFrame* page = Page(0);
            const CVEKNode* shown = page->root.get();
            if (whileEditing)
                duringEdit = change;
            else
                change();
            const std::string theirs = whileEditing ? std::string() : fileState();
            EditRootTitle(0, L"Edited root");
            duringEdit = nullptr;
            const std::string unreadable =
                ComposeMessageText(g_messageTable.GetMessage(TEXT_TREE_FILE_UNREADABLE),
                                   Utf8ToWide(file).c_str())
                    .text();
            EXPECT_EQ(boxes, std::vector<std::string>{unreadable});
            // The edit made while the file went is in no file: the page shows its tree as it
            // last read it (a copy of it once a save was refused).
            if (whileEditing) shown = page->root.get();
            ASSERT_NE(page->root, nullptr);
            ASSERT_EQ(page->root.get(), shown);
            EXPECT_EQ(page->GetItemNode(page->GetFirstItem()), shown);
            EXPECT_EQ(shown->title, L"Root machine");
            if (!whileEditing) {
                EXPECT_EQ(fileState(), theirs);
            }

            // Until the file can be read, the tab changes nothing.
            const std::string left = fileState();
            EditRootTitle(0, L"Edited again");
            EXPECT_EQ(boxes, (std::vector<std::string>{unreadable, unreadable}));
            EXPECT_EQ(page->root.get(), shown);
            EXPECT_EQ(fileState(), left);

            // Back and readable: read again with the usual box, then edited.
            ASSERT_EQ(RunCommand("rm -rf " + ShellQuote(file)), 0);
            CVEKNode back = *shown;
            back.children.clear();
            back.title = L"Back again";
            ASSERT_TRUE(WriteTreeDataFile(Utf8ToWide(file), back));
            EditRootTitle(0, L"Edited root");
            ASSERT_EQ(boxes.size(), 3u);
            EXPECT_EQ(boxes[2], ComposeMessageText(
                                    g_messageTable.GetMessage(TEXT_TREE_FILE_CHANGED),
                                    Utf8ToWide(file).c_str())
                                    .text());
            ASSERT_NE(page->root, nullptr);
            EXPECT_EQ(page->root->title, L"Back again");
            EditRootTitle(0, L"Edited root");
            EXPECT_EQ(RootTitle(), "Edited root");
            EXPECT_EQ(boxes.size(), 3u);
            boxes.clear();
        }
    }
}

// A save refused (the file moved away while the edit was made, then back; the file behind a
// link another account could have put) takes the edit off the page too: the page shows the
// file's tree, and a later save writes none of the refused edit.
TEST_F(TwoTabsOnOneTree, AnEditWhoseSaveWasRefusedLeavesTheTab)
{
    const struct {
        const char* name;
        const char* during;   // shell commands on the tree file "$F", while the edit is made
        const char* after;    // and after it, before the next save
        int box;
    } cases[] = {
        {"moved away and back", "mv \"$F\" \"$F.away\"", "mv \"$F.away\" \"$F\"",
         TEXT_TREE_FILE_UNREADABLE},
        {"behind a link anyone could have put",
         "chmod 777 \"$(dirname \"$F\")\" && mv \"$F\" \"$F.real\" && ln -s \"$F.real\" \"$F\"",
         "rm \"$F\" && mv \"$F.real\" \"$F\" && chmod 755 \"$(dirname \"$F\")\"",
         TEXT_TREE_NOT_SAVED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenTwice(c.name[0] == 'm' ? "moved" : "linked");
        const std::string file = treeFolder + "/mytree.vek";
        const auto run = [&](const char* command) {
            ASSERT_EQ(RunCommand("F=" + ShellQuote(file) + "; " + command), 0);
        };
        duringEdit = [&] { run(c.during); };
        EditRootTitle(0, L"Edited root");
        duringEdit = nullptr;
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), ComposeMessageText(g_messageTable.GetMessage(c.box),
                                                   Utf8ToWide(file).c_str())
                                    .text());
        CVMwareFrame* page = Page(0);
        ASSERT_NE(page->root, nullptr);
        EXPECT_EQ(page->root->title, L"Root machine") << "the tab shows the file's tree";
        EXPECT_EQ(page->GetItemNode(page->GetFirstItem()), page->root.get());
        run(c.after);
        EXPECT_EQ(RootTitle(), "Root machine");

        CreateChild(0, "child");
        EXPECT_EQ(TreeFile("count(//VMwareNode)"), "2") << "the later save was made";
        EXPECT_EQ(RootTitle(), "Root machine") << "without the refused edit";
        EXPECT_EQ(page->root->title, L"Root machine");
        boxes.clear();
    }
}

// Each tab creates a child in turn: the file ends with every one of them.
TEST_F(TwoTabsOnOneTree, ChildrenCreatedInBothTabsAreAllKept)
{
    OpenTwice("turns");
    CreateChild(1, "a");
    CreateChild(0, "b");
    EXPECT_EQ(ChangedBoxes(), 1u);
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "2");
    CreateChild(0, "b");
    CreateChild(1, "c");
    EXPECT_EQ(ChangedBoxes(), 2u);
    CreateChild(1, "c");
    EXPECT_EQ(TreeFile("count(//VMwareNode)"), "4");
    EXPECT_EQ(Page(0)->root->children.size(), 2u);
    EXPECT_EQ(Page(1)->root->children.size(), 3u);
}

}  // namespace
