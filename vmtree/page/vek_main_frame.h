// The services of the main window that a tree page uses. The main window implements this
// interface and hands each page a pointer to it; the page never reaches the main window
// any other way. Pages never delete through it (hence no virtual destructor).
#ifndef VMTREE_PAGE_VEK_MAIN_FRAME_H
#define VMTREE_PAGE_VEK_MAIN_FRAME_H

#include <fx.h>

#include <string>

#include "vmtree/model/vek_options.h"

class CVEKNode;

class IVEKMainFrame {
public:
    // Starts program with the one argument as a separate process without waiting; reports a
    // failure to start by itself.
    virtual int Execute(const std::wstring& program, const std::wstring& argument) = 0;
    // Runs the player on the node's folder, "/" and its .vmx file name.
    virtual int ExecuteVMwarePlayer(CVEKNode* node) = 0;
    // Runs the second program the same way, unless it is empty or it is for leaf nodes only
    // and the node has children.
    virtual int ExecuteSecond(CVEKNode* node) = 0;
    virtual void SetStatusText(const std::wstring& text) = 0;
    // Both records live as long as the main window.
    virtual VMWARE_OPTION* GetVMwareOption() = 0;
    virtual HARD_DISK_EXECUTE_OPTION* GetHardDiskExecuteOption() = 0;
    // True while the screenshot preview window is shown.
    virtual bool IsPreviewShown() = 0;
    // The preview takes ownership of image (may be null).
    virtual void SetPreviewImage(FXImage* image) = 0;
    // The six tree icons: 0 root with children, 1 inner node, 2 leaf, 3 to 5 the overlays.
    virtual FXIcon* GetIcon(int index) = 0;
    // The table of those six icons; it outlives every tree item.
    virtual FXIcon* const* GetIcons() = 0;

protected:
    IVEKMainFrame() {}
    ~IVEKMainFrame() {}
    IVEKMainFrame(const IVEKMainFrame&) = default;
    IVEKMainFrame& operator=(const IVEKMainFrame&) = default;
};

#endif
