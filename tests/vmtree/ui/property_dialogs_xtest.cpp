// The node property dialog and the disk property dialog on a real display: values copied in
// and back, the folder's two forms, the disk list's context menu opened by a real right click,
// the parent link's forms, browse and refusals, and links written into qemu-made disks.
#include "vmtree/ui/hard_disk_image_property_dialog.h"
#include "vmtree/ui/last_directory.h"
#include "vmtree/ui/property_dialog.h"

#include "disklib/base/types.h"
#include "tests/support/qemu_child.h"
#include "tests/support/qemu_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_script.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_widgets.h"
#include "tests/xsupport/x_typing.h"
#include "vmtree/support/disk_parent_link.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/fx_text.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

std::string Text(FXTextField* field) { return field->getText().text(); }

// What a button does when clicked: its message to its target.
void Press(FXButton* button)
{
    button->getTarget()->handle(button, FXSEL(SEL_COMMAND, button->getSelector()), NULL);
}

template <class WINDOW>
WINDOW* ModalOf()
{
    return dynamic_cast<WINDOW*>(TestApp()->getModalWindow());
}

// A script step that runs once a modal window of the kind runs.
template <class WINDOW>
void WhenModal(const std::function<void(WINDOW*)>& action)
{
    AddScriptStep([] { return ModalOf<WINDOW>() != nullptr && ModalOf<WINDOW>()->shown(); },
                  [action] { action(ModalOf<WINDOW>()); });
}

void Accept(FXWindow* dialog) { dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL); }
void Cancel(FXWindow* dialog) { dialog->handle(dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), NULL); }

// A script step that runs a second after the step before it: long enough for a menu to open
// if one were to.
void WaitThenCheck(const std::function<void()>& check)
{
    auto start = std::make_shared<std::chrono::steady_clock::time_point>();
    AddScriptStep([start] { *start = std::chrono::steady_clock::now(); });
    AddScriptStep([start] { return std::chrono::steady_clock::now() - *start > std::chrono::seconds(1); },
                  check);
}

// Answers the error box that must come next with OK, recording its text.
void AnswerErrorBox(std::string* text, const std::string& screenshot = "")
{
    WhenModal<FXMessageBox>([text, screenshot](FXMessageBox* box) {
        for (FXLabel* label : WidgetsOf<FXLabel>(box))
            if (!label->isMemberOf(FXMETACLASS(FXButton)) && !label->getText().empty())
                *text = label->getText().text();
        if (!screenshot.empty()) SaveScreenshot(screenshot);
        box->handle(box, FXSEL(SEL_COMMAND, FXMessageBox::ID_CLICKED_OK), NULL);
    });
}

class PropertyDialogsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ClearScript();
        FlushEvents();
    }

    // Runs the script steps added so far inside dialog's modal loop; its result.
    static FXuint RunScripted(const std::function<FXuint()>& run)
    {
        FXuint result = run();
        EXPECT_TRUE(ScriptDone()) << "steps left when the dialog ended";
        return result;
    }

    static void FillNode(CPropertyDialog& dialog)
    {
        dialog.title = L"Windows 10 \u2013 base";
        dialog.directoryAbsolute = false;
        dialog.explanation = L"Clean install\nwith updates";
        dialog.absolutePath = L"/vms/win10/base";
        dialog.relativePath = L"win10/base";
        dialog.relativeExists = true;
        dialog.vmxFile = L"Windows 10.vmx";
        dialog.hardDisks = {L"Windows 10.vmdk", L"/store/data disk.vmdk"};
    }

    // The point on the screen in the middle of list item index, or below the last item.
    static void ListPoint(FXList* list, FXint index, FXint* x, FXint* y)
    {
        FXint row = index < list->getNumItems()
                        ? list->getItemHeight(index) * index + list->getItemHeight(0) / 2
                        : list->getHeight() - 8;
        list->translateCoordinatesTo(*x, *y, TestApp()->getRootWindow(), 40, row);
    }

    static void RightClick(FXList* list, FXint index)
    {
        FXint x = 0, y = 0;
        ListPoint(list, index, &x, &y);
        ASSERT_EQ(0, RunCommand("xdotool mousemove " + std::to_string(x) + " " +
                                std::to_string(y) + " click 3"));
    }

    // Chooses the popup's one command as a click on it does: the popup goes down, and the
    // command reaches its target while the popup's loop still runs.
    static void ChoosePopupCommand(FXMenuPane* popup)
    {
        FXMenuCommand* command = dynamic_cast<FXMenuCommand*>(popup->getFirst());
        ASSERT_TRUE(command);
        EXPECT_STREQ(g_messageTable.GetMessage(33).text(), command->getText().text());
        popup->popdown();
        command->getTarget()->handle(command, FXSEL(SEL_COMMAND, command->getSelector()),
                                     (void*)(FXuval)1);
    }
};

TEST_F(PropertyDialogsTest, NodeDialogCopiesValuesInAndOut)
{
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        EXPECT_EQ(&dialog, shown);
        EXPECT_EQ(396, dialog.getWidth());
        EXPECT_EQ(451, dialog.getHeight());
        std::vector<FXTextField*> fields = WidgetsOf<FXTextField>(&dialog);
        ASSERT_EQ(3u, fields.size());
        EXPECT_EQ("Windows 10 \xe2\x80\x93 base", Text(fields[0]));
        EXPECT_EQ("win10/base", Text(fields[1]));   // the relative form, read-only
        EXPECT_FALSE(fields[1]->isEditable());
        EXPECT_EQ("Windows 10.vmx", Text(fields[2]));
        EXPECT_FALSE(fields[2]->isEditable());
        ASSERT_EQ(2, dialog.DiskList()->getNumItems());
        EXPECT_STREQ("/store/data disk.vmdk", dialog.DiskList()->getItemText(1).text());
        EXPECT_STREQ("Clean install\nwith updates", dialog.ExplanationText()->getText().text());
        // The widgets sit on their cells.
        EXPECT_EQ((WidgetGeometry{12, 33, 360, 22}), GeometryOf(fields[0]));
        EXPECT_EQ((WidgetGeometry{12, 88, 360, 22}), GeometryOf(fields[1]));
        EXPECT_EQ((WidgetGeometry{12, 242, 360, 66}), GeometryOf(dialog.DiskList()->getParent()));
        EXPECT_EQ((WidgetGeometry{12, 341, 360, 66}),
                  GeometryOf(dialog.ExplanationText()->getParent()));
        std::vector<FXButton*> buttons = WidgetsOf<FXButton>(&dialog);
        ASSERT_EQ(2u, buttons.size());
        EXPECT_EQ((WidgetGeometry{192, 418, 84, 22}), GeometryOf(buttons[0]));
        EXPECT_EQ((WidgetGeometry{288, 418, 84, 22}), GeometryOf(buttons[1]));
        EXPECT_NE("", SaveScreenshot("property_dialog"));

        // Edit the title and the explanation, and choose the absolute form.
        fields[0]->setText("Windows 10 patched");
        dialog.ExplanationText()->setText("Patched\nin May");
        std::vector<FXRadioButton*> radios = WidgetsOf<FXRadioButton>(&dialog);
        ASSERT_EQ(2u, radios.size());
        radios[0]->getTarget()->handle(radios[0], FXSEL(SEL_COMMAND, radios[0]->getSelector()),
                                       NULL);
        EXPECT_EQ("/vms/win10/base", Text(fields[1]));
        Accept(&dialog);
    });
    EXPECT_EQ(1u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_EQ(L"Windows 10 patched", dialog.title);
    EXPECT_TRUE(dialog.directoryAbsolute);
    EXPECT_EQ(L"Patched\nin May", dialog.explanation);
}

// Cancel ends with 0; the Escape key is Cancel too.
TEST_F(PropertyDialogsTest, NodeDialogCancel)
{
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    dialog.directoryAbsolute = true;
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        EXPECT_EQ("/vms/win10/base", Text(WidgetsOf<FXTextField>(shown)[1]));
        Cancel(shown);
    });
    EXPECT_EQ(0u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
}

// The title has the focus with its text selected when the dialog shows: keys typed without a
// click replace it, and Enter then accepts as the OK button does.
TEST_F(PropertyDialogsTest, NodeDialogTypingWithoutAClickReplacesTheTitle)
{
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    EXPECT_EQ(1u, ExecuteTyping(dialog, 0, "Patched Base 2", "property_dialog", XK_Return));
    EXPECT_EQ(L"Patched Base 2", dialog.title);
    EXPECT_EQ(L"Clean install\nwith updates", dialog.explanation);
}

// Without a relative form only the absolute one is offered.
TEST_F(PropertyDialogsTest, NodeDialogWithoutRelativeForm)
{
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    dialog.directoryAbsolute = true;
    dialog.relativeExists = false;
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        for (FXRadioButton* radio : WidgetsOf<FXRadioButton>(shown)) EXPECT_FALSE(radio->isEnabled());
        Accept(shown);
    });
    EXPECT_EQ(1u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_TRUE(dialog.directoryAbsolute);
}

// The context menu opens for the disk under the pointer, and its command edits that disk, not
// the list's current one. Away from the items, or after a drag, no menu opens.
TEST_F(PropertyDialogsTest, ContextMenuEditsTheClickedDisk)
{
    QemuLinkedChild disks;
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    dialog.absolutePath = Utf8ToWide(disks.Folder());
    dialog.hardDisks = {L"../base.vmdk", L"child.vmdk"};
    bool popped = false;
    std::string shownDisk, shownLink;
    // A right click below the items: no menu.
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        shown->DiskList()->setCurrentItem(0);
        RightClick(shown->DiskList(), 2);
    });
    WaitThenCheck([&] { EXPECT_FALSE(dialog.DiskPopup()->shown()); });
    // On the second item: its menu, and the command edits it.
    AddScriptStep([&] { RightClick(dialog.DiskList(), 1); });
    AddScriptStep([&] { return dialog.DiskPopup()->shown(); },
                  [&] {
                      popped = true;
                      EXPECT_EQ(1, dialog.DiskList()->getCurrentItem());
                      SaveScreenshot("property_dialog_disk_menu");
                      ChoosePopupCommand(dialog.DiskPopup());
                  });
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* disk) {
        shownDisk = WideToUtf8(disk->diskPath);
        shownLink = Text(disk->PathField());
        EXPECT_NE("", SaveScreenshot("disk_property_dialog"));
        Cancel(disk);
    });
    // A drag with the right button from the first item to the second: no menu, although the
    // button is released over an item.
    AddScriptStep([&] { return ModalOf<CPropertyDialog>() == &dialog && !dialog.DiskPopup()->shown(); },
                  [&] {
                      FXint x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                      ListPoint(dialog.DiskList(), 0, &x0, &y0);
                      ListPoint(dialog.DiskList(), 1, &x1, &y1);
                      RunCommand("xdotool mousemove " + std::to_string(x0) + " " +
                                 std::to_string(y0) + " mousedown 3 mousemove " +
                                 std::to_string(x1 + 60) + " " + std::to_string(y1) +
                                 " mouseup 3");
                  });
    WaitThenCheck([&] {
        EXPECT_FALSE(dialog.DiskPopup()->shown());
        Cancel(&dialog);
    });
    RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); });
    EXPECT_TRUE(popped);
    EXPECT_EQ(disks.Child(), shownDisk);
    EXPECT_EQ("../base.vmdk", shownLink);
}

// Through the dialog's menu: a base disk asks nothing; a child disk's new link is written at
// once, whatever the node dialog ends with, and qemu follows it to the other disk.
TEST_F(PropertyDialogsTest, DiskLinkWrittenThroughTheNodeDialog)
{
    QemuLinkedChild disks;
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    dialog.absolutePath = Utf8ToWide(disks.Folder());
    dialog.hardDisks = {L"../base.vmdk", L"child.vmdk"};
    int baseResult = -1, childResult = -1;
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        baseResult = shown->EditDiskProperties(0);
        childResult = shown->EditDiskProperties(1);
        Cancel(shown);
    });
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* disk) {
        EXPECT_EQ(&dialog, disk->getOwner());
        disk->PathField()->setText("../other.vmdk");
        Accept(disk);
    });
    EXPECT_EQ(0u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_EQ(1, baseResult);
    EXPECT_EQ(0, childResult);
    EXPECT_EQ(disks.Child() + "\n" + disks.Folder() + "/../other.vmdk\n",
              QemuChainImages(disks.Child()));
    std::string output;
    EXPECT_TRUE(QemuCompareWithRaw(disks.Child(), disks.Expected("other"), &output)) << output;
}

// A link the library refuses: its error box, and the disk stays as it was.
TEST_F(PropertyDialogsTest, RefusedLinkShowsItsErrorBox)
{
    QemuLinkedChild disks;
    WriteFileText(disks.dir.File("notes.vmdk"), "not a disk\n");
    const std::vector<std::vector<unsigned char>> before = disks.FolderBytes();
    CPropertyDialog dialog(TestApp()->getRootWindow());
    FillNode(dialog);
    dialog.absolutePath = Utf8ToWide(disks.Folder());
    dialog.hardDisks = {L"child.vmdk", L"missing.vmdk"};
    int refused = 0, missing = 0;
    std::string refusedText, missingText;
    WhenModal<CPropertyDialog>([&](CPropertyDialog* shown) {
        refused = shown->EditDiskProperties(0);
        missing = shown->EditDiskProperties(1);
        Accept(shown);
    });
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* disk) {
        disk->PathField()->setText("../notes.vmdk");
        Accept(disk);
    });
    AnswerErrorBox(&refusedText);
    AnswerErrorBox(&missingText, "disk_property_not_vmdk");
    EXPECT_EQ(1u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_LT(refused, 0);
    EXPECT_LT(missing, 0);
    EXPECT_EQ(g_messageTable.GetMessage(TEXT_LINK_NOT_CHANGED).text(), refusedText);
    EXPECT_NE(std::string::npos, missingText.find(disks.Folder() + "/missing.vmdk"));
    EXPECT_TRUE(before == disks.FolderBytes());
}

// The disk dialog's two form buttons, against the folder that holds the disk.
TEST_F(PropertyDialogsTest, DiskDialogPathForms)
{
    CHardDiskImagePropertyDialog dialog(TestApp()->getRootWindow());
    dialog.diskPath = L"/vms/child/child.vmdk";
    dialog.parentPath = L"../base/base.vmdk";
    struct Step {
        const char* typed;   // null: keep the field
        int button;          // 1 absolute, 2 relative
        const char* shown;
        bool absolute;
    } steps[] = {
        {nullptr, 1, "/vms/base/base.vmdk", true},
        {nullptr, 2, "../base/base.vmdk", false},
        {"/store/disks/base.vmdk", 2, "../../store/disks/base.vmdk", false},
        {"", 1, "/vms/child/", true},
        {"", 2, "", false},
        {"C:\\vms\\base.vmdk", 1, "C:\\vms\\base.vmdk", true},
        {"../../../x.vmdk", 1, "../../../x.vmdk", true},
    };
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* shown) {
        EXPECT_EQ(384, shown->getWidth());
        EXPECT_EQ(154, shown->getHeight());
        EXPECT_EQ("../base/base.vmdk", Text(shown->PathField()));
        EXPECT_FALSE(shown->IsAbsoluteForm());
        std::vector<FXButton*> buttons = WidgetsOf<FXButton>(shown);
        ASSERT_EQ(5u, buttons.size());
        EXPECT_EQ((WidgetGeometry{12, 33, 288, 22}), GeometryOf(shown->PathField()));
        EXPECT_EQ((WidgetGeometry{300, 33, 72, 22}), GeometryOf(buttons[0]));
        EXPECT_EQ((WidgetGeometry{24, 55, 180, 22}), GeometryOf(buttons[1]));
        EXPECT_EQ((WidgetGeometry{24, 77, 180, 22}), GeometryOf(buttons[2]));
        EXPECT_EQ((WidgetGeometry{192, 121, 84, 22}), GeometryOf(buttons[3]));
        for (const Step& step : steps) {
            if (step.typed) shown->PathField()->setText(step.typed);
            Press(buttons[step.button]);
            EXPECT_EQ(step.shown, Text(shown->PathField())) << step.shown;
            EXPECT_EQ(step.absolute, shown->IsAbsoluteForm()) << step.shown;
        }
        shown->PathField()->setText("../base/base.vmdk");
        Accept(shown);
    });
    EXPECT_EQ(1u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_EQ(L"../base/base.vmdk", dialog.parentPath);
}

// OK on an empty or invalid link shows the error box and keeps the dialog open; the link is
// taken once it is corrected.
TEST_F(PropertyDialogsTest, DiskDialogRefusesUnwritableLinks)
{
    std::wstring newPath;
    std::string emptyText, invalidText;
    bool stillOpen = false;
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* shown) {
        shown->PathField()->setText("");
        Accept(shown);
    });
    AnswerErrorBox(&emptyText, "disk_property_refused_link");
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* shown) {
        shown->PathField()->setText("../base|old.vmdk");
        Accept(shown);
    });
    AnswerErrorBox(&invalidText);
    WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* shown) {
        stillOpen = true;
        EXPECT_EQ("../base|old.vmdk", Text(shown->PathField()));
        EXPECT_EQ(shown->PathField(), shown->PathField()->getParent()->getFocus());
        shown->PathField()->setText("../base.vmdk");
        Accept(shown);
    });
    EXPECT_TRUE(RunHardDiskImagePropertyDialog(TestApp()->getRootWindow(), L"/vms/c/c.vmdk",
                                               L"../old.vmdk", newPath));
    EXPECT_TRUE(ScriptDone());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(L"../base.vmdk", newPath);
    const std::string expected = g_messageTable.GetMessage(TEXT_LINK_NOT_WRITABLE).text();
    EXPECT_EQ(expected, emptyText);
    EXPECT_EQ(expected, invalidText);

    // Cancel gives false and leaves the out value alone.
    WhenModal<CHardDiskImagePropertyDialog>([](CHardDiskImagePropertyDialog* shown) { Cancel(shown); });
    newPath = L"kept";
    EXPECT_FALSE(RunHardDiskImagePropertyDialog(TestApp()->getRootWindow(), L"/vms/c/c.vmdk",
                                                L"../old.vmdk", newPath));
    EXPECT_EQ(L"kept", newPath);
}

// The link has the focus with its text selected when the disk dialog shows: keys typed
// without a click replace it, and Enter then accepts as the OK button does.
TEST_F(PropertyDialogsTest, DiskDialogTypingWithoutAClickReplacesTheLink)
{
    CHardDiskImagePropertyDialog dialog(TestApp()->getRootWindow());
    dialog.diskPath = L"/vms/c/c.vmdk";
    dialog.parentPath = L"../old.vmdk";
    EXPECT_EQ(1u, ExecuteTyping(dialog, 0, "../base.vmdk", "disk_property_dialog", XK_Return));
    EXPECT_EQ(L"../base.vmdk", dialog.parentPath);
}

// Browse: the file dialog opens in the last folder and stores the folder it ended in; in
// relative form two browses in a row give relative links; the disk itself changes nothing.
TEST_F(PropertyDialogsTest, DiskDialogBrowse)
{
    TempDir dir;
    RunCommand("mkdir -p " + ShellQuote(dir.File("vms/child")) + " " + ShellQuote(dir.File("store")));
    for (const char* name : {"vms/child/child.vmdk", "vms/a.vmdk", "store/b.vmdk"})
        WriteFileText(dir.File(name), "x");
    g_lastDirectory = WideToFxString(Utf8ToWide(dir.File("store")));
    CHardDiskImagePropertyDialog dialog(TestApp()->getRootWindow());
    dialog.diskPath = Utf8ToWide(dir.File("vms/child/child.vmdk"));
    dialog.parentPath = L"../old.vmdk";
    std::vector<std::string> shown;
    std::vector<std::string> startFolders;
    auto browse = [&](const std::string& file) {
        WhenModal<CHardDiskImagePropertyDialog>([&](CHardDiskImagePropertyDialog* disk) {
            disk->handle(disk, FXSEL(SEL_COMMAND, CHardDiskImagePropertyDialog::ID_BROWSE), NULL);
        });
        WhenModal<FXFileDialog>([&, file](FXFileDialog* files) {
            startFolders.push_back(files->getDirectory().text());
            if (startFolders.size() == 1) SaveScreenshot("disk_property_browse");
            files->setFilename(file.c_str());
            Accept(files);
        });
        AddScriptStep([&] { return ModalOf<CHardDiskImagePropertyDialog>() == &dialog; },
                      [&] { shown.push_back(Text(dialog.PathField())); });
    };
    browse(dir.File("store/b.vmdk"));
    browse(dir.File("vms/a.vmdk"));
    browse(dir.File("vms/child/child.vmdk"));
    WhenModal<CHardDiskImagePropertyDialog>([](CHardDiskImagePropertyDialog* disk) { Accept(disk); });
    EXPECT_EQ(1u, RunScripted([&] { return dialog.execute(PLACEMENT_SCREEN); }));
    EXPECT_EQ((std::vector<std::string>{"../../store/b.vmdk", "../a.vmdk", "../a.vmdk"}), shown);
    ASSERT_EQ(3u, startFolders.size());
    EXPECT_EQ(dir.File("store"), startFolders[0]);
    EXPECT_EQ(dir.File("store"), startFolders[1]);
    EXPECT_EQ(dir.File("vms"), startFolders[2]);
    EXPECT_EQ(dir.File("vms/child"), std::string(g_lastDirectory.text()));
    EXPECT_EQ(L"../a.vmdk", dialog.parentPath);
    g_lastDirectory = FXString::null;
}

}  // namespace
