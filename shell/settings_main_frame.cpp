// The main window's part of the settings file: its fields copied to and from SettingsData.
#include "shell/main_frame.h"

#include "shell/settings_file.h"
#include "vmtree/support/executable_path.h"
#include "vmtree/ui/fx_text.h"

bool CMainFrame::LoadSettings()
{
    SettingsData data;
    data.window = geometry;
    data.vmwareOption = vmwareOption;
    data.hardDiskExecuteOption = hardDiskExecuteOption;
    // A read that stops early leaves the defaults in what it did not reach.
    const bool whole = LoadSettingsFile(GetExecutableDirectory(), data);
    geometry = data.window;
    vmwareOption = data.vmwareOption;
    hardDiskExecuteOption = data.hardDiskExecuteOption;
    restoreIndex = data.tabIndex;
    pendingTabs = data.tabs;
    return whole;
}

bool CMainFrame::SaveSettings()
{
    // Runs in the destructor: nothing may escape.
    try {
        SettingsData data;
        data.window = WindowDataToSave(isMaximized() != FALSE, isMinimized() != FALSE,
                                       {getX(), getY(), getWidth(), getHeight(), 0}, geometry);
        data.vmwareOption = vmwareOption;
        data.hardDiskExecuteOption = hardDiskExecuteOption;
        data.tabIndex = tabBook->getCurrent();
        for (int i = 0; i < GetTabCount(); ++i) {
            FXMenuTabItem* item;
            CVMwareFrame* frame;
            GetTab(i, item, frame);
            if (!frame) continue;
            data.tabs.push_back(
                {FxStringToWide(item->getText()), frame->dataFilePath, frame->dataPathAbsolute});
        }
        return SaveSettingsFile(GetExecutableDirectory(), data);
    } catch (...) {
        return false;
    }
}
