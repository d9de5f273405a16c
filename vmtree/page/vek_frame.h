// A tree page: the content of one tab of the main window. It shows one tree of virtual
// machines in a CVEKView, offers the node commands in a popup menu on the right mouse
// button, and turns each command into a call of one of its thirteen virtual hooks, which
// the VMware frame implements. It also gives the hook implementations the item, dialog,
// progress and naming functions they need.
//
// The page reaches the main window only through IVEKMainFrame; the main window reaches the
// page through the hooks.
#ifndef VMTREE_PAGE_VEK_FRAME_H
#define VMTREE_PAGE_VEK_FRAME_H

#include <fx.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "vmtree/model/tree_file_stamp.h"
#include "vmtree/model/vek_node.h"
#include "vmtree/page/hard_disk_tools.h"
#include "vmtree/page/node_properties.h"
#include "vmtree/page/vek_main_frame.h"
#include "vmtree/page/vek_tree_item.h"
#include "vmtree/page/vek_view.h"
#include "vmtree/ui/output_message.h"
#include "vmtree/ui/progress_dialog.h"

// Runs the node property dialog, owned by owner and centred on it, on values: true when
// the user accepted, with the edited values copied back into values.
typedef std::function<bool(FXWindow* owner, NODE_PROPERTY_VALUES& values)> NODE_PROPERTY_EDITOR;

class CVEKFrame : public FXVerticalFrame, public COutputMessage {
    FXDECLARE(CVEKFrame)
public:
    enum {
        ID_TREE = FXVerticalFrame::ID_LAST,
        ID_CREATE_CHILD,
        ID_CREATE_CHILD_ASK,
        ID_DELETE,
        ID_MERGE_INTO_PARENT,
        ID_EXECUTE_VMWARE_PLAYER,
        ID_EXECUTE_SECOND,
        ID_PROPERTY,
        ID_RELOAD_DISKS,
        ID_COPY_NODE,
        ID_COPY_NODE_ASK,
        ID_HARD_DISK_EXECUTE_FIRST,
        ID_HARD_DISK_EXECUTE_LAST = ID_HARD_DISK_EXECUTE_FIRST + 256,
        ID_LAST
    };

    // Builds the widgets and the popup menu; root and dataFilePath stay empty. The second
    // pointer is not kept.
    CVEKFrame(FXComposite* parent, void* unused, IVEKMainFrame* mainFrame);
    virtual ~CVEKFrame();

    // The whole tree of the tab, set by the main window before BuildTree.
    boost::shared_ptr<CVEKNode> root;
    // The absolute path of the tab's tree data file.
    std::wstring dataFilePath;
    // Set and read by the main window only.
    bool dataPathAbsolute = false;
    // The tree data file as this page last read or wrote it (set by whoever reads it for
    // the page); the page never saves over another file.
    TREE_FILE_STAMP dataFileStamp;

    // Fills the list from root and selects the root item; 1.
    long BuildTree();
    // BuildTree, then SaveData (for a new tree data file); 1.
    long BuildTreeAndSave();
    // When the tree data file is no longer the one the page read or wrote: the tree read
    // again from it and shown, TreeReloaded, and, when tell, a box that says so; true then.
    // An unreadable file leaves the tree as it is (and its saves refused), and the box says
    // that instead. *read, when given, says whether the file was read.
    bool ReloadChangedTree(bool tell, bool* read = nullptr);

    // Items. Every item result is a VekTreeItem or null.
    VekTreeItem* AddNodeItems(CVEKNode* node, VekTreeItem* parentItem);
    VekTreeItem* AddItem(VekTreeItem* parentItem, CVEKNode* node, const std::wstring& label);
    void RemoveItem(VekTreeItem* item);
    VekTreeItem* CopyItem(VekTreeItem* item, VekTreeItem* newParent, VekTreeItem* after);
    void SetItemOverlay(VekTreeItem* item, int overlay);
    // Changes an item's label (relayouts the list).
    void SetItemLabel(VekTreeItem* item, const std::wstring& label);
    VekTreeItem* GetCurrentItem() const;
    CVEKNode* GetItemNode(VekTreeItem* item) const;
    VekTreeItem* GetFirstItem() const;
    VekTreeItem* GetFirstChildItem(VekTreeItem* item) const;
    VekTreeItem* GetNextSiblingItem(VekTreeItem* item) const;
    VekTreeItem* GetParentItem(VekTreeItem* item) const;
    void SetCurrentItem(VekTreeItem* item);
    void ExpandItem(VekTreeItem* item);

    // Asks for a folder (title text titleText, starting at start) at the pointer: true with
    // chosen set when accepted, false and chosen unchanged otherwise.
    bool SelectDirectory(int titleText, const std::wstring& start, std::wstring& chosen);
    // Asks for a new name, showing oldName: true with newName set on OK.
    bool InputNewName(const std::wstring& oldName, std::wstring& newName);
    // Runs worker on the worker thread behind a modal progress dialog for owner with the two
    // UTF-8 caption lines (null: empty); the worker's result.
    static int RunWithProgress(FXWindow* owner, PROGRESS_WORKER worker, void* parameter,
                               const char* line1, const char* line2);

    // The property command's dialog: the node property dialog unless another is set (an
    // empty one makes the command do nothing). Returns the editor in place before.
    static NODE_PROPERTY_EDITOR SetPropertyEditor(NODE_PROPERTY_EDITOR editor);

    // The hooks. Every default does nothing; SaveData returns false.
    virtual void ShowExplanation();
    virtual void ShowScreenShot();
    virtual void UpdateAllItemStates();
    virtual void CreateChildNode(bool askNames);
    virtual void DeleteRootNode(VekTreeItem* item);
    virtual void DeleteInnerNode(VekTreeItem* item);
    virtual void DeleteLeafNode(VekTreeItem* item);
    virtual void MergeIntoParent(VekTreeItem* item);
    virtual bool SaveData();
    virtual void ExecuteVMwarePlayer(CVEKNode* node);
    virtual void ExecuteSecond(CVEKNode* node);
    virtual void ReloadDisks(CVEKNode* node);
    virtual int CopyNode(CVEKNode* node, bool askNames);
    // Called after the tree was read again from its changed file; the default does nothing.
    virtual void TreeReloaded();

    long onCmdIgnore(FXObject* sender, FXSelector selector, void* data);
    long onTreeRightBtnRelease(FXObject* sender, FXSelector selector, void* data);
    long onUpdExecuteVMwarePlayer(FXObject* sender, FXSelector selector, void* data);
    long onCmdCreateChild(FXObject* sender, FXSelector selector, void* data);
    long onCmdDelete(FXObject* sender, FXSelector selector, void* data);
    long onCmdMergeIntoParent(FXObject* sender, FXSelector selector, void* data);
    long onCmdExecuteVMwarePlayer(FXObject* sender, FXSelector selector, void* data);
    long onCmdExecuteSecond(FXObject* sender, FXSelector selector, void* data);
    long onCmdProperty(FXObject* sender, FXSelector selector, void* data);
    long onCmdReloadDisks(FXObject* sender, FXSelector selector, void* data);
    long onCmdCopyNode(FXObject* sender, FXSelector selector, void* data);
    long onCmdHardDiskExecute(FXObject* sender, FXSelector selector, void* data);
    long onCmdTree(FXObject* sender, FXSelector selector, void* data);

protected:
    CVEKFrame() {}

    IVEKMainFrame* mainFrame = nullptr;
    FXMenuPane* popupMenu = nullptr;
    FXMenuCommand* deleteCommand = nullptr;
    FXMenuCommand* mergeCommand = nullptr;
    FXMenuCommand* playerCommand = nullptr;
    FXMenuCommand* secondCommand = nullptr;
    FXMenuCommand* reloadCommand = nullptr;
    FXMenuSeparator* toolSeparator = nullptr;
    FXMenuCascade* toolCascade = nullptr;
    CVEKView* view = nullptr;

    // SaveData found the file changed by another writer and left it: the box comes once the
    // running command is done and the file was read again, and says whether that worked
    // (outside a command, the next command's look at the file tells).
    void SaveRefusedOverChange();
    // SaveData did not save (refused or failed, its box shown): once the running command is
    // done the page shows the tree the file holds, so that no later save writes what this
    // one did not.
    void SaveFailed();
    // SaveData saved the tree: a copy of it is what the page shows when a later save of the
    // same command fails and the file cannot be read.
    void TreeSaved();

private:
    bool saveRefusedOverChange = false;
    bool saveFailed = false;
    // The tree as the page last read or saved it during the running command.
    boost::shared_ptr<CVEKNode> storedTree;
    // Runs a command that may change the tree, on the tree as the file holds it: a page
    // whose file changed reads it again and says so instead. A save the command had
    // refused over such a change (and said so) leaves the file's tree read afterwards. After
    // any save the command could not make, the page shows the tree read again from the file,
    // or, when it cannot be read, the tree as it last read or saved it.
    void RunOnCurrentTree(const std::function<void()>& command);
    // The tree read again from the file and shown, TreeReloaded; false, the page left as it
    // is, when the file cannot be read.
    bool ReadTreeAgain();
    // Shows tree as the page's tree (the list goes before the tree it shows).
    void ShowTree(const boost::shared_ptr<CVEKNode>& tree);
    void EditCurrentNodeProperties();
    void ReloadCurrentNodeDisks();
    void BuildPopupMenu();
    // The tool cascade's panes for node, top pane first; empty when the tools are hidden.
    std::vector<boost::shared_ptr<FXMenuPane>> FillToolCascade(const CVEKNode& node);
    // The current item and its node; false when there is none.
    bool CurrentItemAndNode(VekTreeItem** item, CVEKNode** node) const;
    FXIcon* const* Icons() const;
    // The chosen node's explanation in the status bar and its screenshot in the preview.
    void ShowNodeDetails(const CVEKNode* node);

    CVEKFrame(const CVEKFrame&);
    CVEKFrame& operator=(const CVEKFrame&);
};

#endif
