// The tree page over a tree data file that another tab, program or user may change: the
// tree read again before a command, instead of saving over the other writer's change.
#include "vmtree/page/vek_frame.h"

#include "vmtree/ui/text_index.h"

bool CVEKFrame::ReloadChangedTree(bool tell)
{
    if (!TreeFileChangedSince(dataFilePath, dataFileStamp)) return false;
    boost::shared_ptr<CVEKNode> fresh;
    TREE_FILE_STAMP stamp;
    if (ReadStampedTreeDataFile(dataFilePath, fresh, &stamp)) {
        // Items point at nodes: the list goes before the tree it shows.
        view->clearItems(FALSE);
        root = fresh;
        dataFileStamp = stamp;
        BuildTree();
        TreeReloaded();
    }
    if (tell)
        ShowMessage(TEXT_CAPTION_ERROR, TEXT_TREE_FILE_CHANGED, MESSAGE_ERROR,
                    dataFilePath.c_str());
    return true;
}

void CVEKFrame::RunOnCurrentTree(const std::function<void()>& command)
{
    if (ReloadChangedTree(true)) return;
    command();
    ReloadChangedTree(false);
}

void CVEKFrame::TreeReloaded() {}
