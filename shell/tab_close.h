// What closing a tab does to the main window's current tab and to the shown one.
#ifndef SHELL_TAB_CLOSE_H
#define SHELL_TAB_CLOSE_H

struct TAB_CLOSE_RESULT {
    int currentTab;   // the tab the tab commands act on afterwards; -1: none left
    int shownTab;     // the tab the tab book shows afterwards; -1: none left
    bool showAgain;   // another tab is now shown: its explanation and screenshot are due
};

// closedIndex is the tab being closed, shownIndex the tab shown before (-1: none), count the
// number of tabs before. The shown tab stays shown when another one closes; when the shown
// one closes, the tab after it (or the new last one) is shown. The tab book reports neither
// by itself, since its index either stays or moves onto another tab without a notice.
TAB_CLOSE_RESULT DecideTabClose(int closedIndex, int shownIndex, int count);

#endif
