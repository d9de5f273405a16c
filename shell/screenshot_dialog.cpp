/*
 * A resizable preview dialog that shows one owned image in two views stacked in a switcher: an
 * FXImageView at actual size and a CStretchImageView. A check button chooses which panel is
 * current. SetImage hands the same image to both views and deletes the image it replaces only
 * after both have dropped it. The destructor likewise detaches both views before deleting the last
 * image.
 */
#include "shell/screenshot_dialog.h"

#include "shell/fixed_dialog_options.h"

namespace {

enum { TEXT_CLOSE = 1, TEXT_TITLE = 113, TEXT_STRETCH = 114 };

// Unlike the fixed dialogs, the user may resize the preview.
const FXuint PREVIEW_OPTIONS = FIXED_DIALOG_OPTIONS | DECOR_SHRINKABLE | DECOR_STRETCHABLE;
// Window size in pixels: 392 by 318.
const FXint PREVIEW_WIDTH = 12 * 33 - 4;
const FXint PREVIEW_HEIGHT = 11 * 30 - 12;

}  // namespace

// The Close button's ID_ACCEPT goes straight to the base handler.
FXDEFMAP(CScreenShotDialog) CScreenShotDialogMap[] = {
    FXMAPFUNC(SEL_COMMAND, FXDialogBox::ID_ACCEPT, FXDialogBox::onCmdAccept),
    FXMAPFUNC(SEL_COMMAND, CScreenShotDialog::ID_STRETCH, CScreenShotDialog::onCmdStretch),
};

FXIMPLEMENT(CScreenShotDialog, FXDialogBox, CScreenShotDialogMap,
            ARRAYNUMBER(CScreenShotDialogMap))

CScreenShotDialog::CScreenShotDialog(FXWindow* owner)
    : CVDialogBase(owner, g_messageTable.GetMessage(TEXT_TITLE), PREVIEW_OPTIONS, 0, 0,
                   PREVIEW_WIDTH, PREVIEW_HEIGHT, 0, 0, 0, 0, 0, 0)
{
    // Made first with LAYOUT_SIDE_BOTTOM, the button row takes the bottom strip before the view
    // area fills the rest.
    FXHorizontalFrame* buttons = new FXHorizontalFrame(
        this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | PACK_UNIFORM_WIDTH, 0, 0, 0, 0, 4, 4, 4, 4,
        4, 4);
    new FXButton(buttons, g_messageTable.GetMessage(TEXT_CLOSE), NULL, this, ID_ACCEPT,
                 BUTTON_DEFAULT | BUTTON_INITIAL | FRAME_RAISED | FRAME_THICK | LAYOUT_RIGHT, 0,
                 0, 0, 0, 20, 20, 2, 2);
    stretchCheck = new FXCheckButton(buttons, g_messageTable.GetMessage(TEXT_STRETCH), this,
                                     ID_STRETCH, CHECKBUTTON_NORMAL, 0, 0, 0, 0, 2, 2, 2, 2);
    FXHorizontalFrame* area = new FXHorizontalFrame(
        this, FRAME_SUNKEN | FRAME_THICK | LAYOUT_FILL, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
    switcher = new FXSwitcher(area, LAYOUT_FILL, 0, 0, 0, 0, 4, 4, 4, 4);
    // Child order in the switcher is the panel index: imageView is PANEL_ACTUAL_SIZE (0) and
    // stretchView PANEL_STRETCHED (1), so reordering these lines breaks onCmdStretch.
    imageView = new FXImageView(switcher, NULL, this, ID_VIEW, LAYOUT_FILL);
    stretchView = new CStretchImageView(switcher, this, ID_VIEW, LAYOUT_FILL, 0, 0, 0, 0);
}

CScreenShotDialog::~CScreenShotDialog()
{
    // Both views drop the image before it is deleted, so neither holds a dangling pointer while
    // the children are destroyed.
    imageView->setImage(NULL);
    stretchView->SetImage(NULL);
    delete image;
}

void CScreenShotDialog::SetImage(FXImage* newImage)
{
    FXImage* old = image;
    image = newImage;
    imageView->setImage(newImage);
    stretchView->SetImage(newImage);
    // The old image is deleted only after both views point at the new one; passing the same image
    // again keeps it alive.
    if (old && old != newImage) delete old;
}

long CScreenShotDialog::onCmdStretch(FXObject*, FXSelector, void*)
{
    // Checked shows the stretched panel; any other state shows the actual size.
    switcher->setCurrent(stretchCheck->getCheck() == TRUE ? PANEL_STRETCHED : PANEL_ACTUAL_SIZE);
    return 1;
}
