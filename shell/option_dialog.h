// The general options: the programs that start a node, the second program's restriction
// and caption, and the flags of the node operations. The caller copies the option fields
// into the public members, runs execute and, when it returns 1, copies them back.
#ifndef SHELL_OPTION_DIALOG_H
#define SHELL_OPTION_DIALOG_H

#include <string>

#include "vmtree/model/vek_options.h"
#include "vmtree/ui/base_dialog.h"

class COptionDialog : public CVDialogBase {
    FXDECLARE(COptionDialog)
public:
    enum {
        ID_BROWSE_PLAYER = FXDialogBox::ID_LAST,
        ID_BROWSE_SECOND,
        ID_SECOND_LEAF_ONLY,
        ID_RENAME_NVRAM,
        ID_RENAME_VMX_EXTENSION,
        ID_SET_DISPLAY_NAME,
        ID_CREATE_INDEPENDENT_DISK_CHILD,
        ID_LAST
    };

    explicit COptionDialog(FXWindow* owner);

    std::wstring VMwarePlayer;
    std::wstring secondExecute;
    bool secondExecuteLeafNodeOnly = false;
    std::wstring secondExecuteName;
    bool renameVmxExtension = false;
    bool setDisplayName = false;
    bool createIndependentDiskChild = false;
    bool renameNvram = false;

    // The members from and into the option record (deleteMode and the path forms are not
    // this dialog's).
    void CopyFrom(const VMWARE_OPTION& option);
    void CopyTo(VMWARE_OPTION& option) const;

    // Members into the widgets, then the modal loop: 1 after OK, 0 after Cancel.
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR) override;

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);
    long onCmdBrowsePlayer(FXObject* sender, FXSelector selector, void* data);
    long onCmdBrowseSecond(FXObject* sender, FXSelector selector, void* data);

private:
    COptionDialog() {}
    COptionDialog(const COptionDialog&);
    COptionDialog& operator=(const COptionDialog&);

    FXTextField* playerField = nullptr;
    FXTextField* secondField = nullptr;
    FXCheckButton* secondLeafOnlyCheck = nullptr;
    FXTextField* secondNameField = nullptr;
    FXCheckButton* renameVmxExtensionCheck = nullptr;
    FXCheckButton* setDisplayNameCheck = nullptr;
    FXCheckButton* createIndependentDiskChildCheck = nullptr;
    FXCheckButton* renameNvramCheck = nullptr;
};

#endif
