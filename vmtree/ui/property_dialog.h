// The property dialog of one node: its title, its folder in absolute or relative form, its
// .vmx file, its virtual disks and its explanation. Title, explanation and the folder's form
// are edited; a disk's context menu opens the disk's own property dialog, whose change is
// written into the disk at once.
#ifndef VMTREE_UI_PROPERTY_DIALOG_H
#define VMTREE_UI_PROPERTY_DIALOG_H

#include "vmtree/ui/select_path_type_dialog.h"

#include <string>
#include <vector>

class CPropertyDialog : public CSelectPathTypeBase {
    FXDECLARE(CPropertyDialog)
public:
    // The disk list keeps the id after the path-type radio buttons; the popup's command
    // comes two after it.
    enum {
        ID_DISK_LIST = CSelectPathTypeBase::ID_LAST,
        ID_DISK_PROPERTIES = ID_DISK_LIST + 2,
        ID_LAST
    };

    // Set by the caller before execute; title, directoryAbsolute and explanation are read
    // back after it.
    std::wstring title;
    bool directoryAbsolute = false;
    std::wstring explanation;
    // The folder as held in memory, its relative form and whether that form exists.
    std::wstring absolutePath;
    std::wstring relativePath;
    bool relativeExists = false;
    std::wstring vmxFile;
    // As stored in the node: relative to the folder, or absolute.
    std::vector<std::wstring> hardDisks;

    explicit CPropertyDialog(FXWindow* owner);
    virtual ~CPropertyDialog();

    using CSelectPathTypeBase::execute;
    // Fills the widgets and runs the dialog: 1 after OK, 0 after Cancel.
    virtual FXuint execute(FXuint placement = PLACEMENT_OWNER);

    long onCmdAccept(FXObject* sender, FXSelector selector, void* data);
    long onDiskListRightBtnRelease(FXObject* sender, FXSelector selector, void* data);
    long onCmdDiskProperties(FXObject* sender, FXSelector selector, void* data);

    // Changes the parent link of disk index: 0 when written; 1 for a base disk or a cancelled
    // question; the library's code (or 0 for a disk of another kind) after an error box.
    int EditDiskProperties(FXint index);

    // For tests: the widgets.
    FXTextField* TitleField() const { return titleField; }
    FXTextField* VmxField() const { return vmxField; }
    FXList* DiskList() const { return diskList; }
    FXText* ExplanationText() const { return explanationText; }
    FXMenuPane* DiskPopup() const { return diskPopup; }

protected:
    CPropertyDialog();

private:
    FXTextField* titleField = nullptr;
    FXTextField* vmxField = nullptr;
    FXList* diskList = nullptr;
    FXText* explanationText = nullptr;
    FXMenuPane* diskPopup = nullptr;
    // The disk whose context menu is open: the one the right button was released over.
    FXint popupDisk = -1;

    CPropertyDialog(const CPropertyDialog&);
    CPropertyDialog& operator=(const CPropertyDialog&);
};

#endif
