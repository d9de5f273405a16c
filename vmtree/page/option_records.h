// The two option records that the main window owns and hands to the tree pages; filled
// from the settings file and the option dialogs. The member initialisers are the values a
// first start without a settings file has.
#ifndef VMTREE_PAGE_OPTION_RECORDS_H
#define VMTREE_PAGE_OPTION_RECORDS_H

#include <string>

struct VMWARE_OPTION {
    std::wstring VMwarePlayer;              // the player program; empty disables its command
    std::wstring secondExecute;             // the second program; empty disables its command
    bool secondExecuteLeafNodeOnly = true;  // the second program only for nodes without children
    std::wstring secondExecuteName;         // label of the second program's command
    bool renameVmxExtension = false;        // a parent's .vmx gets "_VEK" while it has children
    bool deleteMode = false;                // not stored: passed to the node-file removal
    bool setDisplayName = true;             // node titles and display names follow each other
    bool createIndependentDiskChild = false;  // independent disks are listed and given children
    bool renameNvram = true;                // not stored: a new node gets its own nvram copy
    bool datVekAbsolute = true;             // new tabs list their data file by absolute path
    bool vekNodeAbsolute = false;           // new nodes store their folder by absolute path
};

struct HARD_DISK_EXECUTE_OPTION {
    std::wstring hardDiskExecute1Path;  // tool 1; empty: not configured
    bool hardDiskExecute1LeafNodeOnly = true;
    std::wstring hardDiskExecute1Name;
    std::wstring hardDiskExecute2Path;  // tool 2; empty: not configured
    bool hardDiskExecute2LeafNodeOnly = true;
    std::wstring hardDiskExecute2Name;
};

#endif
