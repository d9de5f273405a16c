// The preview window: the screenshot of a suspended machine, at its actual size with
// scroll bars or stretched to the window. Made once by the main window and shown on demand;
// it owns the image it shows.
#ifndef SHELL_SCREENSHOT_DIALOG_H
#define SHELL_SCREENSHOT_DIALOG_H

#include "shell/stretch_image_view.h"
#include "vmtree/ui/base_dialog.h"

class CScreenShotDialog : public CVDialogBase {
    FXDECLARE(CScreenShotDialog)
public:
    enum { ID_STRETCH = FXDialogBox::ID_LAST, ID_VIEW, ID_LAST };
    enum { PANEL_ACTUAL_SIZE = 0, PANEL_STRETCHED = 1 };

    explicit CScreenShotDialog(FXWindow* owner);
    virtual ~CScreenShotDialog();

    // Takes image over (null: no image) and shows it in both views; the image held before,
    // when it is another one, is deleted once neither view refers to it.
    void SetImage(FXImage* image);
    FXImage* GetImage() const { return image; }

    long onCmdStretch(FXObject* sender, FXSelector selector, void* data);

private:
    CScreenShotDialog() {}
    CScreenShotDialog(const CScreenShotDialog&);
    CScreenShotDialog& operator=(const CScreenShotDialog&);

    FXCheckButton* stretchCheck = nullptr;
    FXSwitcher* switcher = nullptr;
    FXImageView* imageView = nullptr;
    CStretchImageView* stretchView = nullptr;
    FXImage* image = nullptr;
};

#endif
