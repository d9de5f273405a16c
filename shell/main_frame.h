// The program's main window: the menus, the tab book with one tree page per open tree data
// file, the status line, the preview window, the icons and the two option records. The tree
// pages reach it only through IVEKMainFrame.
#ifndef SHELL_MAIN_FRAME_H
#define SHELL_MAIN_FRAME_H

#include <fx.h>

#include <memory>
#include <string>
#include <vector>

#include "vmtree/vmware/vmware_frame.h"
#include "shell/settings_data.h"
#include "shell/tab_book_window.h"
#include "vmtree/page/vek_main_frame.h"
#include "vmtree/ui/output_message.h"

class CScreenShotDialog;

class CMainFrame : public FXMainWindow, public IVEKMainFrame, public COutputMessage {
    FXDECLARE(CMainFrame)
public:
    enum {
        ID_TABBOOK = FXMainWindow::ID_LAST,
        ID_NEW,
        ID_OPEN,
        ID_OPTION,
        ID_OPTION2,
        ID_HARD_DISK_EXECUTE_OPTION,
        ID_SHOW_PREVIEW,
        ID_UPDATE_STATES,
        ID_OPEN_TABS,
        ID_TAB_ITEM,
        ID_TAB_CLOSE,
        ID_TAB_EDIT,
        ID_ABOUT,
        ID_FONT,
        ID_STATUS_LINE,
        ID_DELETE_CLOSED_TABS,
        ID_LAST
    };

    // Builds the window and reads the settings file.
    explicit CMainFrame(FXApp* application);
    // Writes the settings file.
    virtual ~CMainFrame();

    virtual void create() override;
    virtual void detach() override;
    virtual void destroy() override;

    // IVEKMainFrame.
    virtual int Execute(const std::wstring& program, const std::wstring& argument) override;
    virtual int ExecuteVMwarePlayer(CVEKNode* node) override;
    virtual int ExecuteSecond(CVEKNode* node) override;
    virtual void SetStatusText(const std::wstring& text) override;
    virtual VMWARE_OPTION* GetVMwareOption() override { return &vmwareOption; }
    virtual HARD_DISK_EXECUTE_OPTION* GetHardDiskExecuteOption() override
    {
        return &hardDiskExecuteOption;
    }
    virtual bool IsPreviewShown() override;
    virtual void SetPreviewImage(FXImage* image) override;
    virtual FXIcon* GetIcon(int index) override { return treeIcons[index]; }
    virtual FXIcon* const* GetIcons() override { return treeIcons; }

    // Opens the tree data file at path as a new tab that becomes the current one; false
    // (no tab) when it is not a readable tree data file.
    bool OpenDataFile(const std::wstring& path, bool pathAbsolute, const std::wstring& title);
    // The two parts of tab index (which must exist).
    void GetTab(int index, FXMenuTabItem*& item, CVMwareFrame*& frame) const;
    int GetTabCount() const { return (int)tabs.size(); }
    int GetCurrentTab() const { return currentTab; }
    FXTabBook2* GetTabBook() const { return tabBook; }
    CScreenShotDialog* GetPreview() const { return preview; }

    bool LoadSettings();
    bool SaveSettings();
    // Says in a box that the settings file could not be read and where it was kept (once).
    void ShowUnreadableSettings();

    long onCmdNew(FXObject* sender, FXSelector selector, void* data);
    long onCmdOpen(FXObject* sender, FXSelector selector, void* data);
    long onCmdOption(FXObject* sender, FXSelector selector, void* data);
    long onCmdOption2(FXObject* sender, FXSelector selector, void* data);
    long onCmdHardDiskExecuteOption(FXObject* sender, FXSelector selector, void* data);
    long onCmdShowPreview(FXObject* sender, FXSelector selector, void* data);
    long onCmdUpdateStates(FXObject* sender, FXSelector selector, void* data);
    long onCmdOpenTabs(FXObject* sender, FXSelector selector, void* data);
    long onCmdTabChanged(FXObject* sender, FXSelector selector, void* data);
    long onCmdTabMenu(FXObject* sender, FXSelector selector, void* data);
    long onCmdTabClose(FXObject* sender, FXSelector selector, void* data);
    long onCmdTabEdit(FXObject* sender, FXSelector selector, void* data);
    long onFocusInTab(FXObject* sender, FXSelector selector, void* data);
    long onClose(FXObject* sender, FXSelector selector, void* data);
    long onCmdMaximize(FXObject* sender, FXSelector selector, void* data);
    long onCmdMinimize(FXObject* sender, FXSelector selector, void* data);
    long onCmdAbout(FXObject* sender, FXSelector selector, void* data);
    long onCmdFont(FXObject* sender, FXSelector selector, void* data);
    long onUpdStatusLine(FXObject* sender, FXSelector selector, void* data);
    long onChoreDeleteClosedTabs(FXObject* sender, FXSelector selector, void* data);

private:
    struct TAB_ENTRY {
        FXMenuTabItem* item;
        CVMwareFrame* frame;
    };

    CMainFrame();
    CMainFrame(const CMainFrame&);
    CMainFrame& operator=(const CMainFrame&);

    void SetOptionDefaults();
    void BuildMenus();
    void LoadIcons();
    void PlaceWindow();
    // The index of the entry whose item is sender; -1 when there is none.
    int TabIndexOf(FXObject* sender) const;
    // A tab item and a tree page for root, appended to tabs and selected.
    void AddTab(const boost::shared_ptr<CVEKNode>& root, const std::wstring& path,
                bool pathAbsolute, const std::wstring& title, bool withToolTip, bool save);
    // The tree page's explanation and screenshot for tab index.
    void ShowTab(int index);
    // No tab: an empty status line and preview.
    void ShowNoTab();

    FXTabBook2* tabBook = nullptr;
    CScreenShotDialog* preview = nullptr;
    std::vector<TAB_ENTRY> tabs;
    FXMenuBar* menuBar = nullptr;
    FXMenuPane* menuPane1 = nullptr;
    FXMenuPane* menuPane2 = nullptr;
    FXMenuPane* menuPane3 = nullptr;
    FXStatusBar* statusBar = nullptr;
    VMWARE_OPTION vmwareOption;
    HARD_DISK_EXECUTE_OPTION hardDiskExecuteOption;
    int currentTab = -1;
    int restoreIndex = 0;
    std::vector<SettingsTab> pendingTabs;
    WindowData geometry;
    // A settings file there but unreadable: why (until the box said it), and where it was
    // moved aside; when it could not be moved, no new one is written over it at the end.
    std::wstring settingsUnreadable;
    std::wstring keptSettingsFile;
    bool settingsFileInTheWay = false;
    FXIcon* miniIcon = nullptr;
    FXIcon* icon = nullptr;
    FXIcon* treeIcons[6] = {};
    // Closed tabs wait here, out of the tab book, until the handlers that may still be
    // running for them have returned; a chore deletes them.
    FXHorizontalFrame* closedTabs = nullptr;
    // The font chosen by the font change, the application's normal font until the run ends
    // (the application does not delete a font it is given).
    std::unique_ptr<FXFont> chosenFont;
};

#endif
