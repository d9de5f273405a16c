// Message boxes on a real display: each kind, answered by each of its buttons and by the
// window's close button, with screenshots of the boxes as the user sees them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/xsupport/x_app.h"
#include "vmtree/nodeops/node_texts.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/text_index.h"

namespace {

// A main window that shows message boxes, as the program's windows do.
class OwnerWindow : public FXMainWindow, public COutputMessage {
public:
    explicit OwnerWindow(FXApp* app)
        : FXMainWindow(app, "VEK", NULL, NULL, DECOR_ALL, 100, 100, 640, 420)
    {
    }
};

const FXuint kClose = 0;   // answer by the window's close button
const int kTreeFileNotOpened = 64;   // the box of a tree data file that cannot be opened

// The text of every label inside a window, joined.
std::string LabelTexts(FXWindow* window)
{
    std::string texts;
    for (FXWindow* child = window->getFirst(); child; child = child->getNext()) {
        if (FXLabel* label = dynamic_cast<FXLabel*>(child))
            texts += std::string(label->getText().text()) + "|";
        texts += LabelTexts(child);
    }
    return texts;
}

struct SeenBox {
    bool seen = false;
    std::string title;
    std::string labels;
    FXWindow* owner = nullptr;
    int width = 0;
    int height = 0;
};

// Answers the next modal box with a button (or the close button) after taking a screenshot.
void AnswerBox(FXuint buttonId, const std::string& screenshot, SeenBox* seen)
{
    AnswerModalWith(
        [buttonId, screenshot, seen](FXWindow* modal) {
            FXMessageBox* box = dynamic_cast<FXMessageBox*>(modal);
            if (!box)
                return;
            seen->seen = true;
            seen->title = box->getTitle().text();
            seen->labels = LabelTexts(box);
            seen->owner = box->getOwner();
            seen->width = box->getWidth();
            seen->height = box->getHeight();
            SaveScreenshot(screenshot);
            if (buttonId == kClose)
                box->handle(box, FXSEL(SEL_CLOSE, 0), NULL);
            else
                box->handle(box, FXSEL(SEL_COMMAND, buttonId), NULL);
        },
        300);
}

class MessageBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(g_messageTable.Load(VEK_SOURCE_DIR "/resources/vekmsg.txt"), 0);
        owner_ = new OwnerWindow(TestApp());
        owner_->create();
        owner_->show(PLACEMENT_SCREEN);
        FlushEvents();
    }
    static void TearDownTestSuite()
    {
        delete owner_;
        owner_ = nullptr;
    }
    static OwnerWindow* owner_;
};

OwnerWindow* MessageBoxTest::owner_ = nullptr;

struct BoxCase {
    const char* name;
    int caption;
    int text;
    unsigned kind;
    FXuint answer;
    unsigned result;
};

// Every kind, with every button and with the close button.
TEST_F(MessageBoxTest, EachKindAnswered)
{
    const BoxCase cases[] = {
        {"information_ok", TEXT_CAPTION_QUESTION, 90, MESSAGE_INFORMATION,
         FXMessageBox::ID_CLICKED_OK, 0},
        {"information_close", TEXT_CAPTION_QUESTION, 90, MESSAGE_INFORMATION, kClose, 0},
        {"yesno_yes", TEXT_CAPTION_QUESTION, 86, MESSAGE_YESNO, FXMessageBox::ID_CLICKED_YES, 0},
        {"yesno_no", TEXT_CAPTION_QUESTION, 86, MESSAGE_YESNO, FXMessageBox::ID_CLICKED_NO, 1},
        {"yesno_close", TEXT_CAPTION_QUESTION, 86, MESSAGE_YESNO, kClose, 1},
        {"error_ok", TEXT_CAPTION_ERROR, 87, MESSAGE_ERROR, FXMessageBox::ID_CLICKED_OK, 0},
        {"error_close", TEXT_CAPTION_ERROR, 87, MESSAGE_ERROR, kClose, 0},
        {"okcancel_ok", TEXT_CAPTION_QUESTION, 90, MESSAGE_OKCANCEL, FXMessageBox::ID_CLICKED_OK,
         0},
        {"okcancel_cancel", TEXT_CAPTION_QUESTION, 90, MESSAGE_OKCANCEL,
         FXMessageBox::ID_CLICKED_CANCEL, 2},
        {"okcancel_close", TEXT_CAPTION_QUESTION, 90, MESSAGE_OKCANCEL, kClose, 2},
        {"yesnocancel_yes", TEXT_CAPTION_QUESTION, 92, MESSAGE_YESNOCANCEL,
         FXMessageBox::ID_CLICKED_YES, 0},
        {"yesnocancel_no", TEXT_CAPTION_QUESTION, 92, MESSAGE_YESNOCANCEL,
         FXMessageBox::ID_CLICKED_NO, 1},
        {"yesnocancel_cancel", TEXT_CAPTION_QUESTION, 92, MESSAGE_YESNOCANCEL,
         FXMessageBox::ID_CLICKED_CANCEL, 2},
        {"yesnocancel_close", TEXT_CAPTION_QUESTION, 92, MESSAGE_YESNOCANCEL, kClose, 2},
        {"unknown_kind_ok", TEXT_CAPTION_ERROR, 63, 9, FXMessageBox::ID_CLICKED_OK, 0},
    };
    for (const BoxCase& c : cases) {
        SeenBox seen;
        AnswerBox(c.answer, std::string("message_box_") + c.name, &seen);
        EXPECT_EQ(owner_->ShowMessage(c.caption, c.text, c.kind), c.result) << c.name;
        EXPECT_TRUE(seen.seen) << c.name;
        EXPECT_EQ(seen.title, g_messageTable.GetMessage(unsigned(c.caption)).text()) << c.name;
        EXPECT_NE(seen.labels.find(g_messageTable.GetMessage(unsigned(c.text)).text()),
                  std::string::npos)
            << c.name << ": " << seen.labels;
        EXPECT_EQ(seen.owner, owner_) << c.name;
    }
}

// A path with percent signs reaches the box as it stands, and a long one stays readable.
TEST_F(MessageBoxTest, ArgumentShownLiterally)
{
    const wchar_t* path = L"/home/user/virtual machines/100%s done %d %n/trees/windows-xp.vek";
    SeenBox seen;
    AnswerBox(FXMessageBox::ID_CLICKED_OK, "message_box_argument", &seen);
    EXPECT_EQ(owner_->ShowMessage(TEXT_CAPTION_ERROR, 64, MESSAGE_ERROR, path), 0u);
    ASSERT_TRUE(seen.seen);
    EXPECT_NE(seen.labels.find("opened:\n/home/user/virtual machines/100%s done %d %n/trees/"
                               "windows-xp.vek"),
              std::string::npos)
        << seen.labels;
}

// Boxes that name what they are about as it is: a staging folder left alone is not called a
// file, and a name the tree data file cannot hold is shown whole, its control character as
// a code, with what names it to be changed too.
TEST_F(MessageBoxTest, RefusalBoxesSayWhatTheyName)
{
    SeenBox foreign;
    AnswerBox(FXMessageBox::ID_CLICKED_OK, "message_box_foreign_change_folder", &foreign);
    owner_->ShowMessage(TEXT_CAPTION_ERROR, TEXT_FOREIGN_CHANGE_FILE, MESSAGE_ERROR,
                        L"/media/usb/VMs/copy/Windows XP Professional.vmx_VEK_TEMP");
    ASSERT_TRUE(foreign.seen);
    EXPECT_EQ(foreign.labels.find("This file was"), std::string::npos) << foreign.labels;
    EXPECT_NE(foreign.labels.find("This file or folder was not made by VEK"), std::string::npos)
        << foreign.labels;

    const std::wstring disk = L"/media/usb/VMs/Windows XP SP3/cache" + std::wstring(1, 0x01) +
                              L".vmdk";
    SeenBox unstorable;
    AnswerBox(FXMessageBox::ID_CLICKED_OK, "message_box_name_not_storable_code", &unstorable);
    owner_->ShowMessage(TEXT_CAPTION_ERROR, TEXT_NAME_NOT_STORABLE, MESSAGE_ERROR,
                        WithCharacterCodes(disk).c_str());
    ASSERT_TRUE(unstorable.seen);
    EXPECT_NE(unstorable.labels.find("/media/usb/VMs/Windows XP SP3/cache<U+0001>.vmdk"),
              std::string::npos)
        << unstorable.labels;
    EXPECT_NE(unstorable.labels.find("Rename the file or folder and choose it again"),
              std::string::npos)
        << unstorable.labels;
    EXPECT_NE(unstorable.labels.find("in the .vmx file that names it"), std::string::npos)
        << unstorable.labels;
    EXPECT_NE(unstorable.labels.find("stored relative to it instead (Node Properties)"),
              std::string::npos)
        << unstorable.labels;
}

// The boxes a look shows after finishing or failing to finish a change that was cut short:
// long lines with a node's name in them stay whole on a small screen.
TEST_F(MessageBoxTest, CutShortChangeBoxesFitASmallScreen)
{
    const int kSmallScreenWidth = 1024;
    const wchar_t* node = L"Windows XP SP3 with Office 2003 (before updates)";
    const struct {
        const char* name;
        int caption;
        int text;
        unsigned kind;
    } cases[] = {
        {"change_finished", TEXT_CAPTION_INFORMATION, TEXT_COMMIT_FINISHED, MESSAGE_INFORMATION},
        {"change_not_finished", TEXT_CAPTION_ERROR, TEXT_COMMIT_NOT_FINISHED, MESSAGE_ERROR},
        {"merge_finished", TEXT_CAPTION_INFORMATION, TEXT_MERGE_FINISHED, MESSAGE_INFORMATION},
        {"delete_finished", TEXT_CAPTION_INFORMATION, TEXT_DELETE_FINISHED, MESSAGE_INFORMATION},
        {"merge_kept_node", TEXT_CAPTION_INFORMATION, TEXT_MERGE_KEPT_NODE, MESSAGE_INFORMATION},
        {"delete_kept_node", TEXT_CAPTION_INFORMATION, TEXT_DELETE_KEPT_NODE, MESSAGE_INFORMATION},
        {"taken_out_files_kept", TEXT_CAPTION_INFORMATION, TEXT_TAKEN_OUT_FILES_KEPT,
         MESSAGE_INFORMATION},
        {"change_undone", TEXT_CAPTION_INFORMATION, TEXT_CHANGE_UNDONE, MESSAGE_INFORMATION},
        {"change_node_gone", TEXT_CAPTION_INFORMATION, TEXT_CHANGE_NODE_GONE,
         MESSAGE_INFORMATION},
        {"change_files_gone", TEXT_CAPTION_INFORMATION, TEXT_CHANGE_FILES_GONE,
         MESSAGE_INFORMATION},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        AnswerBox(FXMessageBox::ID_CLICKED_OK, std::string("message_box_") + c.name, &seen);
        owner_->ShowMessage(c.caption, c.text, c.kind, node);
        ASSERT_TRUE(seen.seen) << c.name;
        EXPECT_NE(seen.labels.find("\"Windows XP SP3 with Office 2003 (before updates)\""),
                  std::string::npos)
            << c.name << ": " << seen.labels;
        EXPECT_LE(seen.width, kSmallScreenWidth) << c.name;
    }
}

// The path with folders put in before its file name until it is 256 characters long, as a
// deep folder gives; any other argument as it is.
std::wstring LongPath(const wchar_t* argument)
{
    std::wstring path = argument;
    if (path.empty() || path[0] != L'/')
        return path;
    const size_t name = path.rfind(L'/');
    std::wstring folders = path.substr(0, name);
    const std::wstring file = path.substr(name);
    while (folders.size() + file.size() < 256)
        folders += L"/Machines kept for the team";
    folders.resize(256 - file.size());
    return folders + file;
}

std::string WithoutLineBreaks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\n') out += c;
    return out;
}

// Shows the box of text with its arguments (second empty: none) and expects it to show them
// whole, broken into lines only, in a box that fits a 1,024 x 768 screen; the screenshot is
// message_box_<name>.
void ExpectBoxFitsASmallScreen(COutputMessage* owner, const std::string& name, int text,
                               unsigned kind, const std::wstring& first,
                               const std::wstring& second)
{
    const int kSmallScreenWidth = 1024;
    const int kSmallScreenHeight = 768;
    const bool question = kind == MESSAGE_YESNO;
    SeenBox seen;
    AnswerBox(question ? FXMessageBox::ID_CLICKED_NO : FXMessageBox::ID_CLICKED_OK,
              "message_box_" + name, &seen);
    owner->ShowMessage(question ? TEXT_CAPTION_QUESTION : TEXT_CAPTION_ERROR, text, kind,
                       first.c_str(), second.empty() ? nullptr : second.c_str());
    ASSERT_TRUE(seen.seen) << name;
    for (const std::wstring* argument : {&first, &second}) {
        EXPECT_NE(WithoutLineBreaks(seen.labels).find(WideToUtf8(*argument)), std::string::npos)
            << name << ": " << seen.labels;
    }
    EXPECT_LE(seen.width, kSmallScreenWidth) << name;
    EXPECT_LE(seen.height, kSmallScreenHeight) << name;
}

// The boxes of a change kept for later, a file left alone, a state folder that cannot be
// used, a link not followed, a name the tree file cannot hold, a tree file that cannot be read
// or opened, a parent's .vmx that keeps its "_VEK" name and a folder other than the node's,
// each with its paths as path makes them: the paths stay whole (broken into lines only) and
// the box fits a 1,024 x 768 screen. Screenshots are named after the box and suffix.
void ExpectRefusalBoxesFitASmallScreen(COutputMessage* owner, const char* suffix,
                                       const std::function<std::wstring(const wchar_t*)>& path)
{
    const wchar_t* file = L"/media/usb/VMs/Windows XP SP3/Windows XP Professional-s001.vmdk_VEK_TEMP";
    const wchar_t* disk = L"/media/usb/VMs/Windows XP SP3/Windows XP Professional-s001.vmdk";
    const wchar_t* node = L"Windows XP SP3 with Office 2003 (before updates)";
    const wchar_t* tree = L"/home/user/Virtual Machines/Trees/Windows XP SP3 with Office 2003.vek";
    const wchar_t* vmx = L"/media/usb/VMs/Windows XP SP3/Windows XP Professional.vmx_VEK";
    const wchar_t* chosen = L"/media/usb/Virtual Machines/Windows XP SP3 with Office 2003/updates";
    const wchar_t* nodeFolder = L"/home/user/Virtual Machines/Windows XP SP3 with Office 2003";
    const struct {
        const char* name;
        int text;
        const wchar_t* first;
        const wchar_t* second;
        unsigned kind;
    } cases[] = {
        {"file_changed", TEXT_COMMIT_FILE_CHANGED, file, node, MESSAGE_ERROR},
        {"file_missing", TEXT_COMMIT_FILE_MISSING, file, node, MESSAGE_ERROR},
        {"target_written", TEXT_COMMIT_TARGET_WRITTEN, disk, node, MESSAGE_ERROR},
        {"foreign_change_file", TEXT_FOREIGN_CHANGE_FILE, file, nullptr, MESSAGE_ERROR},
        {"state_folder_unusable", TEXT_STATE_FOLDER_UNUSABLE, file, L"others can write in it",
         MESSAGE_ERROR},
        {"planted_link", TEXT_PLANTED_LINK, file, nullptr, MESSAGE_ERROR},
        {"name_not_storable", TEXT_NAME_NOT_STORABLE, file, nullptr, MESSAGE_ERROR},
        {"node_folder_linked", TEXT_NODE_FOLDER_LINKED, file, nullptr, MESSAGE_ERROR},
        {"not_regular_file", TEXT_NOT_REGULAR_FILE, disk, nullptr, MESSAGE_ERROR},
        {"tree_file_unreadable", TEXT_TREE_FILE_UNREADABLE, tree, nullptr, MESSAGE_ERROR},
        {"tree_file_not_opened", kTreeFileNotOpened, tree, nullptr, MESSAGE_ERROR},
        {"tree_file_changed", TEXT_TREE_FILE_CHANGED, tree, nullptr, MESSAGE_ERROR},
        {"merged_vmx_kept_vek", TEXT_MERGED_VMX_KEPT_VEK, vmx, nullptr, MESSAGE_ERROR},
        {"deleted_vmx_kept_vek", TEXT_DELETED_VMX_KEPT_VEK, vmx, nullptr, MESSAGE_ERROR},
        {"merge_kept_node", TEXT_MERGE_KEPT_NODE, node, vmx, MESSAGE_INFORMATION},
        {"delete_kept_node", TEXT_DELETE_KEPT_NODE, node, disk, MESSAGE_INFORMATION},
        {"disk_hangs_from_changed", TEXT_DISK_HANGS_FROM_CHANGED, disk,
         L"/media/usb/VMs/Windows XP SP3/Windows XP Professional.vmdk", MESSAGE_ERROR},
        {"copy_folder_not_held", TEXT_COPY_FOLDER_NOT_HELD, L"/home/shared/machines", nullptr,
         MESSAGE_ERROR},
        {"destination_taken", TEXT_DESTINATION_TAKEN, disk, nullptr, MESSAGE_ERROR},
        {"disk_read_only", TEXT_DISK_READ_ONLY, disk, nullptr, MESSAGE_ERROR},
        {"disk_not_mergeable", TEXT_DISK_NOT_MERGEABLE, disk, nullptr, MESSAGE_ERROR},
        {"folder_missing", TEXT_FOLDER_MISSING, chosen, nullptr, MESSAGE_ERROR},
        {"disk_too_large", TEXT_DISK_TOO_LARGE, disk, nullptr, MESSAGE_ERROR},
        {"marker_refused", TEXT_RECORD_REFUSED, file, nullptr, MESSAGE_ERROR},
        {"temporary_swapped", TEXT_TEMPORARY_SWAPPED, file, nullptr, MESSAGE_ERROR},
        {"vmx_too_large", TEXT_VMX_TOO_LARGE, vmx, nullptr, MESSAGE_ERROR},
        {"marker_unreadable", TEXT_RECORD_UNREADABLE, file, nullptr, MESSAGE_ERROR},
        {"other_folder", TEXT_OTHER_FOLDER, chosen, nodeFolder, MESSAGE_YESNO},
        {"other_volume", TEXT_OTHER_VOLUME, chosen, nodeFolder, MESSAGE_YESNO},
    };
    // Each box waits for its answer and takes a screenshot: on a loaded machine the table
    // takes longer than a test's usual limit, which still ends a test that hangs.
    ArmWatchdog(10 * ARRAYNUMBER(cases));
    for (const auto& c : cases) {
        ExpectBoxFitsASmallScreen(owner, std::string(c.name) + suffix, c.text, c.kind,
                                  path(c.first), c.second ? path(c.second) : std::wstring());
    }
}

TEST_F(MessageBoxTest, KeptChangeAndRefusalBoxesFitASmallScreen)
{
    ExpectRefusalBoxesFitASmallScreen(owner_, "",
                                      [](const wchar_t* argument) { return argument; });
}

// The same boxes with every path in them 256 characters long.
TEST_F(MessageBoxTest, KeptChangeAndRefusalBoxesFitASmallScreenWithLongPaths)
{
    ExpectRefusalBoxesFitASmallScreen(owner_, "_long_path", LongPath);
}

// A file name of 200 characters, which holds no place to break: broken at a character, in
// a box that names one path and in one that names two.
TEST_F(MessageBoxTest, LongFileNameFitsASmallScreen)
{
    const std::wstring longName = L"/media/usb/" + std::wstring(200, L'x') + L".vmdk";
    ExpectBoxFitsASmallScreen(owner_, "name_not_storable_long_name", TEXT_NAME_NOT_STORABLE,
                              MESSAGE_ERROR, longName, std::wstring());
    ExpectBoxFitsASmallScreen(owner_, "other_folder_long_name", TEXT_OTHER_FOLDER, MESSAGE_YESNO,
                              longName, longName);
}

}  // namespace
