// The main window's tabs: opening tree data files, new trees from a .vmx, reopening the
// tabs of the settings file, following the current tab, and the tab popup's commands.
#include "shell/main_frame.h"

#include "shell/screenshot_dialog.h"
#include "shell/tab_close.h"
#include "shell/tab_edit_dialog.h"
#include "shell/tab_restore.h"
#include "vmtree/model/tree_file.h"
#include "vmtree/model/tree_file_stamp.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/model/vek_name.h"
#include "vmtree/support/executable_path.h"
#include "vmtree/support/wide_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/last_directory.h"
#include "vmtree/ui/message_table.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmx/vmx_file_text.h"
#include "vmtree/vmx/vmx_reader.h"

namespace {

enum {
    TEXT_NEW_TITLE = 16,
    TEXT_OPEN_TITLE = 17,
    TEXT_TREE_PATTERNS = 18,
    TEXT_VMX_TITLE = 19,
    TEXT_VMX_PATTERNS = 20,
    TEXT_REPLACE = 58,
    TEXT_CANNOT_READ_VMX = 61,
    TEXT_CANNOT_OPEN_TREE = 64,
    TEXT_TAB_CLOSE = 75,
    TEXT_TAB_EDIT = 76
};

// Runs a file dialog at the pointer, starting in the last folder; the chosen path, or empty
// when cancelled. The folder the user ended in becomes the last folder.
FXString AskFile(FXWindow* owner, FXint title, FXint patterns, FXuint mode)
{
    FXFileDialog dialog(owner, g_messageTable.GetMessage(title), 0, 0, 0, 500, 300);
    dialog.setSelectMode(mode);
    dialog.setPatternList(g_messageTable.GetMessage(patterns));
    dialog.setDirectory(g_lastDirectory);
    if (!dialog.execute(PLACEMENT_CURSOR)) return FXString();
    g_lastDirectory = dialog.getDirectory();
    return dialog.getFilename();
}

}  // namespace

void CMainFrame::GetTab(int index, FXMenuTabItem*& item, CVMwareFrame*& frame) const
{
    item = tabs[index].item;
    frame = tabs[index].frame;
}

int CMainFrame::TabIndexOf(FXObject* sender) const
{
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].item == sender) return (int)i;
    return -1;
}

void CMainFrame::AddTab(const boost::shared_ptr<CVEKNode>& root, const std::wstring& path,
                        bool pathAbsolute, const std::wstring& title, bool withToolTip,
                        bool save)
{
    FXMenuTabItem* item = new FXMenuTabItem(tabBook, WideToFxString(title), NULL, this,
                                            ID_TAB_ITEM, TAB_TOP_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
    if (withToolTip) item->setTipText(WideToFxString(path));
    item->create();
    CVMwareFrame* frame = new CVMwareFrame(tabBook, this, this);
    frame->create();
    frame->root = root;
    frame->dataFilePath = path;
    frame->dataPathAbsolute = pathAbsolute;
    if (save) frame->BuildTreeAndSave();
    else frame->BuildTree();
    tabs.push_back({item, frame});
    const int index = (int)tabs.size() - 1;
    tabBook->setCurrent(index, TRUE);
    // The tab book reports nothing when its index already was this one (its first tab).
    if (currentTab != index) {
        currentTab = index;
        ShowTab(index);
    }
    // The new page has no place or size until the next layout: a box it shows while its
    // tree opens would be centred on nothing, at the screen's corner.
    layout();
}

bool CMainFrame::OpenDataFile(const std::wstring& path, bool pathAbsolute,
                              const std::wstring& title)
{
    boost::shared_ptr<CVEKNode> root;
    TREE_FILE_STAMP stamp;
    if (!ReadStampedTreeDataFile(path, root, &stamp)) return false;
    AddTab(root, path, pathAbsolute, title, true, false);
    // Another tab on the same file, or another program, may save it in the meantime.
    tabs.back().frame->dataFileStamp = stamp;
    tabs.back().frame->LookAtRecords();
    return true;
}

void CMainFrame::ShowTab(int index)
{
    tabs[index].frame->ShowExplanation();
    tabs[index].frame->ShowScreenShot();
}

void CMainFrame::ShowNoTab()
{
    if (IsPreviewShown()) SetPreviewImage(NULL);
    SetStatusText(std::wstring());
}

long CMainFrame::onCmdOpen(FXObject*, FXSelector, void*)
{
    const FXString file = AskFile(this, TEXT_OPEN_TITLE, TEXT_TREE_PATTERNS, SELECTFILE_EXISTING);
    if (file.empty()) return 1;
    const std::wstring path = FxStringToWide(file);
    if (!OpenDataFile(path, vmwareOption.datVekAbsolute, FxStringToWide(FXPath::title(file))))
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_CANNOT_OPEN_TREE, MESSAGE_ERROR, path.c_str());
    return 1;
}

long CMainFrame::onCmdNew(FXObject*, FXSelector, void*)
{
    const FXString dataFile = AskFile(this, TEXT_NEW_TITLE, TEXT_TREE_PATTERNS, SELECTFILE_ANY);
    if (dataFile.empty()) return 1;
    if (NewTreeReplacesSomething(FxStringToWide(dataFile)) &&
        ShowMessage(TEXT_NEW_TITLE, TEXT_REPLACE, MESSAGE_YESNO) != MESSAGE_RESULT_YES)
        return 1;
    const FXString vmxFile = AskFile(this, TEXT_VMX_TITLE, TEXT_VMX_PATTERNS, SELECTFILE_EXISTING);
    if (vmxFile.empty()) return 1;

    boost::shared_ptr<CVEKNode> root(new CVEKNode);
    root->directory = FxStringToWide(FXPath::directory(vmxFile));
    root->directoryAbsolute = vmwareOption.vekNodeAbsolute;
    root->vmxFile = FxStringToWide(FXPath::name(vmxFile));
    std::wstring displayName;
    const std::wstring vmxPath = root->directory + L"/" + root->vmxFile;
    if (!ReadVmxDisksFromFile(vmxPath, root->hardDisks, displayName,
                              vmwareOption.createIndependentDiskChild) ||
        root->hardDisks.empty()) {
        ShowMessage(TEXT_CAPTION_ERROR, VmxNotReadText(vmxPath, TEXT_CANNOT_READ_VMX),
                    MESSAGE_ERROR, vmxPath.c_str());
        return 1;
    }
    root->parent = nullptr;
    if (vmwareOption.setDisplayName && !displayName.empty()) {
        root->title = displayName;
    } else {
        SplitExtension(root->vmxFile, &root->title, nullptr);
    }
    // Refused before the tab opens: no tree file is written for a name it cannot hold.
    std::wstring unstorable;
    if (FindUnstorablePath(*root, FxStringToWide(dataFile), unstorable)) {
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_NAME_NOT_STORABLE, MESSAGE_ERROR,
                    WithCharacterCodes(unstorable).c_str());
        return 1;
    }
    AddTab(root, FxStringToWide(dataFile), vmwareOption.datVekAbsolute,
           FxStringToWide(FXPath::title(dataFile)), false, true);
    return 1;
}

long CMainFrame::onCmdOpenTabs(FXObject*, FXSelector, void*)
{
    std::vector<bool> opened;
    for (const SettingsTab& tab : pendingTabs) {
        opened.push_back(OpenDataFile(tab.path, tab.pathAbsolute, tab.title));
        if (!opened.back())
            ShowMessage(TEXT_CAPTION_ERROR, TEXT_CANNOT_OPEN_TREE, MESSAGE_ERROR,
                        tab.path.c_str());
    }
    pendingTabs.clear();
    const int index = RestoreTabIndex(restoreIndex, opened);
    if (index < 0 || tabs.empty()) {
        currentTab = -1;
        return 1;
    }
    tabBook->setCurrent(index, TRUE);
    return 1;
}

long CMainFrame::onCmdTabChanged(FXObject*, FXSelector, void* data)
{
    const int index = (int)(FXival)data;
    currentTab = tabs.empty() ? -1 : index;
    if (currentTab >= 0 && currentTab < (int)tabs.size()) ShowTab(currentTab);
    else ShowNoTab();
    return 1;
}

long CMainFrame::onFocusInTab(FXObject* sender, FXSelector, void*)
{
    const int index = TabIndexOf(sender);
    currentTab = index;
    if (index < 0) return 0;
    ShowTab(index);
    return 1;
}

long CMainFrame::onCmdTabMenu(FXObject* sender, FXSelector, void* data)
{
    const int index = TabIndexOf(sender);
    if (index >= 0) currentTab = index;
    const FXEvent* event = static_cast<const FXEvent*>(data);
    FXMenuPane pane(this);
    new FXMenuCommand(&pane, g_messageTable.GetMessage(TEXT_TAB_CLOSE), NULL, this, ID_TAB_CLOSE);
    new FXMenuCommand(&pane, g_messageTable.GetMessage(TEXT_TAB_EDIT), NULL, this, ID_TAB_EDIT);
    pane.create();
    pane.popup(NULL, event->root_x + 1, event->root_y + 1);
    getApp()->runModalWhileShown(&pane);
    return 1;
}

long CMainFrame::onCmdTabClose(FXObject*, FXSelector, void*)
{
    if (currentTab < 0 || currentTab >= (int)tabs.size()) return 1;
    const TAB_CLOSE_RESULT result =
        DecideTabClose(currentTab, tabBook->getCurrent(), (int)tabs.size());
    // The item's own right-press handler may still be on the stack (this command comes from
    // its popup): the pair leaves the tab book now and is deleted by a chore.
    TAB_ENTRY closed = tabs[currentTab];
    closed.item->reparent(closedTabs);
    closed.frame->reparent(closedTabs);
    getApp()->addChore(this, ID_DELETE_CLOSED_TABS);
    tabs.erase(tabs.begin() + currentTab);
    currentTab = result.currentTab;
    if (result.shownTab >= 0) tabBook->setCurrent(result.shownTab, FALSE);
    if (result.showAgain) ShowTab(result.shownTab);
    if (tabs.empty()) ShowNoTab();
    tabBook->setFocus();
    return 1;
}

long CMainFrame::onChoreDeleteClosedTabs(FXObject*, FXSelector, void*)
{
    // The item first, then its page, which releases the page's node tree.
    while (FXWindow* window = closedTabs->getFirst()) delete window;
    return 1;
}

long CMainFrame::onCmdTabEdit(FXObject*, FXSelector, void*)
{
    if (currentTab < 0 || currentTab >= (int)tabs.size()) return 0;
    FXMenuTabItem* item;
    CVMwareFrame* frame;
    GetTab(currentTab, item, frame);
    if (!frame) return 0;
    const std::wstring executableDirectory = GetExecutableDirectory();
    if (executableDirectory.empty()) return 0;
    CTabEditDialog dialog(this);
    dialog.relativeExists =
        ToRelativePath(executableDirectory, frame->dataFilePath, dialog.relativePath);
    dialog.title = FxStringToWide(item->getText());
    dialog.absolutePath = frame->dataFilePath;
    dialog.absoluteChosen = frame->dataPathAbsolute;
    if (dialog.execute(PLACEMENT_OWNER)) {
        item->setText(WideToFxString(dialog.title));
        if (dialog.relativeExists) frame->dataPathAbsolute = dialog.absoluteChosen;
    }
    return 1;
}
