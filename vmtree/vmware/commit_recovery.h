// Finishing a commit that a crash, a kill or a power loss cut short, from its marker
// (commit_marker.h). The marker is input like any other file in a shared folder: it is acted
// on only when everything it names is what this program could have written for this tree,
// and only while every file it would replace or remove is still as the operation left it.
// Otherwise no file is touched.
#ifndef VMTREE_VMWARE_COMMIT_RECOVERY_H
#define VMTREE_VMWARE_COMMIT_RECOVERY_H

#include <functional>
#include <string>

// What the saved tree names, as the recovery asks it (UTF-8 absolute paths).
struct COMMIT_TREE {
    // A node's .vmx.
    std::function<bool(const std::string& vmx)> namesVmx;
    // A disk or extent file of one of its nodes.
    std::function<bool(const std::string& path)> namesDiskFile;
    // A file that a node other than the one whose .vmx is nodeVmx names.
    std::function<bool(const std::string& path, const std::string& nodeVmx)> othersName;
};

enum COMMIT_RECOVERY {
    COMMIT_NONE,        // no marker, or nothing of it was left to do
    COMMIT_FINISHED,    // a commit was finished; *title names its node
    COMMIT_REFUSED,     // a marker this program cannot have written for this tree: untouched
    COMMIT_CHANGED,     // a file it would replace or remove changed since (*changed): untouched
    COMMIT_FAILED       // a rename failed: the marker stays for the next try
};

// Checks the marker at markerPath, then finishes what it describes: each temporary still
// there takes its target's name, and each displaced file (target + "_VEK_DEL") that is still
// the old target is removed; a renamed .vmx takes the one of its two names the tree names;
// the files to remove go unless the tree still names the node; then the marker goes.
COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& markerPath, const COMMIT_TREE& tree,
                                        std::wstring* title, std::string* changed);

#endif
