// The two option records that the main window owns and hands to its tree pages: how nodes
// are started, named and copied, and the two hard-disk tools of the popup menu. The main
// window fills them from the settings file and its option dialogs; the defaults here are
// the ones it starts with.
#ifndef VMTREE_MODEL_VEK_OPTIONS_H
#define VMTREE_MODEL_VEK_OPTIONS_H

#include <string>

struct VMWARE_OPTION {
    std::wstring VMwarePlayer;               // player program; empty disables its command
    std::wstring secondExecute;              // second program; empty disables its command
    bool secondExecuteLeafNodeOnly = true;   // second program only for nodes without children
    std::wstring secondExecuteName;          // label of the second program's command
    bool renameVmxExtension = false;         // a parent's .vmx gets "_VEK" while it has children
    bool deleteMode = false;                 // handed to the removal of node files
    bool setDisplayName = true;              // titles and display names follow each other
    bool createIndependentDiskChild = false; // independent disks are listed, copied, branched
    bool renameNvram = true;                 // a new node gets its own nvram copy
    bool datVekAbsolute = true;              // new tabs list their data file absolutely
    bool vekNodeAbsolute = false;            // new nodes store their folder absolutely
};

// Tool 1 and tool 2: programs run on one disk file of a node.
struct HARD_DISK_EXECUTE_OPTION {
    std::wstring hardDiskExecute1Path;          // empty: tool 1 is not configured
    bool hardDiskExecute1LeafNodeOnly = true;   // not offered on a node with children
    std::wstring hardDiskExecute1Name;          // kept and edited; the tree page ignores it
    std::wstring hardDiskExecute2Path;
    bool hardDiskExecute2LeafNodeOnly = true;
    std::wstring hardDiskExecute2Name;
};

#endif
