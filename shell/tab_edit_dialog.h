// Edits a tab: its title, and whether the settings file lists its tree data file by its
// absolute path or relative to the program's folder (offered only when a relative form
// exists).
#ifndef SHELL_TAB_EDIT_DIALOG_H
#define SHELL_TAB_EDIT_DIALOG_H

#include <string>

#include "vmtree/ui/select_path_type_dialog.h"

class CTabEditDialog : public CSelectPathTypeBase {
    FXDECLARE(CTabEditDialog)
public:
    explicit CTabEditDialog(FXWindow* owner);

    std::wstring title;
    bool absoluteChosen = true;
    std::wstring absolutePath;
    std::wstring relativePath;
    bool relativeExists = false;

    using CSelectPathTypeBase::execute;
    // The title into its field, then the path-form dialog: 1 when accepted.
    virtual FXuint execute(FXuint placement) override;

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);

private:
    CTabEditDialog() {}
    CTabEditDialog(const CTabEditDialog&);
    CTabEditDialog& operator=(const CTabEditDialog&);

    FXTextField* titleField = nullptr;
};

#endif
