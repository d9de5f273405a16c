// The property dialog of one child disk: its parent link (the parentFileNameHint of its
// descriptor) edited as text, picked with a file dialog, and turned into its absolute or
// relative form against the folder that holds the disk.
#ifndef VMTREE_UI_HARD_DISK_IMAGE_PROPERTY_DIALOG_H
#define VMTREE_UI_HARD_DISK_IMAGE_PROPERTY_DIALOG_H

#include "vmtree/ui/base_dialog.h"

#include <string>

class CHardDiskImagePropertyDialog : public CVDialogBase {
    FXDECLARE(CHardDiskImagePropertyDialog)
public:
    enum { ID_BROWSE = FXDialogBox::ID_LAST, ID_ABSOLUTE_FORM, ID_RELATIVE_FORM, ID_LAST };

    // Set by the caller before execute: the link being edited, read back after OK, and the
    // disk's own absolute path.
    std::wstring parentPath;
    std::wstring diskPath;

    explicit CHardDiskImagePropertyDialog(FXWindow* owner);
    // Shows the link; 1 after OK, 0 after Cancel.
    virtual FXuint execute(FXuint placement = PLACEMENT_OWNER);

    // OK keeps the dialog open, with an error box, while the link is empty or no valid path.
    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);
    long onCmdBrowse(FXObject* sender, FXSelector selector, void* data);
    long onCmdPathForm(FXObject* sender, FXSelector selector, void* data);

    // For tests: the widgets.
    FXTextField* PathField() const { return pathField; }
    bool IsAbsoluteForm() const { return absoluteForm; }

protected:
    CHardDiskImagePropertyDialog() {}

private:
    FXTextField* pathField = nullptr;
    FXButton* browseButton = nullptr;
    FXButton* absoluteButton = nullptr;
    FXButton* relativeButton = nullptr;
    // The form a browsed file is put in.
    bool absoluteForm = true;

    CHardDiskImagePropertyDialog(const CHardDiskImagePropertyDialog&);
    CHardDiskImagePropertyDialog& operator=(const CHardDiskImagePropertyDialog&);
};

// Asks for the new parent link of the disk at diskPath, showing parentPath, on a dialog
// centred on owner: true with newPath set after OK (also when the text was not changed).
bool RunHardDiskImagePropertyDialog(FXWindow* owner, const std::wstring& diskPath,
                                    const std::wstring& parentPath, std::wstring& newPath);

#endif
