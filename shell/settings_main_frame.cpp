// The main window's part of the settings file: its fields copied to and from SettingsData.
#include "shell/main_frame.h"

#include "shell/settings_file.h"
#include "vmtree/support/executable_path.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/text_index.h"

namespace {

enum {
    TEXT_SETTINGS_KEPT = 157,        // the unreadable settings file moved aside (%0), why (%1)
    TEXT_SETTINGS_NOT_KEPT = 158     // the unreadable settings file (%0) left in place, why (%1)
};

}  // namespace

bool CMainFrame::LoadSettings()
{
    SettingsData data;
    data.window = geometry;
    data.vmwareOption = vmwareOption;
    data.hardDiskExecuteOption = hardDiskExecuteOption;
    // A read that stops early leaves the defaults in what it did not reach.
    std::string unreadable;
    const bool whole = LoadSettingsFile(GetExecutableDirectory(), data, &unreadable);
    // One that cannot be read at all holds the user's tabs and options all the same: moved
    // aside now, before the new one is written at the end.
    if (!unreadable.empty()) {
        settingsUnreadable = Utf8ToWide(unreadable);
        settingsFileInTheWay =
            !KeepUnreadableSettingsFile(GetExecutableDirectory(), &keptSettingsFile);
    }
    geometry = data.window;
    vmwareOption = data.vmwareOption;
    hardDiskExecuteOption = data.hardDiskExecuteOption;
    restoreIndex = data.tabIndex;
    pendingTabs = data.tabs;
    return whole;
}

void CMainFrame::ShowUnreadableSettings()
{
    if (settingsUnreadable.empty())
        return;
    if (settingsFileInTheWay)
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_SETTINGS_NOT_KEPT, MESSAGE_ERROR,
                    (GetExecutableDirectory() + L"vek.dat").c_str(), settingsUnreadable.c_str());
    else
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_SETTINGS_KEPT, MESSAGE_ERROR,
                    keptSettingsFile.c_str(), settingsUnreadable.c_str());
    settingsUnreadable.clear();
}

bool CMainFrame::SaveSettings()
{
    // An unreadable file that could not be moved aside is not written over.
    if (settingsFileInTheWay)
        return false;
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
