// The preview window (its ownership of the image, the two panels, stretching read back from
// the screen) and the about box.
#include "shell/about_dialog.h"
#include "shell/screenshot_dialog.h"
#include "shell/stretch_image_view.h"

#include "resources/icons/vek_icons.h"
#include "tests/xsupport/x_app.h"
#include "tests/xsupport/x_texts.h"
#include "tests/xsupport/x_widgets.h"
#include "tests/xsupport/x_window_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class MessageTexts : public ::testing::Environment {
    void SetUp() override { ASSERT_TRUE(LoadMessageTexts()); }
};
::testing::Environment* const g_texts = ::testing::AddGlobalTestEnvironment(new MessageTexts);

const FXColor RED = FXRGB(255, 0, 0);
const FXColor BLUE = FXRGB(0, 0, 255);
const FXColor GREEN = FXRGB(0, 255, 0);

// An image that counts its deletions.
int g_deletedImages = 0;
class CountedImage : public FXImage {
public:
    CountedImage(FXApp* app, FXint width, FXint height)
        : FXImage(app, NULL, IMAGE_KEEP | IMAGE_OWNED, width, height)
    {
    }
    ~CountedImage() override { ++g_deletedImages; }
};

// A created image: its left half red, its right half blue, its bottom row green.
CountedImage* TwoColourImage(FXint width, FXint height)
{
    CountedImage* image = new CountedImage(TestApp(), width, height);
    for (FXint y = 0; y < height; ++y)
        for (FXint x = 0; x < width; ++x)
            image->setPixel(x, y, y == height - 1 ? GREEN : x < width / 2 ? RED : BLUE);
    image->create();
    return image;
}

struct PreviewParts {
    FXCheckButton* stretch;
    FXSwitcher* switcher;
    FXImageView* actual;
    CStretchImageView* stretched;
};

PreviewParts PartsOf(CScreenShotDialog& dialog)
{
    return {WidgetsOf<FXCheckButton>(&dialog).at(0), WidgetsOf<FXSwitcher>(&dialog).at(0),
            WidgetsOf<FXImageView>(&dialog).at(0), WidgetsOf<CStretchImageView>(&dialog).at(0)};
}

void SetStretched(CScreenShotDialog& dialog, bool stretched)
{
    FXCheckButton* check = PartsOf(dialog).stretch;
    if ((check->getCheck() == TRUE) != stretched) ClickWidget(check);
    ASSERT_EQ(stretched, check->getCheck() == TRUE);
}

TEST(ScreenShotDialog, StartsEmptyOnTheActualSizePanelAtItsSize)
{
    CScreenShotDialog dialog(TestApp()->getRootWindow());
    dialog.create();
    dialog.show(PLACEMENT_SCREEN);
    FlushEvents();
    PreviewParts parts = PartsOf(dialog);
    EXPECT_EQ(392, dialog.getWidth());
    EXPECT_EQ(318, dialog.getHeight());
    EXPECT_TRUE(dialog.getDecorations() & DECOR_STRETCHABLE);
    EXPECT_TRUE(dialog.getDecorations() & DECOR_SHRINKABLE);
    EXPECT_FALSE(parts.stretch->getCheck());
    EXPECT_EQ(CScreenShotDialog::PANEL_ACTUAL_SIZE, parts.switcher->getCurrent());
    EXPECT_EQ(nullptr, parts.actual->getImage());
    EXPECT_EQ(nullptr, parts.stretched->GetImage());
    SaveScreenshot("preview_empty");

    // No image: switching changes only the panel, and the stretch view shows its back colour.
    SetStretched(dialog, true);
    EXPECT_EQ(CScreenShotDialog::PANEL_STRETCHED, parts.switcher->getCurrent());
    EXPECT_EQ(parts.stretched->getBackColor(),
              ScreenPixel(parts.stretched, parts.stretched->getWidth() / 2,
                          parts.stretched->getHeight() / 2));
    SetStretched(dialog, false);
    EXPECT_EQ(CScreenShotDialog::PANEL_ACTUAL_SIZE, parts.switcher->getCurrent());
    EXPECT_EQ(nullptr, dialog.GetImage());
    dialog.hide();
}

TEST(ScreenShotDialog, OwnsOneImageAtATime)
{
    g_deletedImages = 0;
    auto dialog = std::make_unique<CScreenShotDialog>(TestApp()->getRootWindow());
    dialog->create();
    PreviewParts parts = PartsOf(*dialog);
    CountedImage* first = TwoColourImage(8, 4);
    dialog->SetImage(first);
    EXPECT_EQ(first, parts.actual->getImage());
    EXPECT_EQ(first, parts.stretched->GetImage());
    EXPECT_EQ(0, g_deletedImages);

    dialog->SetImage(first);  // the same image again is kept
    EXPECT_EQ(0, g_deletedImages);

    CountedImage* second = TwoColourImage(8, 4);
    dialog->SetImage(second);  // the first goes once both views hold the second
    EXPECT_EQ(1, g_deletedImages);
    EXPECT_EQ(second, parts.actual->getImage());
    EXPECT_EQ(second, parts.stretched->GetImage());

    dialog->SetImage(NULL);  // null releases the current one and empties both views
    EXPECT_EQ(2, g_deletedImages);
    EXPECT_EQ(nullptr, parts.actual->getImage());
    EXPECT_EQ(nullptr, parts.stretched->GetImage());

    dialog->SetImage(TwoColourImage(8, 4));
    dialog.reset();  // the dialog deletes the image it holds
    EXPECT_EQ(3, g_deletedImages);
}

// The colours at the left and right quarter of the canvas's middle row, and its bottom row.
void ExpectStretchedOnScreen(CStretchImageView* canvas, const char* where)
{
    const FXint w = canvas->getWidth(), h = canvas->getHeight();
    EXPECT_EQ(RED, ScreenPixel(canvas, w / 4, h / 2)) << where;
    EXPECT_EQ(BLUE, ScreenPixel(canvas, 3 * w / 4, h / 2)) << where;
    EXPECT_EQ(RED, ScreenPixel(canvas, 0, 0)) << where;
    EXPECT_EQ(BLUE, ScreenPixel(canvas, w - 1, 0)) << where;
    // The image's one green row of four becomes the bottom quarter of the canvas.
    EXPECT_EQ(GREEN, ScreenPixel(canvas, w / 4, h - 1)) << where;
    EXPECT_EQ(GREEN, ScreenPixel(canvas, 3 * w / 4, h - h / 8)) << where;
    EXPECT_NE(GREEN, ScreenPixel(canvas, w / 4, h / 2 + h / 8)) << where;
}

TEST(ScreenShotDialog, StretchedImageFillsTheCanvasAndFollowsResizing)
{
    CScreenShotDialog dialog(TestApp()->getRootWindow());
    dialog.create();
    dialog.show(PLACEMENT_SCREEN);
    PreviewParts parts = PartsOf(dialog);
    dialog.SetImage(TwoColourImage(8, 4));
    SetStretched(dialog, true);
    FlushEvents();
    ExpectStretchedOnScreen(parts.stretched, "initial size");
    SaveScreenshot("preview_stretched");

    // Wider than high now: no aspect ratio is kept.
    dialog.resize(700, 300);
    FlushEvents();
    EXPECT_GT(parts.stretched->getWidth(), 600);
    ExpectStretchedOnScreen(parts.stretched, "resized");

    // The actual-size panel shows the image at 8 x 4 pixels in its corner.
    SetStretched(dialog, false);
    FlushEvents();
    EXPECT_EQ(CScreenShotDialog::PANEL_ACTUAL_SIZE, parts.switcher->getCurrent());
    SaveScreenshot("preview_actual_size");
    dialog.hide();
}

TEST(ScreenShotDialog, CloseButtonAndCloseBoxOnlyHideIt)
{
    CScreenShotDialog dialog(TestApp()->getRootWindow());
    dialog.create();
    CountedImage* image = TwoColourImage(8, 4);
    dialog.SetImage(image);
    g_deletedImages = 0;
    dialog.show(PLACEMENT_SCREEN);
    FlushEvents();
    FXButton* close = WidgetsOf<FXButton>(&dialog).at(0);
    EXPECT_EQ(g_messageTable.GetMessage(1), close->getText());
    ClickWidget(close);
    FlushEvents();
    EXPECT_FALSE(dialog.shown());
    dialog.show(PLACEMENT_SCREEN);
    FlushEvents();
    SendCloseRequest(&dialog);
    EXPECT_TRUE(RunEventsUntil([&] { return !dialog.shown(); }, 10));
    dialog.show(PLACEMENT_SCREEN);
    EXPECT_EQ(image, dialog.GetImage());
    EXPECT_EQ(0, g_deletedImages);
    dialog.hide();
}

TEST(StretchImageView, NothingIsDrawnOnAnEmptyCanvasOrFromAnEmptyImage)
{
    struct Case {
        FXint iw, ih, cw, ch;
        bool drawn;
    };
    const Case cases[] = {
        {8, 4, 100, 50, true}, {0, 4, 100, 50, false}, {8, 0, 100, 50, false},
        {8, 4, 0, 50, false},  {8, 4, 100, 0, false},  {1, 1, 1, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.drawn, CanStretchImage(c.iw, c.ih, c.cw, c.ch))
            << c.iw << " " << c.ih << " " << c.cw << " " << c.ch;

    // A paint that reaches a canvas squeezed to no width draws nothing and does not fault.
    CScreenShotDialog dialog(TestApp()->getRootWindow());
    dialog.create();
    dialog.show(PLACEMENT_SCREEN);
    dialog.SetImage(TwoColourImage(8, 4));
    SetStretched(dialog, true);
    FlushEvents();
    CStretchImageView* canvas = PartsOf(dialog).stretched;
    for (FXint width : {0, 1}) {
        canvas->resize(width, 40);
        FXEvent event = {};
        event.type = SEL_PAINT;
        event.rect.w = 10;
        event.rect.h = 10;
        EXPECT_EQ(1, canvas->handle(canvas, FXSEL(SEL_PAINT, 0), &event)) << width;
    }
    dialog.hide();
}

TEST(AboutDialog, ShowsTheIconAndThreeLines)
{
    FXGIFIcon miniIcon(TestApp(), vek_mini_icon);
    FXGIFIcon icon(TestApp(), vek_icon);
    miniIcon.create();
    icon.create();
    CAboutDialog dialog(TestApp()->getRootWindow(), &miniIcon, &icon);
    EXPECT_EQ(&miniIcon, dialog.getMiniIcon());
    AnswerModalWith([&](FXWindow* modal) {
        EXPECT_EQ(288, modal->getWidth());
        EXPECT_EQ(121, modal->getHeight());
        std::vector<FXLabel*> labels = WidgetsOf<FXLabel>(modal);
        std::vector<FXButton*> buttons = WidgetsOf<FXButton>(modal);
        // FXButton derives from FXLabel: four labels and the button.
        ASSERT_EQ(5u, labels.size());
        ASSERT_EQ(1u, buttons.size());
        EXPECT_EQ(&icon, labels[0]->getIcon());
        EXPECT_EQ((WidgetGeometry{12, 22, 36, 36}), GeometryOf(labels[0]));
        EXPECT_EQ(g_messageTable.GetMessage(116), labels[1]->getText());
        EXPECT_EQ(g_messageTable.GetMessage(117), labels[2]->getText());
        EXPECT_EQ(g_messageTable.GetMessage(118), labels[3]->getText());
        EXPECT_EQ((WidgetGeometry{60, 33, 216, 22}), GeometryOf(labels[2]));
        EXPECT_EQ((WidgetGeometry{108, 88, 72, 22}), GeometryOf(buttons[0]));
        // The focus chain leads to the button (the screen's focus needs a window manager).
        EXPECT_EQ(buttons[0], buttons[0]->getParent()->getFocus());
        EXPECT_EQ(buttons[0]->getParent(), modal->getFocus());
        SaveScreenshot("about_dialog");
        modal->handle(modal, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), NULL);
    });
    EXPECT_EQ(1u, dialog.execute(PLACEMENT_SCREEN));
}

}  // namespace
