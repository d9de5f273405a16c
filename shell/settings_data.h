// What the settings file "vek.dat" keeps from one run to the next, as plain data: the main
// window copies its fields in before writing and out after reading.
#ifndef SHELL_SETTINGS_DATA_H
#define SHELL_SETTINGS_DATA_H

#include "vmtree/model/vek_options.h"

#include <string>
#include <vector>

// The window's saved geometry; state 0 normal, 1 maximized, 2 minimized.
struct WindowData {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int state = 0;
};

// One tab: its label, the absolute path of its tree data file, and whether the file lists
// that path absolute (otherwise relative to the executable's folder).
struct SettingsTab {
    std::wstring title;
    std::wstring path;
    bool pathAbsolute = true;
};

struct SettingsData {
    WindowData window;
    VMWARE_OPTION vmwareOption;
    HARD_DISK_EXECUTE_OPTION hardDiskExecuteOption;
    // Written: the tab book's current index (-1 without a shown tab). Read: the restore
    // index, the tab to select once the listed tabs are open.
    int tabIndex = 0;
    std::vector<SettingsTab> tabs;
};

#endif
