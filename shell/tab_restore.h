// Which tab to select once the tabs listed in the settings file have been opened.
#ifndef SHELL_TAB_RESTORE_H
#define SHELL_TAB_RESTORE_H

#include <vector>

// restoreIndex is the index read from the settings file, opened[i] whether the i-th listed
// tab opened. Every tab that failed at or before the restore index moves it back by one, so
// the tab that was selected stays selected when an earlier one is missing. An index that
// then names no open tab gives the first tab; -1 when no tab opened.
int RestoreTabIndex(int restoreIndex, const std::vector<bool>& opened);

#endif
