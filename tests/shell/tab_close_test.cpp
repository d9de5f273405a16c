// Which tab is current and which is shown after a tab closes.
#include "shell/tab_close.h"

#include <gtest/gtest.h>

namespace {

// A row holds the closed tab, the shown tab and the tab count before the close, then the expected
// current and shown indexes afterwards and whether the shown tab must be displayed again.
struct Case {
    const char* name;
    int closed, shown, count;
    int currentTab, shownTab;
    bool showAgain;
};

// Current stays at the closed index, or moves one back when the last tab closed. The shown index
// drops by one if a tab before it closed. -1 means no tab.
TEST(DecideTabClose, Table)
{
    const Case cases[] = {
        {"only tab", 0, 0, 1, -1, -1, false},
        {"shown first of three", 0, 0, 3, 0, 0, true},
        {"shown middle of three", 1, 1, 3, 1, 1, true},
        {"shown last of three", 2, 2, 3, 1, 1, true},
        {"hidden before the shown one", 0, 2, 4, 0, 1, false},
        {"hidden after the shown one", 3, 1, 4, 2, 1, false},
        {"hidden last, shown first", 2, 0, 3, 1, 0, false},
        {"nothing shown", 1, -1, 3, 1, -1, false},
    };
    for (const Case& c : cases) {
        TAB_CLOSE_RESULT r = DecideTabClose(c.closed, c.shown, c.count);
        EXPECT_EQ(c.currentTab, r.currentTab) << c.name;
        EXPECT_EQ(c.shownTab, r.shownTab) << c.name;
        EXPECT_EQ(c.showAgain, r.showAgain) << c.name;
    }
}

}  // namespace
