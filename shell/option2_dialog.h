// The path forms: whether the tab list stores the tree data files, and a tree data file
// its new nodes' folders, as absolute paths or relative ones. Each pair of radio buttons is
// one choice, held as the id of the chosen button.
#ifndef SHELL_OPTION2_DIALOG_H
#define SHELL_OPTION2_DIALOG_H

#include "vmtree/model/vek_options.h"
#include "vmtree/ui/base_dialog.h"

class COption2Dialog : public CVDialogBase {
    FXDECLARE(COption2Dialog)
public:
    enum {
        ID_DAT_ABSOLUTE = FXDialogBox::ID_LAST,
        ID_DAT_RELATIVE,
        ID_NODE_ABSOLUTE,
        ID_NODE_RELATIVE,
        ID_LAST
    };

    explicit COption2Dialog(FXWindow* owner);

    bool datVekAbsolute = false;
    bool vekNodeAbsolute = false;
    FXint datPathType = ID_DAT_ABSOLUTE;
    FXint nodePathType = ID_NODE_ABSOLUTE;

    void CopyFrom(const VMWARE_OPTION& option);
    void CopyTo(VMWARE_OPTION& option) const;

    // The two flags into the choices, then the modal loop: 1 after OK, 0 after Cancel.
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR) override;

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);
    long onCmdDatPathType(FXObject* sender, FXSelector selector, void* data);
    long onUpdDatPathType(FXObject* sender, FXSelector selector, void* data);
    long onCmdNodePathType(FXObject* sender, FXSelector selector, void* data);
    long onUpdNodePathType(FXObject* sender, FXSelector selector, void* data);

private:
    COption2Dialog() {}
    COption2Dialog(const COption2Dialog&);
    COption2Dialog& operator=(const COption2Dialog&);
};

#endif
