// The VMware tree page: showing a node, its state icons, starting its programs, reloading
// its disk list and saving the tree.
#include "vmtree/vmware/vmware_frame.h"

#include "vmtree/model/tree_file.h"
#include "vmtree/model/tree_file_stamp.h"
#include "vmtree/nodeops/node_disk_reload.h"
#include "vmtree/nodeops/node_vmx_state.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/text_index.h"
#include "vmtree/vmware/screenshot_image_view.h"
#include "vmtree/vmx/vmx_file_text.h"

namespace {

enum {
    TEXT_VMX_NOT_READ = 61,       // the .vmx could not be read
    TEXT_ASK_RELOAD_DISKS = 89    // reload the disk list?
};

}  // namespace

CVMwareFrame::CVMwareFrame(FXComposite* parent, void* unused, IVEKMainFrame* mainFrame)
    : CVEKFrame(parent, unused, mainFrame)
{
}

CVMwareFrame::~CVMwareFrame() {}

void CVMwareFrame::ShowExplanation()
{
    CVEKNode* node = GetItemNode(GetCurrentItem());
    if (node && mainFrame) mainFrame->SetStatusText(node->explanation);
}

void CVMwareFrame::ShowScreenShot()
{
    if (!mainFrame || !mainFrame->IsPreviewShown()) return;
    CVEKNode* node = GetItemNode(GetCurrentItem());
    std::wstring statePath;
    FXImage* image = nullptr;
    if (node && NodeStateFilePath(*node, statePath)) image = LoadScreenShotImage(statePath);
    mainFrame->SetPreviewImage(image);
}

FXPNGImage* CVMwareFrame::LoadScreenShotImage(const std::wstring& statePath)
{
    return LoadStateFileScreenshot(getApp(), statePath);
}

void CVMwareFrame::UpdateAllItemStates() { UpdateItemStateTree(GetFirstItem()); }

void CVMwareFrame::UpdateItemStateTree(VekTreeItem* item)
{
    if (!item) return;
    UpdateItemState(item);
    for (VekTreeItem* child = GetFirstChildItem(item); child; child = GetNextSiblingItem(child))
        UpdateItemStateTree(child);
}

void CVMwareFrame::UpdateItemState(VekTreeItem* item)
{
    if (CVEKNode* node = GetItemNode(item)) SetItemOverlay(item, NodeStateOverlay(*node));
}

void CVMwareFrame::ExecuteVMwarePlayer(CVEKNode* node)
{
    if (node && mainFrame) mainFrame->ExecuteVMwarePlayer(node);
}

void CVMwareFrame::ExecuteSecond(CVEKNode* node)
{
    if (node && mainFrame) mainFrame->ExecuteSecond(node);
}

void CVMwareFrame::ReloadDisks(CVEKNode* node)
{
    if (!node || !mainFrame) return;
    if (ShowMessage(TEXT_CAPTION_QUESTION, TEXT_ASK_RELOAD_DISKS, MESSAGE_YESNO) !=
        MESSAGE_RESULT_YES)
        return;
    std::wstring unstorable;
    if (!ReloadNodeDisks(*node, *mainFrame->GetVMwareOption(), &unstorable)) {
        if (!unstorable.empty()) {
            ShowMessage(TEXT_CAPTION_ERROR, TEXT_NAME_NOT_STORABLE, MESSAGE_ERROR,
                        WithCharacterCodes(unstorable).c_str());
            return;
        }
        const std::wstring vmxPath = NodeVmxPath(*node);
        ShowMessage(TEXT_CAPTION_ERROR, VmxNotReadText(vmxPath, TEXT_VMX_NOT_READ), MESSAGE_ERROR,
                    vmxPath.c_str());
        return;
    }
    SaveData();
}

bool CVMwareFrame::SaveData()
{
    // A path the file cannot hold would be read back as another name: the box names it.
    std::wstring unstorable;
    if (root && FindUnstorablePath(*root, dataFilePath, unstorable)) {
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_NAME_NOT_STORABLE, MESSAGE_ERROR,
                    WithCharacterCodes(unstorable).c_str());
        SaveFailed();
        return false;
    }
    // The old file stays whole when the new one cannot be written in full, and stays as
    // another writer left it when it is no longer the one this page read or wrote.
    const TREE_SAVE_RESULT result = root && !dataFilePath.empty()
                                        ? SaveStampedTreeDataFile(dataFilePath, *root,
                                                                  dataFileStamp)
                                        : TREE_NOT_SAVED;
    if (result == TREE_SAVED) {
        TreeSaved();
        return true;
    }
    SaveFailed();
    if (result == TREE_FILE_CHANGED)
        SaveRefusedOverChange();
    else
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_TREE_NOT_SAVED, MESSAGE_ERROR);
    return false;
}

void CVMwareFrame::TreeReloaded()
{
    UpdateAllItemStates();
    // A delete or merge whose save was refused has its disks committed under its record:
    // it is finished on the tree as the file now holds it.
    LookAtRecords();
}
