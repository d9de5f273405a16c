// The about box: the program's icon and three lines of text.
#ifndef SHELL_ABOUT_DIALOG_H
#define SHELL_ABOUT_DIALOG_H

#include "vmtree/ui/base_dialog.h"

class CAboutDialog : public CVDialogBase {
    FXDECLARE(CAboutDialog)
public:
    // The icons belong to the caller and must outlive the box.
    CAboutDialog(FXWindow* owner, FXIcon* miniIcon, FXIcon* icon);

private:
    CAboutDialog() {}
    CAboutDialog(const CAboutDialog&);
    CAboutDialog& operator=(const CAboutDialog&);
};

#endif
