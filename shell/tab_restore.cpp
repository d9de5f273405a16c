/*
 * Counts opened tabs, moving the restore index back past failed ones, then clamps it.
 */
#include "shell/tab_restore.h"

int RestoreTabIndex(int restoreIndex, const std::vector<bool>& opened)
{
    int index = restoreIndex;
    int openCount = 0;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (opened[i])
            ++openCount;
        else if (static_cast<long long>(i) <= index)
            --index;
    }
    if (openCount == 0)
        return -1;
    // Example: index 2, opened {false, true, true} gives 1.
    return index < 0 || index >= openCount ? 0 : index;
}
