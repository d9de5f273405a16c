/*
 * Works out, from the indexes before the close, which tab is current and which is shown once one
 * tab is gone.
 */
#include "shell/tab_close.h"

TAB_CLOSE_RESULT DecideTabClose(int closedIndex, int shownIndex, int count)
{
    const int left = count - 1;
    if (left <= 0) return {-1, -1, false};
    TAB_CLOSE_RESULT result;
    // Example: count 3, closing index 2 leaves 2 tabs, so current becomes 1.
    result.currentTab = closedIndex >= left ? left - 1 : closedIndex;
    result.showAgain = false;
    if (shownIndex < 0) {
        result.shownTab = -1;
    } else if (shownIndex > closedIndex) {
        result.shownTab = shownIndex - 1;
    } else if (shownIndex == closedIndex) {
        result.shownTab = closedIndex >= left ? left - 1 : closedIndex;
        result.showAgain = true;
    } else {
        result.shownTab = shownIndex;
    }
    return result;
}
