// The embedded icons: each loads as the main window loads it (FXGIFIcon with the toolkit's
// defaults), has its size, and shows through exactly where its GIF is transparent. The
// screenshots show them large and, at real size, every overlay over every node icon.
#include "tests/shell/icon_cases.h"
#include "tests/xsupport/x_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A colour no icon uses, to see where an icon lets the background through.
const FXColor kMarker = FXRGB(255, 0, 255);

// Draws the icons at (0, 0) over a canvas filled with back and reads the pixels back.
std::unique_ptr<FXImage> DrawOver(FXColor back, int size, const std::vector<FXIcon*>& icons)
{
    std::unique_ptr<FXImage> canvas(new FXImage(TestApp(), nullptr, IMAGE_KEEP, size, size));
    canvas->create();
    {
        FXDCWindow dc(canvas.get());
        dc.setForeground(back);
        dc.fillRectangle(0, 0, size, size);
        for (FXIcon* icon : icons)
            dc.drawIcon(icon, 0, 0);
    }
    canvas->restore();
    return canvas;
}

TEST(Icons, LoadWithTheirSizeAndShowThroughExactlyWhereTransparent)
{
    ArmWatchdog(60);
    for (const IconCase& c : kIconCases) {
        SCOPED_TRACE(c.name);
        FXGIFIcon icon(TestApp(), c.data);
        ASSERT_EQ(icon.getWidth(), c.size);
        ASSERT_EQ(icon.getHeight(), c.size);
        // The pixels as loaded; the toolkit drops them once the icon is created.
        std::vector<FXColor> pixels(icon.getData(), icon.getData() + c.size * c.size);
        icon.create();
        std::unique_ptr<FXImage> drawn = DrawOver(kMarker, c.size, {&icon});
        int transparentPixels = 0;
        for (int y = 0; y < c.size; ++y)
            for (int x = 0; x < c.size; ++x) {
                const FXColor loaded = pixels[y * c.size + x];
                const FXColor shown = drawn->getPixel(x, y);
                if (FXALPHAVAL(loaded) == 0) {
                    ++transparentPixels;
                    EXPECT_EQ(shown, kMarker) << "at " << x << "," << y;
                } else {
                    EXPECT_EQ(FXREDVAL(shown), FXREDVAL(loaded)) << "at " << x << "," << y;
                    EXPECT_EQ(FXGREENVAL(shown), FXGREENVAL(loaded)) << "at " << x << "," << y;
                    EXPECT_EQ(FXBLUEVAL(shown), FXBLUEVAL(loaded)) << "at " << x << "," << y;
                }
            }
        if (c.transparent) {
            const int last = c.size - 1;
            EXPECT_EQ(drawn->getPixel(0, 0), kMarker);
            EXPECT_EQ(drawn->getPixel(last, 0), kMarker);
            EXPECT_EQ(drawn->getPixel(0, last), kMarker);
            EXPECT_EQ(drawn->getPixel(last, last), kMarker);
        } else {
            EXPECT_EQ(transparentPixels, 0);
        }
    }
}

// An overlay leaves the node icon visible around its badge, and the badge covers the node.
TEST(Icons, OverlaysLeaveTheNodeIconVisible)
{
    ArmWatchdog(60);
    std::vector<std::unique_ptr<FXGIFIcon>> tree;
    for (int i = 0; i < kVekTreeIconCount; ++i) {
        tree.emplace_back(new FXGIFIcon(TestApp(), kVekTreeIconData[i]));
        tree.back()->create();
    }
    for (int node = 0; node < 3; ++node) {
        std::unique_ptr<FXImage> bare = DrawOver(kMarker, 16, {tree[node].get()});
        for (int overlay = 3; overlay < 6; ++overlay) {
            SCOPED_TRACE("node " + std::to_string(node) + ", overlay " + std::to_string(overlay));
            std::unique_ptr<FXImage> both = DrawOver(kMarker, 16, {tree[node].get(), tree[overlay].get()});
            std::unique_ptr<FXImage> badge = DrawOver(kMarker, 16, {tree[overlay].get()});
            int nodeShown = 0, badgeShown = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    if (badge->getPixel(x, y) != kMarker) {
                        EXPECT_EQ(both->getPixel(x, y), badge->getPixel(x, y));
                        ++badgeShown;
                    } else if (bare->getPixel(x, y) != kMarker) {
                        EXPECT_EQ(both->getPixel(x, y), bare->getPixel(x, y));
                        ++nodeShown;
                    }
                }
            EXPECT_GE(badgeShown, 40);   // a badge big enough to read
            EXPECT_GE(nodeShown, 120);   // most of the node icon stays visible
        }
    }
}

// For a person to look at: every icon 8 times (the program icon 4 times) its size, then
// each node icon alone and with each overlay at real size, on the window colour and on white.
TEST(Icons, Screenshot)
{
    ArmWatchdog(60);
    FXApp* app = TestApp();
    FXMainWindow* window = new FXMainWindow(app, "Icons", nullptr, nullptr, DECOR_ALL, 0, 0, 1200, 420);
    FXVerticalFrame* rows = new FXVerticalFrame(window, LAYOUT_FILL);
    FXHorizontalFrame* large = new FXHorizontalFrame(rows, LAYOUT_FILL_X);
    std::vector<std::unique_ptr<FXGIFIcon>> scaled;  // labels do not own their icons
    for (const IconCase& c : kIconCases) {
        scaled.emplace_back(new FXGIFIcon(app, c.data, FXRGB(192, 192, 192), IMAGE_KEEP));
        scaled.back()->scale(128, 128, 0);
        new FXLabel(large, c.name, scaled.back().get(), ICON_ABOVE_TEXT | LAYOUT_TOP);
    }
    const int cell = 28;
    std::vector<FXGIFIcon*> tree;
    for (int i = 0; i < kVekTreeIconCount; ++i) {
        tree.push_back(new FXGIFIcon(app, kVekTreeIconData[i]));
        tree.back()->create();
    }
    FXImage* composite = new FXImage(app, nullptr, 0, 8 * cell, 3 * cell);
    composite->create();
    {
        FXDCWindow dc(composite);
        dc.setForeground(app->getBaseColor());
        dc.fillRectangle(0, 0, 4 * cell, 3 * cell);
        dc.setForeground(FXRGB(255, 255, 255));
        dc.fillRectangle(4 * cell, 0, 4 * cell, 3 * cell);
        for (int half = 0; half < 2; ++half)
            for (int node = 0; node < 3; ++node)
                for (int overlay = 0; overlay < 4; ++overlay) {
                    const int x = half * 4 * cell + overlay * cell + 6, y = node * cell + 6;
                    dc.drawIcon(tree[node], x, y);
                    if (overlay > 0)
                        dc.drawIcon(tree[overlay + 2], x, y);
                }
    }
    new FXImageFrame(rows, composite, FRAME_NONE | LAYOUT_TOP);
    window->create();
    window->show(PLACEMENT_SCREEN);
    FlushEvents();
    EXPECT_FALSE(SaveScreenshot("shell_icons").empty());
    delete window;
    delete composite;
    for (FXGIFIcon* icon : tree)
        delete icon;
}

}  // namespace
