// Finishing a commit that a crash, a kill or a power loss cut short, from its marker
// (commit_marker.h). The marker is input like any other file in a shared folder: it is acted
// on only when everything it names is what this program could have written for this tree,
// and only while every file it would replace or remove is still as the operation left it.
// Otherwise nothing of the commit goes on; only a target the commit had moved aside and not
// yet replaced gets its old file back, so that no name the tree relies on is missing.
#ifndef VMTREE_DURABLE_COMMIT_RECOVERY_H
#define VMTREE_DURABLE_COMMIT_RECOVERY_H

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
    // The operation (COMMIT_OPERATION_*) can take the node whose .vmx is nodeVmx out of the
    // tree as it stands.
    std::function<bool(const std::string& operation, const std::string& nodeVmx)> canTakeOut;
    // Takes that node out of the tree as the operation does; a .vmx renamed with it
    // (vmxBefore, empty when none) is named vmxAfter in the tree.
    std::function<void(const std::string& nodeVmx, const std::string& vmxBefore,
                       const std::string& vmxAfter)>
        takeOut;
    // Saves the tree data file: false when it could not be saved.
    std::function<bool()> save;
};

enum COMMIT_RECOVERY {
    COMMIT_NONE,        // no marker, or nothing of it was left to do
    COMMIT_FINISHED,    // a commit was finished; *title names its node, *operation what it
                        // was (empty: a commit of disks only)
    COMMIT_UNDONE,      // a new node's files, made by a run cut short before the saved tree
                        // named the node, were removed; *title names its parent
    COMMIT_REFUSED,     // a marker this program cannot have written for this tree: untouched
    COMMIT_NOT_A_FILE,  // no regular file at the marker's name (a folder, FIFO, link...):
                        // untouched
    COMMIT_NOT_SEALED,  // a marker this user's program did not write (another computer or
                        // account, anyone else): untouched
    COMMIT_UNREADABLE,  // a regular file there that does not read as a marker: untouched
    COMMIT_CHANGED,     // a file it would replace or remove changed since (*changed): untouched
    COMMIT_MISSING,     // a temporary whose content is not in its target is gone (*changed):
                        // nothing more is done, the node keeps its files, the marker stays
    COMMIT_FAILED       // a rename failed: the marker stays for the next try
};

// Checks the marker at markerPath, then finishes what it describes: each temporary still
// there takes its target's name, and each displaced file (target + "_VEK_DEL") that is still
// the old target is removed. With an operation, a node the tree still names is taken out of
// it and the tree saved; a renamed .vmx takes the one of its two names the tree names; the
// files to remove go once the saved tree no longer names the node (a marker without an
// operation whose node the tree still names keeps them), each reached from the node's folder
// without following a link (RemoveNodeFiles); when that folder is itself a link its files are
// kept and *keptFolder names it. Every folder change is on the disk before the marker goes.
COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& markerPath, const COMMIT_TREE& tree,
                                        std::wstring* title, std::string* operation,
                                        std::string* changed, std::string* keptFolder);

#endif
