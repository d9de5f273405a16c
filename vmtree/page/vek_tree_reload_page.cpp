// The tree page over a tree data file that another tab, program or user may change: the
// tree read again before a command, instead of saving over the other writer's change.
#include "vmtree/page/vek_frame.h"

#include "vmtree/ui/text_index.h"

void CVEKFrame::ShowTree(const boost::shared_ptr<CVEKNode>& tree)
{
    // Items point at nodes: the list goes before the tree it shows.
    view->clearItems(FALSE);
    root = tree;
    BuildTree();
}

bool CVEKFrame::ReadTreeAgain()
{
    boost::shared_ptr<CVEKNode> fresh;
    TREE_FILE_STAMP stamp;
    if (!ReadStampedTreeDataFile(dataFilePath, fresh, &stamp)) return false;
    ShowTree(fresh);
    dataFileStamp = stamp;
    TreeReloaded();
    return true;
}

bool CVEKFrame::ReloadChangedTree(bool tell, bool* read)
{
    if (!TreeFileChangedSince(dataFilePath, dataFileStamp)) return false;
    // A file that cannot be read leaves the tree and the stamp as they were: the page goes
    // on refusing to save until the file can be read again.
    const bool reread = ReadTreeAgain();
    if (read) *read = reread;
    if (tell)
        ShowMessage(TEXT_CAPTION_ERROR,
                    reread ? TEXT_TREE_FILE_CHANGED : TEXT_TREE_FILE_UNREADABLE, MESSAGE_ERROR,
                    dataFilePath.c_str());
    return true;
}

void CVEKFrame::RunOnCurrentTree(const std::function<void()>& command)
{
    if (ReloadChangedTree(true)) return;
    saveRefusedOverChange = false;
    saveFailed = false;
    TreeSaved();
    command();
    // The box of a refused save waits for the read that follows: it says how that went.
    const bool refused = saveRefusedOverChange;
    const bool failed = saveFailed;
    saveRefusedOverChange = false;
    saveFailed = false;
    bool read = false;
    const bool changed = ReloadChangedTree(refused, &read);
    // What a failed save did not store leaves the page too: the file's tree, or the one
    // the page last read or saved when the file cannot be read.
    if (failed && !read && (changed || !ReadTreeAgain())) {
        ShowTree(storedTree);
        UpdateAllItemStates();
    }
}

void CVEKFrame::SaveRefusedOverChange() { saveRefusedOverChange = true; }

void CVEKFrame::SaveFailed() { saveFailed = true; }

void CVEKFrame::TreeSaved() { storedTree = root ? CopyNodeTree(*root) : root; }

void CVEKFrame::TreeReloaded() {}
