// The tree page over a tree data file that another tab, program or user may change: the
// tree read again before a command, instead of saving over the other writer's change.
#include "vmtree/page/vek_frame.h"

#include "vmtree/ui/text_index.h"

bool CVEKFrame::ReloadChangedTree(bool tell)
{
    if (!TreeFileChangedSince(dataFilePath, dataFileStamp)) return false;
    boost::shared_ptr<CVEKNode> fresh;
    TREE_FILE_STAMP stamp;
    // A file that cannot be read leaves the tree and the stamp as they were: the page goes
    // on refusing to save until the file can be read again.
    const bool read = ReadStampedTreeDataFile(dataFilePath, fresh, &stamp);
    if (read) {
        // Items point at nodes: the list goes before the tree it shows.
        view->clearItems(FALSE);
        root = fresh;
        dataFileStamp = stamp;
        BuildTree();
        TreeReloaded();
    }
    if (tell)
        ShowMessage(TEXT_CAPTION_ERROR, read ? TEXT_TREE_FILE_CHANGED : TEXT_TREE_FILE_UNREADABLE,
                    MESSAGE_ERROR, dataFilePath.c_str());
    return true;
}

void CVEKFrame::RunOnCurrentTree(const std::function<void()>& command)
{
    if (ReloadChangedTree(true)) return;
    saveRefusedOverChange = false;
    command();
    // The box of a refused save waits for the read that follows: it says how that went.
    const bool refused = saveRefusedOverChange;
    saveRefusedOverChange = false;
    ReloadChangedTree(refused);
}

void CVEKFrame::SaveRefusedOverChange() { saveRefusedOverChange = true; }

void CVEKFrame::TreeReloaded() {}
