// The small decisions of the settings file: integer and boolean texts, the geometry to
// save, and which tab is selected after the listed tabs were reopened.
#include "shell/settings_file.h"
#include "shell/tab_restore.h"
#include "shell/window_geometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The table fixes the accepted form: an optional single + or -, then one or more ASCII decimal
// digits with no spaces, whose value fits in int. Leading zeros and "-0" are fine, and one past
// INT_MAX or INT_MIN is rejected.
TEST(ParseDecimalInt, AcceptsOnlyASignedRunOfDigitsWithinInt)
{
    struct Case {
        const wchar_t* text;
        bool valid;
        int value;
    };
    const Case cases[] = {
        {L"0", true, 0},           {L"42", true, 42},          {L"+7", true, 7},
        {L"-1", true, -1},         {L"-0", true, 0},           {L"007", true, 7},
        {L"2147483647", true, INT_MAX},  {L"-2147483648", true, INT_MIN},
        {L"2147483648", false, 0}, {L"-2147483649", false, 0}, {L"99999999999999999999", false, 0},
        {L"", false, 0},           {L"+", false, 0},           {L"-", false, 0},
        {L"abc", false, 0},        {L"1.5", false, 0},         {L" 2", false, 0},
        {L"2 ", false, 0},         {L"1e3", false, 0},         {L"0x10", false, 0},
        {L"+-1", false, 0},        {L"\x0661", false, 0},  // an Arabic-Indic digit one
    };
    for (const Case& c : cases) {
        // std::string built from the wide range narrows each wchar_t to a char, which keeps the
        // trace readable for the ASCII cases.
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(c.text, c.text + wcslen(c.text)) << '"');
        // 12345 is a value no case expects, so the check below can tell that a rejected text
        // leaves value untouched.
        int value = 12345;
        EXPECT_EQ(ParseDecimalInt(c.text, value), c.valid);
        EXPECT_EQ(value, c.valid ? c.value : 12345);
    }
}

// Only the texts "1" and "+1" read as true, and "0", "+0" and "-0" as false. Anything else,
// including a missing or empty child, leaves the given default.
TEST(ReadXmlBool, KnowsOneAndZeroWithTheirSignsAndFallsBackOtherwise)
{
    struct Case {
        const char* element;  // the child "flag" as it stands in the file; empty: no child
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    const Case cases[] = {
        {"<flag>1</flag>", true, true},      {"<flag>+1</flag>", true, true},
        {"<flag>0</flag>", false, false},    {"<flag>+0</flag>", false, false},
        {"<flag>-0</flag>", false, false},   {"", false, true},
        {"<flag></flag>", false, true},      {"<flag>yes</flag>", false, true},
        {"<flag>true</flag>", false, true},  {"<flag>-1</flag>", false, true},
        {"<flag>01</flag>", false, true},    {"<flag> 1</flag>", false, true},
        {"<flag>1 </flag>", false, true},    {"<flag>2</flag>", false, true},
        {"<flag><![CDATA[1]]></flag>", true, true},
        {"<flag><x>1</x></flag>", false, true},
    };
    // Condensing is off so that " 1" and "1 " keep their spaces when they reach ReadXmlBool; with
    // condensing on, TinyXML trims them and both would read as 1. The setting is global and stays
    // off for later tests in the process.
    TiXmlBase::SetCondenseWhiteSpace(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        TiXmlDocument document;
        // Wrapping in root makes flag a child of RootElement(), and the empty case yields a root
        // with no child at all.
        document.Parse((std::string("<root>") + c.element + "</root>").c_str(), nullptr, TIXML_ENCODING_UTF8);
        ASSERT_FALSE(document.Error());
        // out starts opposite to the expected value, so a call that never writes out cannot pass
        // by chance.
        bool out = !c.whenDefaultFalse;
        ReadXmlBool(document.RootElement(), "flag", false, out);
        EXPECT_EQ(out, c.whenDefaultFalse);
        out = !c.whenDefaultTrue;
        ReadXmlBool(document.RootElement(), "flag", true, out);
        EXPECT_EQ(out, c.whenDefaultTrue);
    }
}

// The cases expect current as it is for a normal window. A maximized or minimized window keeps the
// loaded position and size, with state 1 for maximized and 2 for minimized; maximized wins when
// both flags are set.
TEST(WindowDataToSave, NormalWindowsSaveWhereTheyAreOthersKeepTheLoadedGeometry)
{
    // current and loaded differ in every field, so the result shows where each field came from.
    const WindowData current{10, 20, 800, 600, 0};
    const WindowData loaded{1, 2, 300, 200, 0};
    struct Case {
        const char* name;
        bool maximized, minimized;
        WindowData expected;
    };
    const Case cases[] = {
        {"normal", false, false, {10, 20, 800, 600, 0}},
        {"maximized", true, false, {1, 2, 300, 200, 1}},
        {"minimized", false, true, {1, 2, 300, 200, 2}},
        {"both flags", true, true, {1, 2, 300, 200, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowData saved = WindowDataToSave(c.maximized, c.minimized, current, loaded);
        EXPECT_EQ(saved.x, c.expected.x);
        EXPECT_EQ(saved.y, c.expected.y);
        EXPECT_EQ(saved.width, c.expected.width);
        EXPECT_EQ(saved.height, c.expected.height);
        EXPECT_EQ(saved.state, c.expected.state);
    }
}

// RestoreTabIndex counts only the tabs that opened. For stored 2 with {false, true, true}, one tab
// before the selected one failed, so the answer is 1. A selected tab that failed, or an index out
// of range or negative, gives 0; no opened tab gives -1.
TEST(RestoreTabIndex, KeepsTheSelectedTabWhenOthersFailToOpen)
{
    struct Case {
        const char* name;
        int stored;
        std::vector<bool> opened;
        int expected;
    };
    const Case cases[] = {
        {"all three open, second selected", 1, {true, true, true}, 1},
        {"first missing: the tab listed second is first now", 1, {false, true, true}, 0},
        {"the selected one missing: the first tab", 1, {true, false, true}, 0},
        {"the last missing: selection stays", 1, {true, true, false}, 1},
        {"the first two missing, third selected", 2, {false, false, true}, 0},
        {"the first missing, third selected", 2, {false, true, true}, 1},
        {"index past the tabs", 7, {true, true}, 0},
        {"index -1", -1, {true, true}, 0},
        {"index -1, first missing", -1, {false, true}, 0},
        {"no tab opened", 1, {false, false}, -1},
        {"no tab listed", 0, {}, -1},
        {"the largest index", INT_MAX, {true}, 0},
        {"the smallest index", INT_MIN, {false, true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RestoreTabIndex(c.stored, c.opened), c.expected);
    }
}

}  // namespace

namespace {

// On a 1280x1024 screen, width must be at least 200 and height at least 120. A window with 32
// columns on the screen at either edge fits, and one touching the edge from outside does not. The
// huge cases have sums like x + width beyond int, and they must still be rejected.
TEST(SavedGeometryFits, NeedsAUsableSizeAndAReachablePlaceOnTheScreen)
{
    struct Case {
        const char* name;
        WindowData window;
        bool fits;
    };
    const Case cases[] = {
        {"on the screen", {100, 100, 680, 440, 0}, true},
        {"the whole screen", {0, 0, 1280, 1024, 0}, true},
        {"first start: no size", {0, 0, 0, 0, 0}, false},
        {"too narrow", {100, 100, 199, 440, 0}, false},
        {"too low", {100, 100, 680, 119, 0}, false},
        {"the smallest size", {100, 100, 200, 120, 0}, true},
        {"negative size", {100, 100, -680, 440, 0}, false},
        {"right of the screen", {1280, 100, 680, 440, 0}, false},
        {"just reachable on the right", {1248, 100, 680, 440, 0}, true},
        {"left of the screen", {-680, 100, 680, 440, 0}, false},
        {"just reachable on the left", {-648, 100, 680, 440, 0}, true},
        {"above the screen", {100, -440, 680, 440, 0}, false},
        {"below the screen", {100, 1000, 680, 440, 0}, false},
        {"huge values", {2147483000, 2147483000, 2147483647, 2147483647, 0}, false},
        {"huge size from far left", {-2147483647 - 1, 0, 2147483647, 2147483647, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedGeometryFits(c.window, 1280, 1024), c.fits);
    }
}

}  // namespace
