// Interim tree page for VMware machines until the VMware frame is merged: saves its tree and
// shows its explanation; every other hook keeps the tree page's default.
#ifndef SHELL_INTERIM_VMWARE_FRAME_H
#define SHELL_INTERIM_VMWARE_FRAME_H

#include "vmtree/model/tree_file.h"
#include "vmtree/page/vek_frame.h"

class CVMwareFrame : public CVEKFrame {
public:
    CVMwareFrame(FXComposite* parent, void* unused, IVEKMainFrame* mainFrame)
        : CVEKFrame(parent, unused, mainFrame)
    {
    }
    void ShowExplanation() override
    {
        CVEKNode* node = GetItemNode(GetCurrentItem());
        if (node && mainFrame) mainFrame->SetStatusText(node->explanation);
    }
    bool SaveData() override { return root && WriteTreeDataFile(dataFilePath, *root); }
};

#endif
