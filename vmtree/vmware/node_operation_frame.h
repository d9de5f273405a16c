// The node operations' UI over a tree page: its message boxes, folder and name questions,
// progress dialog, tree data file and tree list. A hook makes one on the stack and hands it
// to the operation, e.g. CreateChildNodeOperation(CFrameNodeOperationUi(*this, option), ...).
#ifndef VMTREE_VMWARE_NODE_OPERATION_FRAME_H
#define VMTREE_VMWARE_NODE_OPERATION_FRAME_H

#include "vmtree/nodeops/node_operation_ui.h"
#include "vmtree/page/vek_frame.h"

class CFrameNodeOperationUi : public INodeOperationUi {
public:
    // option: the main window's record (read when the operation needs it).
    CFrameNodeOperationUi(CVEKFrame& frame, const VMWARE_OPTION& option);

    unsigned ShowMessage(int caption, int text, unsigned kind, const wchar_t* argument,
                         const wchar_t* argument1) override;
    bool SelectDirectory(int titleText, const std::wstring& start, std::wstring& chosen) override;
    bool InputNewName(const std::wstring& oldName, std::wstring& newName) override;
    int RunWithProgress(PROGRESS_WORKER worker, void* parameter, const char* line1,
                        const char* line2) override;
    const VMWARE_OPTION& GetVMwareOption() override { return option_; }
    bool SaveData() override { return frame_.SaveData(); }
    std::wstring DataFilePath() override { return frame_.dataFilePath; }
    boost::shared_ptr<CVEKNode>& Root() override { return frame_.root; }
    void ShowNewChild(CVEKNode* parent, CVEKNode* child) override;
    void ShowMovedNode(CVEKNode* node, CVEKNode* after) override;
    void ShowRemovedNode(CVEKNode* node) override;
    void SetCurrentNode(CVEKNode* node) override;

    // The item that shows node, searched from the first top-level item; null when none.
    VekTreeItem* FindItem(const CVEKNode* node) const;

private:
    VekTreeItem* FindItemBelow(VekTreeItem* item, const CVEKNode* node) const;

    CVEKFrame& frame_;
    const VMWARE_OPTION& option_;
};

#endif
