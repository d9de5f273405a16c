#include "tests/xsupport/recording_main_frame.h"

#include <cstdlib>

#include "tests/xsupport/x_app.h"
#include "vmtree/model/vek_node.h"
#include "vmtree/support/wide_text.h"

namespace {

const FXint ICON_SIZE = 16;
const FXColor CLEAR = FXRGBA(0, 0, 0, 0);

// A filled box with a dark frame: the node icons (root, inner node, leaf).
FXIcon* NodeIcon(FXApp* app, FXColor fill, bool folded)
{
    FXIcon* icon = new FXIcon(app, NULL, 0, IMAGE_OWNED | IMAGE_KEEP, ICON_SIZE, ICON_SIZE);
    for (FXint y = 0; y < ICON_SIZE; ++y)
        for (FXint x = 0; x < ICON_SIZE; ++x) {
            const bool inside = x >= 1 && x <= 14 && y >= 2 && y <= 13;
            const bool edge = inside && (x == 1 || x == 14 || y == 2 || y == 13);
            const bool fold = folded && x >= 10 && y <= 5 && x - 10 > y - 2;
            icon->setPixel(x, y, !inside || fold ? CLEAR : edge ? FXRGB(40, 40, 40) : fill);
        }
    return icon;
}

// A transparent icon with a dot of the given colour in its lower right corner.
FXIcon* OverlayIcon(FXApp* app, FXColor mark)
{
    FXIcon* icon = new FXIcon(app, NULL, 0, IMAGE_OWNED | IMAGE_KEEP, ICON_SIZE, ICON_SIZE);
    for (FXint y = 0; y < ICON_SIZE; ++y)
        for (FXint x = 0; x < ICON_SIZE; ++x) {
            const FXint dx = x - 11, dy = y - 11;
            const FXint distance = dx * dx + dy * dy;
            icon->setPixel(x, y, distance <= 12 ? mark : distance <= 20 ? FXRGB(255, 255, 255)
                                                                         : CLEAR);
        }
    return icon;
}

}  // namespace

RecordingMainFrame::RecordingMainFrame(FXApp* app, FXint width, FXint height)
{
    window_ = new FXMainWindow(app, "VEK", NULL, NULL, DECOR_ALL, 0, 0, width, height);
    status_ = new FXLabel(window_, "", NULL,
                          LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | JUSTIFY_LEFT | FRAME_SUNKEN);
    FXHorizontalFrame* row = new FXHorizontalFrame(window_, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0,
                                                   0, 0, 0, 0, 0, 0);
    // Sized as a tab book sizes its pages: the page fills the space.
    pageParent_ = new FXSwitcher(row, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
    preview_ = new FXImageView(row, NULL, NULL, 0,
                               LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y | FRAME_SUNKEN, 0, 0, 240, 0);
    icons_[0] = NodeIcon(app, FXRGB(70, 110, 200), false);
    icons_[1] = NodeIcon(app, FXRGB(120, 170, 230), false);
    icons_[2] = NodeIcon(app, FXRGB(235, 225, 150), true);
    icons_[3] = OverlayIcon(app, FXRGB(220, 30, 30));
    icons_[4] = OverlayIcon(app, FXRGB(30, 170, 60));
    icons_[5] = OverlayIcon(app, FXRGB(240, 150, 0));
}

RecordingMainFrame::~RecordingMainFrame()
{
    preview_->setImage(NULL);
    delete window_;   // the page's items go with it, before the icons they draw
    for (FXIcon* icon : icons_) delete icon;
}

void RecordingMainFrame::Show()
{
    for (FXIcon* icon : icons_) icon->create();
    window_->create();
    window_->show(PLACEMENT_DEFAULT);
    window_->move(0, 0);
}

std::string RecordingMainFrame::SaveWindowScreenshot(const std::string& name)
{
    const std::string path = SaveScreenshot(name);
    if (path.empty()) return path;
    const std::string crop = std::to_string(window_->getWidth()) + "x" +
                             std::to_string(window_->getHeight()) + "+0+0";
    const std::string command = "convert '" + path + "' -crop " + crop + " +repage '" + path + "'";
    return std::system(command.c_str()) == 0 ? path : "";
}

int RecordingMainFrame::Execute(const std::wstring& program, const std::wstring& argument)
{
    executes.push_back({program, argument});
    return 0;
}

int RecordingMainFrame::ExecuteVMwarePlayer(CVEKNode* node)
{
    playerNodes.push_back(node);
    return Execute(vmware.VMwarePlayer, node->directory + L"/" + node->vmxFile);
}

int RecordingMainFrame::ExecuteSecond(CVEKNode* node)
{
    secondNodes.push_back(node);
    if (vmware.secondExecute.empty() ||
        (vmware.secondExecuteLeafNodeOnly && !node->children.empty()))
        return 0;
    return Execute(vmware.secondExecute, node->directory + L"/" + node->vmxFile);
}

void RecordingMainFrame::SetStatusText(const std::wstring& text)
{
    statusTexts.push_back(text);
    std::wstring shown;
    for (wchar_t unit : text)
        if (unit != L'\r') shown += unit;   // one line break per CR LF on the label
    status_->setText(WideToUtf8(shown).c_str());
}

void RecordingMainFrame::SetPreviewImage(FXImage* image)
{
    ++previewCalls;
    preview_->setImage(image);
    previewImage_.reset(image);
}

FXIcon* RecordingMainFrame::GetIcon(int index)
{
    return index >= 0 && index < 6 ? icons_[index] : nullptr;
}
