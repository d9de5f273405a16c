// The folders of one operation held open from their first use to its end (folder_held.h),
// each reached by the trusted way: every later write, rename and removal of the operation
// acts in the folder that was checked, whatever another account swaps in under its name, and
// only files the operation made are written.
#ifndef VMTREE_SUPPORT_HELD_FOLDERS_H
#define VMTREE_SUPPORT_HELD_FOLDERS_H

#include <string>

class CHeldFolders {
public:
    CHeldFolders() = default;
    // Ends the scope when it was begun.
    ~CHeldFolders() { End(); }
    CHeldFolders(const CHeldFolders&) = delete;
    CHeldFolders& operator=(const CHeldFolders&) = delete;

    // Begins the scope (once; later calls change nothing).
    void Begin();
    void End();

private:
    bool begun_ = false;
};

// The link an opener of the current scope would not follow (empty: none): a folder first
// needed after someone planted a link on its way is refused, and this names the link.
std::string PlantedLinkMetByHeldFolders();

// A scope begun for as long as the holder lives.
class CHeldFoldersScope {
public:
    CHeldFoldersScope() { folders_.Begin(); }

private:
    CHeldFolders folders_;
};

#endif
