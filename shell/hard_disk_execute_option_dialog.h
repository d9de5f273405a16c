// The two disk tools of a node's popup menu: each a program, a leaf-only restriction and a
// caption. The caller copies the fields in, runs execute and copies them back on 1.
#ifndef SHELL_HARD_DISK_EXECUTE_OPTION_DIALOG_H
#define SHELL_HARD_DISK_EXECUTE_OPTION_DIALOG_H

#include <string>

#include "vmtree/model/vek_options.h"
#include "vmtree/ui/base_dialog.h"

class CHardDiskExecuteOptionDialog : public CVDialogBase {
    FXDECLARE(CHardDiskExecuteOptionDialog)
public:
    enum {
        ID_BROWSE1 = FXDialogBox::ID_LAST,
        ID_LEAF_ONLY1,
        ID_BROWSE2,
        ID_LEAF_ONLY2,
        ID_LAST
    };

    explicit CHardDiskExecuteOptionDialog(FXWindow* owner);

    std::wstring hardDiskExecute1Path;
    bool hardDiskExecute1LeafNodeOnly = false;
    std::wstring hardDiskExecute1Name;
    std::wstring hardDiskExecute2Path;
    bool hardDiskExecute2LeafNodeOnly = false;
    std::wstring hardDiskExecute2Name;

    void CopyFrom(const HARD_DISK_EXECUTE_OPTION& option);
    void CopyTo(HARD_DISK_EXECUTE_OPTION& option) const;

    // Members into the widgets, then the modal loop: 1 after OK, 0 after Cancel.
    virtual FXuint execute(FXuint placement = PLACEMENT_CURSOR) override;

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);
    long onCmdBrowse1(FXObject* sender, FXSelector selector, void* data);
    long onCmdBrowse2(FXObject* sender, FXSelector selector, void* data);

private:
    CHardDiskExecuteOptionDialog() {}
    CHardDiskExecuteOptionDialog(const CHardDiskExecuteOptionDialog&);
    CHardDiskExecuteOptionDialog& operator=(const CHardDiskExecuteOptionDialog&);

    FXTextField* path1Field = nullptr;
    FXCheckButton* leafOnly1Check = nullptr;
    FXTextField* name1Field = nullptr;
    FXTextField* path2Field = nullptr;
    FXCheckButton* leafOnly2Check = nullptr;
    FXTextField* name2Field = nullptr;
};

#endif
