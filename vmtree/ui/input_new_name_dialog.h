// Asks for a new name while showing the old one (texts 56 and 57).
#ifndef VMTREE_UI_INPUT_NEW_NAME_DIALOG_H
#define VMTREE_UI_INPUT_NEW_NAME_DIALOG_H

#include "vmtree/ui/base_dialog.h"

#include <string>

class CInputNewNameDialog : public CVDialogBase {
    FXDECLARE(CInputNewNameDialog)
public:
    // Set by the caller before execute; read back when execute returns non-zero.
    std::wstring oldName;
    std::wstring newName;

    explicit CInputNewNameDialog(FXWindow* owner);
    // Shows both names; 1 when accepted (the names are copied back), 0 when cancelled.
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR);

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);

protected:
    CInputNewNameDialog() {}

private:
    FXTextField* oldNameField = nullptr;
    FXTextField* newNameField = nullptr;

    CInputNewNameDialog(const CInputNewNameDialog&);
    CInputNewNameDialog& operator=(const CInputNewNameDialog&);
};

#endif
