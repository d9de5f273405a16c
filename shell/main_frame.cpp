/*
 * Builds the main window and carries out its menu commands and the IVEKMainFrame services the tree
 * pages call. The constructor creates the widgets, menus, icons and preview, then reads the
 * settings. create realises the menus and icons, places the window from the saved geometry,
 * reports an unreadable settings file and opens the saved tabs. The option dialogs edit
 * vmwareOption and hardDiskExecuteOption in place, and the destructor writes the settings back.
 */
#include "shell/main_frame.h"

#include "resources/icons/vek_icons.h"
#include "shell/about_dialog.h"
#include "shell/font_file.h"
#include "shell/hard_disk_execute_option_dialog.h"
#include "shell/option2_dialog.h"
#include "shell/option_dialog.h"
#include "shell/program_launch.h"
#include "shell/restart_loop.h"
#include "shell/screenshot_dialog.h"
#include "shell/window_geometry.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/ui/text_index.h"

namespace {

// Indexes passed to g_messageTable.GetMessage for the menu captions and the start-failure message.
enum {
    TEXT_MENU_FILE = 4,
    TEXT_MENU_OPTIONS = 5,
    TEXT_MENU_HELP = 6,
    TEXT_NEW = 7,
    TEXT_OPEN = 8,
    TEXT_QUIT = 9,
    TEXT_OPTION = 10,
    TEXT_OPTION2 = 11,
    TEXT_HARD_DISK_EXECUTE_OPTION = 12,
    TEXT_SHOW_PREVIEW = 13,
    TEXT_UPDATE_STATES = 14,
    TEXT_ABOUT = 15,
    TEXT_CANNOT_START = 21
};

const FXString& Text(unsigned index) { return g_messageTable.GetMessage(index); }

// An option dialog over the window: the record's fields copied in, and back only on OK.
template <class DIALOG, class RECORD>
void RunOptionDialog(FXWindow* owner, RECORD& record)
{
    // The dialog lives only for this call. When execute returns 0 (Cancel), the record is left
    // untouched.
    DIALOG dialog(owner);
    dialog.CopyFrom(record);
    if (dialog.execute(PLACEMENT_OWNER)) dialog.CopyTo(record);
}

}  // namespace

FXDEFMAP(CMainFrame) CMainFrameMap[] = {
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_NEW, CMainFrame::onCmdNew),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_OPEN, CMainFrame::onCmdOpen),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_OPTION, CMainFrame::onCmdOption),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_OPTION2, CMainFrame::onCmdOption2),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_HARD_DISK_EXECUTE_OPTION,
              CMainFrame::onCmdHardDiskExecuteOption),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_SHOW_PREVIEW, CMainFrame::onCmdShowPreview),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_UPDATE_STATES, CMainFrame::onCmdUpdateStates),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_OPEN_TABS, CMainFrame::onCmdOpenTabs),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_TABBOOK, CMainFrame::onCmdTabChanged),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_TAB_ITEM, CMainFrame::onCmdTabMenu),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_TAB_CLOSE, CMainFrame::onCmdTabClose),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_TAB_EDIT, CMainFrame::onCmdTabEdit),
    FXMAPFUNC(SEL_FOCUSIN, CMainFrame::ID_TAB_ITEM, CMainFrame::onFocusInTab),
    FXMAPFUNC(SEL_CLOSE, 0, CMainFrame::onClose),
    FXMAPFUNC(SEL_COMMAND, FXTopWindow::ID_MAXIMIZE, CMainFrame::onCmdMaximize),
    FXMAPFUNC(SEL_COMMAND, FXTopWindow::ID_MINIMIZE, CMainFrame::onCmdMinimize),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_ABOUT, CMainFrame::onCmdAbout),
    FXMAPFUNC(SEL_COMMAND, CMainFrame::ID_FONT, CMainFrame::onCmdFont),
    FXMAPFUNC(SEL_UPDATE, CMainFrame::ID_STATUS_LINE, CMainFrame::onUpdStatusLine),
    FXMAPFUNC(SEL_CHORE, CMainFrame::ID_DELETE_CLOSED_TABS, CMainFrame::onChoreDeleteClosedTabs),
};

FXIMPLEMENT(CMainFrame, FXMainWindow, CMainFrameMap, ARRAYNUMBER(CMainFrameMap))

CMainFrame::CMainFrame() { SetOptionDefaults(); }

// The 680 by 440 size is only a starting point; PlaceWindow in create applies the saved geometry
// or centres the window.
CMainFrame::CMainFrame(FXApp* application)
    : FXMainWindow(application, "VEK", NULL, NULL, DECOR_ALL, 0, 0, 680, 440, 0, 0, 0, 0, 0, 0)
{
    // The options start from their defaults before LoadSettings, at the end of the constructor,
    // reads the file.
    SetOptionDefaults();
    menuBar = new FXMenuBar(this, LAYOUT_FILL_X, 0, 0, 0, 0, 3, 3, 2, 2, 4, 4);
    BuildMenus();
    statusBar = new FXStatusBar(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | STATUSBAR_WITH_DRAGCORNER,
                                0, 0, 0, 0, 3, 3, 2, 2, 4, 0);
    // Updates from the status line go to onUpdStatusLine, which returns 1 and changes nothing. The
    // toolkit therefore does not replace the text the tree pages have set.
    statusBar->getStatusLine()->setTarget(this);
    statusBar->getStatusLine()->setSelector(ID_STATUS_LINE);
    // The line shows only what the tree pages set: empty until then, not the toolkit's "Ready.".
    statusBar->getStatusLine()->setNormalText(FXString());
    statusBar->getStatusLine()->setText(FXString());
    FXVerticalFrame* area = new FXVerticalFrame(this, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL, 0,
                                                0, 0, 0, 0, 0, 0, 0, 4, 4);
    tabBook = new FXTabBook2(area, this, ID_TABBOOK,
                             PACK_UNIFORM_WIDTH | PACK_UNIFORM_HEIGHT | LAYOUT_FILL | LAYOUT_RIGHT,
                             0, 0, 0, 0, 4, 4, 4, 4);
    // A hidden holder for closed tab items and pages until onChoreDeleteClosedTabs deletes them.
    closedTabs = new FXHorizontalFrame(this, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    closedTabs->hide();
    preview = new CScreenShotDialog(this);
    // One tooltip for the application, which shows the tab items' tip texts, the data file paths
    // set in AddTab.
    new FXToolTip(application);
    LoadIcons();
    setIcon(icon);
    setMiniIcon(miniIcon);
    // Reset before LoadSettings so that PlaceWindow sees either the saved geometry or this empty
    // value.
    geometry = WindowData();
    LoadSettings();
}

// The menu panes and icons are deleted by hand here, as the window's own teardown does not take
// care of them.
CMainFrame::~CMainFrame()
{
    delete menuPane1;
    delete menuPane2;
    delete menuPane3;
    delete miniIcon;
    delete icon;
    for (FXIcon*& treeIcon : treeIcons) delete treeIcon;
    SaveSettings();
    // The closed tabs still waiting for their chore go with the window.
    getApp()->removeChore(this, ID_DELETE_CLOSED_TABS);
}

// Shared by both constructors, so every path starts from value-initialised option records.
void CMainFrame::SetOptionDefaults()
{
    vmwareOption = VMWARE_OPTION();
    hardDiskExecuteOption = HARD_DISK_EXECUTE_OPTION();
}

void CMainFrame::BuildMenus()
{
    menuPane1 = new FXMenuPane(this);
    new FXMenuCommand(menuPane1, Text(TEXT_NEW), NULL, this, ID_NEW);
    new FXMenuCommand(menuPane1, Text(TEXT_OPEN), NULL, this, ID_OPEN);
    new FXMenuSeparator(menuPane1);
    // Quit goes straight to the application's ID_QUIT and does not pass through onClose.
    new FXMenuCommand(menuPane1, Text(TEXT_QUIT), NULL, getApp(), FXApp::ID_QUIT);
    new FXMenuTitle(menuBar, Text(TEXT_MENU_FILE), NULL, menuPane1);

    menuPane2 = new FXMenuPane(this);
    new FXMenuCommand(menuPane2, Text(TEXT_OPTION), NULL, this, ID_OPTION);
    new FXMenuCommand(menuPane2, Text(TEXT_OPTION2), NULL, this, ID_OPTION2);
    new FXMenuCommand(menuPane2, Text(TEXT_HARD_DISK_EXECUTE_OPTION), NULL, this,
                      ID_HARD_DISK_EXECUTE_OPTION);
    new FXMenuSeparator(menuPane2);
    new FXMenuCommand(menuPane2, Text(TEXT_SHOW_PREVIEW), NULL, this, ID_SHOW_PREVIEW);
    new FXMenuCommand(menuPane2, Text(TEXT_UPDATE_STATES), NULL, this, ID_UPDATE_STATES);
    new FXMenuTitle(menuBar, Text(TEXT_MENU_OPTIONS), NULL, menuPane2);

    menuPane3 = new FXMenuPane(this);
    new FXMenuCommand(menuPane3, Text(TEXT_ABOUT), NULL, this, ID_ABOUT);
    // Unlike the other captions, this one is fixed rather than taken from the message table.
    new FXMenuCommand(menuPane3, "FONT(&F)", NULL, this, ID_FONT);
    new FXMenuTitle(menuBar, Text(TEXT_MENU_HELP), NULL, menuPane3);
}

void CMainFrame::LoadIcons()
{
    // kVekTreeIconCount icons are loaded into treeIcons, which has room for six, so that count
    // must not exceed six.
    miniIcon = new FXGIFIcon(getApp(), vek_mini_icon);
    icon = new FXGIFIcon(getApp(), vek_icon);
    for (int i = 0; i < kVekTreeIconCount; ++i)
        treeIcons[i] = new FXGIFIcon(getApp(), kVekTreeIconData[i]);
}

// Each menu pane and icon is created here after the window itself. The tabs open last, after the
// window has been placed and shown.
void CMainFrame::create()
{
    FXMainWindow::create();
    menuPane1->create();
    menuPane2->create();
    menuPane3->create();
    miniIcon->create();
    icon->create();
    for (FXIcon* treeIcon : treeIcons) treeIcon->create();
    PlaceWindow();
    ShowUnreadableSettings();
    // Sent with handle rather than queued, so the saved tabs are opened before create returns.
    handle(this, FXSEL(SEL_COMMAND, ID_OPEN_TABS), NULL);
}

void CMainFrame::PlaceWindow()
{
    FXWindow* root = getRoot();
    if (!SavedGeometryFits(geometry, root->getWidth(), root->getHeight())) {
        // First start, or a saved place too small or off the screen.
        show(PLACEMENT_SCREEN);
        return;
    }
    // Positioned before showing, so the saved normal place and size lies under a maximised or
    // minimised window. A state of 1 maximises, 2 minimises, and any other value shows a normal
    // window.
    position(geometry.x, geometry.y, geometry.width, geometry.height);
    if (geometry.state == 1) {
        show();
        maximize(FALSE);
    } else if (geometry.state == 2) {
        show();
        minimize(FALSE);
    } else {
        position(geometry.x, geometry.y, geometry.width, geometry.height);
        show();
    }
}

// Mirrors create: the menu panes and icons are detached along with the window.
void CMainFrame::detach()
{
    FXMainWindow::detach();
    menuPane1->detach();
    menuPane2->detach();
    menuPane3->detach();
    miniIcon->detach();
    icon->detach();
    for (FXIcon* treeIcon : treeIcons) treeIcon->detach();
}

// Mirrors create: the menu panes and icons are destroyed along with the window.
void CMainFrame::destroy()
{
    FXMainWindow::destroy();
    menuPane1->destroy();
    menuPane2->destroy();
    menuPane3->destroy();
    miniIcon->destroy();
    icon->destroy();
    for (FXIcon* treeIcon : treeIcons) treeIcon->destroy();
}

// Returns 1 when StartProgram reports a start. Otherwise it shows an error box and returns 0. Both
// strings are converted to UTF-8 first.
int CMainFrame::Execute(const std::wstring& program, const std::wstring& argument)
{
    if (StartProgram(WideToUtf8(program), WideToUtf8(argument))) return 1;
    ShowMessage(TEXT_CAPTION_ERROR, TEXT_CANNOT_START, MESSAGE_ERROR);
    return 0;
}

int CMainFrame::ExecuteVMwarePlayer(CVEKNode* node)
{
    // With no player set, the same error as a failed start is shown and nothing is tried. The
    // argument is the node's directory and .vmx file joined with "/".
    if (vmwareOption.VMwarePlayer.empty()) {
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_CANNOT_START, MESSAGE_ERROR);
        return 0;
    }
    return Execute(vmwareOption.VMwarePlayer, node->directory + L"/" + node->vmxFile);
}

int CMainFrame::ExecuteSecond(CVEKNode* node)
{
    // Returns 0 with no message when no second program is set, or when it is leaf-only and the
    // node has children.
    if (vmwareOption.secondExecute.empty()) return 0;
    if (vmwareOption.secondExecuteLeafNodeOnly && !node->children.empty()) return 0;
    return Execute(vmwareOption.secondExecute, node->directory + L"/" + node->vmxFile);
}

void CMainFrame::SetStatusText(const std::wstring& text)
{
    // Also the line's normal text: the toolkit falls back to it while a popup menu runs its
    // own modal loop, which would otherwise empty the line.
    const FXString line = WideToUtf8(text).c_str();
    statusBar->getStatusLine()->setNormalText(line);
    statusBar->getStatusLine()->setText(line);
}

bool CMainFrame::IsPreviewShown() { return preview->shown() != FALSE; }

void CMainFrame::SetPreviewImage(FXImage* image) { preview->SetImage(image); }

long CMainFrame::onCmdOption(FXObject*, FXSelector, void*)
{
    RunOptionDialog<COptionDialog>(this, vmwareOption);
    return 1;
}

long CMainFrame::onCmdOption2(FXObject*, FXSelector, void*)
{
    RunOptionDialog<COption2Dialog>(this, vmwareOption);
    return 1;
}

long CMainFrame::onCmdHardDiskExecuteOption(FXObject*, FXSelector, void*)
{
    RunOptionDialog<CHardDiskExecuteOptionDialog>(this, hardDiskExecuteOption);
    return 1;
}

long CMainFrame::onCmdShowPreview(FXObject*, FXSelector, void*)
{
    preview->show(PLACEMENT_OWNER);
    // The window is shown first; then the current tab's page, if the index is valid, shows its
    // screenshot in it.
    if (currentTab >= 0 && currentTab < (int)tabs.size()) tabs[currentTab].frame->ShowScreenShot();
    return 1;
}

long CMainFrame::onCmdUpdateStates(FXObject*, FXSelector, void*)
{
    // Only the current tab's page is updated; other tabs are left as they are.
    if (currentTab >= 0 && currentTab < (int)tabs.size())
        tabs[currentTab].frame->UpdateAllItemStates();
    return 1;
}

long CMainFrame::onUpdStatusLine(FXObject*, FXSelector, void*) { return 1; }

// Closing ends the event loop with exit code 0 rather than deleting the window here. The window is
// deleted with the application after run returns.
long CMainFrame::onClose(FXObject*, FXSelector, void*)
{
    getApp()->exit(0);
    return 1;
}

// Stores the normal place and size, with state 0, only while the window is neither maximised nor
// minimised. A later save therefore keeps the place to return to. Returning 0 reports the message
// as not handled.
long CMainFrame::onCmdMaximize(FXObject*, FXSelector, void*)
{
    if (!isMaximized() && !isMinimized()) geometry = {getX(), getY(), getWidth(), getHeight(), 0};
    return 0;
}

// Minimising records the geometry in the same way as maximising.
long CMainFrame::onCmdMinimize(FXObject* sender, FXSelector selector, void* data)
{
    return onCmdMaximize(sender, selector, data);
}

long CMainFrame::onCmdAbout(FXObject*, FXSelector, void*)
{
    CAboutDialog dialog(this, miniIcon, icon);
    dialog.execute(PLACEMENT_OWNER);
    return 1;
}

// The dialog opens on the current normal font, and Cancel changes nothing. On OK the font is kept
// in chosenFont, written to the font file and set as the normal font. The run then stops with
// RESTART_EXIT_CODE, so RunWithRestarts in main builds the window again.
long CMainFrame::onCmdFont(FXObject*, FXSelector, void*)
{
    FXFontDesc description;
    getApp()->getNormalFont()->getFontDesc(description);
    FXFontDialog dialog(this, "Change Font", DECOR_TITLE | DECOR_BORDER, 0, 0, 600, 380);
    dialog.setFontSelection(description);
    if (!dialog.execute(PLACEMENT_CURSOR)) return 1;
    dialog.getFontSelection(description);
    chosenFont.reset(new FXFont(getApp(), description));
    // A font file that cannot be written is not reported: the restart happens all the same.
    WriteFontFile(FontFilePath(FXSystem::getHomeDirectory()), chosenFont->getFont());
    getApp()->setNormalFont(chosenFont.get());
    getApp()->stop(RESTART_EXIT_CODE);
    return 1;
}
