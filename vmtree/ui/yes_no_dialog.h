// A fixed yes/no question (texts 93 and 94): the cancel confirmation of the progress dialog.
#ifndef VMTREE_UI_YES_NO_DIALOG_H
#define VMTREE_UI_YES_NO_DIALOG_H

#include "vmtree/ui/base_dialog.h"

class CYesNoDialog : public CVDialogBase {
    FXDECLARE(CYesNoDialog)
public:
    explicit CYesNoDialog(FXWindow* owner);
    // 1 for the default button (yes), 0 for the other one (no).
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR);

protected:
    CYesNoDialog() {}

private:
    CYesNoDialog(const CYesNoDialog&);
    CYesNoDialog& operator=(const CYesNoDialog&);
};

#endif
