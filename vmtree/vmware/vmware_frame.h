// The tree page of a tab whose tree holds VMware machines: the tree page's hooks made real
// for .vmx folders. The main window makes one per tab with the tree page's constructor
// arguments, sets root and dataFilePath, builds the tree and destroys the frame with the tab.
//
// The toolkit sees it as a CVEKFrame: it adds no messages, no metaclass and no data.
// The node operations live in files of their own: creating a child and copying a node in
// node_copy_frame.cpp, deleting and merging in node_removal_frame.cpp.
#ifndef VMTREE_VMWARE_VMWARE_FRAME_H
#define VMTREE_VMWARE_VMWARE_FRAME_H

#include <fx.h>
#include <FXPNGImage.h>

#include <string>

#include "vmtree/page/vek_frame.h"

class CVMwareFrame : public CVEKFrame {
public:
    CVMwareFrame(FXComposite* parent, void* unused, IVEKMainFrame* mainFrame);
    virtual ~CVMwareFrame();

    // The current item's explanation in the main window's status line.
    virtual void ShowExplanation();
    // When the preview is shown: the current node's screenshot into it, or no image.
    virtual void ShowScreenShot();
    // Every item's state icon from its node's .vmx, a parent before its children.
    virtual void UpdateAllItemStates();
    virtual void CreateChildNode(bool askNames);
    virtual void DeleteRootNode(VekTreeItem* item);
    virtual void DeleteInnerNode(VekTreeItem* item);
    virtual void DeleteLeafNode(VekTreeItem* item);
    virtual void MergeIntoParent(VekTreeItem* item);
    // Writes the whole tree to dataFilePath unless that file changed since the page read or
    // wrote it (false then, the box left to SaveRefusedOverChange); a failure is reported
    // here (and gives false). Either way the page shows the file's tree once the command is
    // done (SaveFailed).
    virtual bool SaveData();
    // The main window starts the programs on the node's .vmx.
    virtual void ExecuteVMwarePlayer(CVEKNode* node);
    virtual void ExecuteSecond(CVEKNode* node);
    // After a yes: the node's disks, and its title if so set, from its .vmx; then saves.
    virtual void ReloadDisks(CVEKNode* node);
    virtual int CopyNode(CVEKNode* node, bool askNames);
    // Item states from the .vmx files, and a change cut short finished on the tree read.
    virtual void TreeReloaded();
    // The look at the tree's records in the user's state folder: a change of this tree that a
    // run cut short is finished or undone, a copy cut short settled, and a box says so; the
    // main window calls it when it opens the tree.
    void LookAtRecords();

    // The screenshot in the state file at statePath as a created image, or null. The
    // caller owns the image.
    FXPNGImage* LoadScreenShotImage(const std::wstring& statePath);

private:
    // The main window's option record (defaults when the page has no main window).
    const VMWARE_OPTION& VMwareOption() const;
    CVMwareFrame() {}
    void UpdateItemState(VekTreeItem* item);
    void UpdateItemStateTree(VekTreeItem* item);

    CVMwareFrame(const CVMwareFrame&);
    CVMwareFrame& operator=(const CVMwareFrame&);
};

#endif
