// The tree page's popup menu and the handlers of its commands.
#include "vmtree/page/vek_frame.h"

#include "vmtree/model/tree_file.h"
#include "vmtree/page/node_property_dialog.h"
#include "vmtree/page/popup_rules.h"
#include "vmtree/support/wide_text.h"
#include "vmtree/ui/fx_text.h"
#include "vmtree/ui/text_index.h"

namespace {

// Keeps the editor in a function-local static, so the slot is set up on first use whatever the
// order of static setup. It starts as RunNodePropertyDialog, SetPropertyEditor replaces it, and
// EditCurrentNodeProperties calls it.
NODE_PROPERTY_EDITOR& PropertyEditor()
{
    static NODE_PROPERTY_EDITOR editor = RunNodePropertyDialog;
    return editor;
}

void EnableCommand(FXMenuCommand* command, bool enabled)
{
    if (enabled)
        command->enable();
    else
        command->disable();
}

// The deleter of each pane's shared_ptr, so a pane is freed when the last vector entry holding it
// is cleared.
void DeletePane(FXMenuPane* pane) { delete pane; }

}  // namespace

// Returns the editor it replaces so the caller can put it back. With a null editor,
// EditCurrentNodeProperties returns before reading anything.
NODE_PROPERTY_EDITOR CVEKFrame::SetPropertyEditor(NODE_PROPERTY_EDITOR editor)
{
    NODE_PROPERTY_EDITOR previous = PropertyEditor();
    PropertyEditor() = editor;
    return previous;
}

// Builds the hard-disk tool submenu for node. One top pane is set as the cascade's menu, and each
// disk gets its own pane with one command per configured program. Each command id comes from
// HardDiskToolCommandId(disk, tool, programs.size()), and onCmdHardDiskExecute maps it back
// through DecideHardDiskToolRun. For example, 2 disks and 3 programs give 3 panes and 6 commands.
// The caller must hold the returned panes until the popup closes.
std::vector<boost::shared_ptr<FXMenuPane>> CVEKFrame::FillToolCascade(const CVEKNode& node)
{
    std::vector<boost::shared_ptr<FXMenuPane>> panes;
    const std::vector<std::wstring> programs =
        ConfiguredToolPrograms(*mainFrame->GetHardDiskExecuteOption(), node);
    boost::shared_ptr<FXMenuPane> top(new FXMenuPane(this), DeletePane);
    panes.push_back(top);
    toolCascade->setMenu(top.get());
    for (std::size_t disk = 0; disk < node.hardDisks.size(); ++disk) {
        boost::shared_ptr<FXMenuPane> pane(new FXMenuPane(this), DeletePane);
        panes.push_back(pane);
        // With no configured programs, each disk still gets a cascade, but its pane is empty.
        for (std::size_t tool = 0; tool < programs.size(); ++tool)
            new FXMenuCommand(pane.get(), WideToFxString(programs[tool]), NULL, this,
                              HardDiskToolCommandId(disk, tool, programs.size()));
        new FXMenuCascade(top.get(), WideToFxString(node.hardDisks[disk]), NULL, pane.get());
    }
    // Panes made after the window was realized need create() before they can be shown, once all
    // their entries are in place.
    for (const boost::shared_ptr<FXMenuPane>& pane : panes) pane->create();
    return panes;
}

// Selects the item under the pointer and shows its details. It then enables or disables each
// command as DecidePopupCommands says and shows the tool cascade only when asked. The popup runs
// modally, and the menu and panes are taken down afterwards. Returns 1 in every case, so the
// release is consumed.
long CVEKFrame::onTreeRightBtnRelease(FXObject*, FXSelector, void* data)
{
    const FXEvent* event = static_cast<const FXEvent*>(data);
    VekTreeItem* item =
        event ? VekTreeItem::Cast(view->getItemAt(event->win_x, event->win_y)) : nullptr;
    // A click on empty space, or a page without a main frame, opens no menu.
    if (!item || !mainFrame) return 1;
    // FALSE sends no notification to the target, so onCmdTree does not run and the details are
    // shown directly below.
    view->setCurrentItem(item, FALSE);
    CVEKNode* node = item->GetNode();
    if (!node) return 1;
    // The click chose this node: the status bar and preview follow it as after a left click.
    ShowNodeDetails(node);

    const VMWARE_OPTION& vmware = *mainFrame->GetVMwareOption();
    const POPUP_COMMAND_STATE state =
        DecidePopupCommands(*node, vmware, *mainFrame->GetHardDiskExecuteOption());
    EnableCommand(deleteCommand, state.deleteEnabled);
    EnableCommand(mergeCommand, state.mergeEnabled);
    EnableCommand(playerCommand, state.playerEnabled);
    EnableCommand(secondCommand, state.secondEnabled);
    // The label is set on every popup, so it follows the current option's name.
    secondCommand->setText(WideToFxString(vmware.secondExecuteName));
    EnableCommand(reloadCommand, state.reloadEnabled);

    std::vector<boost::shared_ptr<FXMenuPane>> toolPanes;
    if (state.showHardDiskTools) {
        toolSeparator->show();
        toolCascade->show();
        toolPanes = FillToolCascade(*node);
    } else {
        toolSeparator->hide();
        toolCascade->hide();
    }

    popupMenu->create();
    popupMenu->popup(NULL, event->root_x + 1, event->root_y + 1);
    // Blocks until the menu closes, which keeps toolPanes alive while one of their commands can
    // still be chosen.
    getApp()->runModalWhileShown(popupMenu);

    popupMenu->destroy();
    // Detaches the cascade before the panes are freed, so it never points at a deleted pane.
    toolCascade->setMenu(NULL);
    toolPanes.clear();   // the top pane first: its cascades go before the disk panes
    return 1;
}

// The update handler of the player command. It enables the sender only when there is a tree, a
// main frame and a current node that CanExecuteVMwarePlayer accepts.
long CVEKFrame::onUpdExecuteVMwarePlayer(FXObject* sender, FXSelector, void*)
{
    VekTreeItem* item;
    CVEKNode* node;
    const bool enable = root && mainFrame && CurrentItemAndNode(&item, &node) &&
                        CanExecuteVMwarePlayer(*node, *mainFrame->GetVMwareOption());
    sender->handle(this, FXSEL(SEL_COMMAND, enable ? ID_ENABLE : ID_DISABLE), NULL);
    return 1;
}

long CVEKFrame::onCmdIgnore(FXObject*, FXSelector, void*) { return 1; }

// One handler for two ids: ID_CREATE_CHILD_ASK passes true. RunOnCurrentTree first reloads a
// changed data file, and in that case the command is skipped.
long CVEKFrame::onCmdCreateChild(FXObject*, FXSelector selector, void*)
{
    RunOnCurrentTree([&] { CreateChildNode(FXSELID(selector) == ID_CREATE_CHILD_ASK); });
    return 1;
}

long CVEKFrame::onCmdDelete(FXObject*, FXSelector, void*)
{
    RunOnCurrentTree([this] {
        VekTreeItem* item;
        CVEKNode* node;
        if (!CurrentItemAndNode(&item, &node)) return;
        // DecideDelete picks the kind of deletion from the node's place in the tree. DELETE_NONE
        // leaves everything as it is.
        switch (DecideDelete(*node)) {
        case DELETE_ROOT: DeleteRootNode(item); break;
        case DELETE_INNER: DeleteInnerNode(item); break;
        case DELETE_LEAF: DeleteLeafNode(item); break;
        case DELETE_NONE: break;
        }
    });
    return 1;
}

long CVEKFrame::onCmdMergeIntoParent(FXObject*, FXSelector, void*)
{
    RunOnCurrentTree([this] {
        VekTreeItem* item;
        CVEKNode* node;
        // The popup offers merge only on leaves, but the command checks what the merge
        // needs: a parent of which this node is the only child.
        if (CurrentItemAndNode(&item, &node) && node->parent &&
            node->parent->children.size() == 1)
            MergeIntoParent(item);
    });
    return 1;
}

long CVEKFrame::onCmdExecuteVMwarePlayer(FXObject*, FXSelector, void*)
{
    VekTreeItem* item;
    CVEKNode* node;
    // Unlike the editing commands, the execute commands do not go through RunOnCurrentTree, so no
    // reload check comes first.
    if (CurrentItemAndNode(&item, &node)) ExecuteVMwarePlayer(node);
    return 1;
}

long CVEKFrame::onCmdExecuteSecond(FXObject*, FXSelector, void*)
{
    VekTreeItem* item;
    CVEKNode* node;
    if (CurrentItemAndNode(&item, &node)) ExecuteSecond(node);
    return 1;
}

long CVEKFrame::onCmdProperty(FXObject*, FXSelector, void*)
{
    RunOnCurrentTree([this] { EditCurrentNodeProperties(); });
    return 1;
}

// A cancelled editor (false) changes nothing. Accepted values are first applied to a childless
// copy. The real node is changed only if that copy passes FindUnstorablePath, and only then are
// the label, the status text and the saved data updated.
void CVEKFrame::EditCurrentNodeProperties()
{
    VekTreeItem* item;
    CVEKNode* node;
    if (!CurrentItemAndNode(&item, &node) || !PropertyEditor()) return;
    NODE_PROPERTY_VALUES values = ReadNodeProperties(*node, dataFilePath);
    if (!PropertyEditor()(this, values)) return;
    // The node as the edit leaves it must be one the file can hold, or nothing is taken.
    CVEKNode edited = *node;
    edited.children.clear();
    ApplyNodeProperties(values, edited);
    std::wstring unstorable;
    if (FindUnstorablePath(edited, dataFilePath, unstorable)) {
        // The box shows the offending text with its character codes, and the node keeps its old
        // values.
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_NAME_NOT_STORABLE, MESSAGE_ERROR,
                    WithCharacterCodes(unstorable).c_str());
        return;
    }
    ApplyNodeProperties(values, *node);
    SetItemLabel(item, node->title);
    if (mainFrame) mainFrame->SetStatusText(node->explanation);
    // Runs inside RunOnCurrentTree, which handles a refused or failed save after this command
    // returns.
    SaveData();
}

long CVEKFrame::onCmdReloadDisks(FXObject*, FXSelector, void*)
{
    RunOnCurrentTree([this] { ReloadCurrentNodeDisks(); });
    return 1;
}

void CVEKFrame::ReloadCurrentNodeDisks()
{
    VekTreeItem* item;
    CVEKNode* node;
    if (!CurrentItemAndNode(&item, &node)) return;
    ReloadDisks(node);
    // The hook may have removed the item; relabel only the one still current.
    if (mainFrame && mainFrame->GetVMwareOption()->setDisplayName && GetCurrentItem() == item)
        SetItemLabel(item, node->title);
}

long CVEKFrame::onCmdCopyNode(FXObject*, FXSelector selector, void*)
{
    RunOnCurrentTree([&] {
        VekTreeItem* item;
        CVEKNode* node;
        if (CurrentItemAndNode(&item, &node))
            CopyNode(node, FXSELID(selector) == ID_COPY_NODE_ASK);
    });
    return 1;
}

long CVEKFrame::onCmdHardDiskExecute(FXObject*, FXSelector selector, void*)
{
    VekTreeItem* item;
    CVEKNode* node;
    if (!mainFrame || !CurrentItemAndNode(&item, &node)) return 1;
    HARD_DISK_TOOL_RUN run;
    // The selector id is the one FillToolCascade gave the chosen command. When
    // DecideHardDiskToolRun returns false, nothing is run.
    if (DecideHardDiskToolRun(FXSELID(selector), *mainFrame->GetHardDiskExecuteOption(), *node,
                              &run))
        mainFrame->Execute(run.program, run.argument);
    return 1;
}

long CVEKFrame::onCmdTree(FXObject*, FXSelector, void* data)
{
    // data is the tree item that was chosen. Items of another kind, or items without a node,
    // change nothing.
    VekTreeItem* item = VekTreeItem::Cast(static_cast<FXTreeItem*>(data));
    CVEKNode* node = item ? item->GetNode() : nullptr;
    if (node) ShowNodeDetails(node);
    return 1;
}

// node must not be null; both callers check this first.
void CVEKFrame::ShowNodeDetails(const CVEKNode* node)
{
    if (mainFrame) mainFrame->SetStatusText(node->explanation);
    ShowScreenShot();
}
