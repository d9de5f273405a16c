// Finishing or undoing a change that a crash, a kill or a power loss cut short, from its
// record in the user's state folder (change_record_text.h). A commit is finished only for the tree
// and folder it was recorded for, and only while every file it would replace or remove is
// still as the operation left it. Otherwise nothing of the commit goes on: a target the
// commit had moved aside and not yet replaced gets its old file back, so that no name the
// tree relies on is missing; the change is undone where that loses nothing, its record
// dropped where it no longer applies, and kept otherwise. Files no record names are never
// touched.
#ifndef VMTREE_DURABLE_COMMIT_RECOVERY_H
#define VMTREE_DURABLE_COMMIT_RECOVERY_H

#include <functional>
#include <string>
#include <vector>

// What the saved tree names, as the recovery asks it (UTF-8 absolute paths).
struct COMMIT_TREE {
    // A node's .vmx.
    std::function<bool(const std::string& vmx)> namesVmx;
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
    // The .vmx of a child that the node whose .vmx is nodeVmx has now and that the change did
    // not see: none of seen, or, with seen null (a record older than that list), one a disk
    // of which has a parent link that cannot be read. Empty when there is none.
    std::function<std::string(const std::string& nodeVmx, const std::vector<std::string>* seen)>
        childSince;
    // A disk, of a node other than the one whose .vmx is nodeVmx or lying in the folder of a
    // node, whose chain of parents reaches one of removals (a disk of the chain, or a file
    // of one): that disk; empty when there is none.
    std::function<std::string(const std::string& nodeVmx,
                              const std::vector<std::string>& removals)>
        dependentOn;
};

enum COMMIT_RECOVERY {
    COMMIT_NONE,        // no record, or nothing of it was left to do
    COMMIT_FINISHED,    // a commit was finished; *title names its node, *operation what it
                        // was (empty: a commit of disks only)
    COMMIT_UNDONE,      // a new node's files, made by a run cut short before the saved tree
                        // named the node, were removed; *title names its parent
    COMMIT_REFUSED,     // a record of a copy of this tree's folder, or one that names what
                        // the program does not write: kept, untouched
    COMMIT_NOT_A_FILE,  // no regular file at the record's name (a folder, FIFO, link...):
                        // untouched
    COMMIT_UNREADABLE,  // a regular file there that does not read as a record: untouched
    COMMIT_CHANGED,     // a file it would replace or remove changed since (*changed):
                        // untouched, the record stays
    COMMIT_TARGET_WRITTEN, // a target it had replaced was written since (*changed), the old
                           // file kept beside it: untouched, the record stays
    COMMIT_MISSING,     // a temporary whose content is not in its target is gone (*changed)
                        // and the change cannot be undone: untouched, the record stays
    COMMIT_REVERTED,    // a change that could not be finished was undone: the old files it
                        // had replaced are back, its new files gone, the record dropped
    COMMIT_DROPPED_NODE_GONE,  // a merge or delete that cannot be finished whose node the
                               // saved tree no longer names: record dropped, no file changed
    COMMIT_DROPPED_FILES_GONE, // a change none of whose new files is left: record dropped,
                               // no file changed
    COMMIT_FAILED,      // a rename failed: the record stays for the next try
    COMMIT_PLANTED_LINK,// the way to a file it names goes through a link a walk may not
                        // follow (trusted_way.h; *changed names it): untouched, kept
    COMMIT_KEPT_NODE,   // a merge or delete whose node something made since depends on
                        // (*changed: a child's .vmx or a disk): only its renames were
                        // finished, the node stays in the tree with all its files, the record
                        // went
    COMMIT_KEPT_FILES   // the same for a node the saved tree no longer names: out of the
                        // tree, its files all kept
};

// Checks the record at recordPath (of the tree data file treeFile, absolute and normal; a
// record of another tree is left alone), then undoes or finishes what it describes. A merge
// or delete that had not begun its commit: the files it made go. Otherwise first the files the
// change made before its commit that are no pair's (the tree data file's temporary) go, then
// each temporary still there takes its target's name, and each displaced file (target +
// "_VEK_DEL") that is still the old target is removed. With an operation, a node the tree
// still names is taken out of it and the tree saved; a renamed .vmx takes the one of its two
// names the tree names; the files to remove go once the saved tree no longer names the node (a
// record without an operation whose node the tree still names keeps them), each reached from
// the node's folder without following a link (RemoveNodeFiles); when that folder is itself a
// link its files are kept and *keptFolder names it. Every folder change is on the disk before
// the record goes. A file goes only while it is the one the record names: as recorded, or,
// for a file recorded before it was made, a regular file of this user with one name made
// since the record was first written. A merge or delete takes nothing out and removes nothing
// while something made since depends on its node (childSince, dependentOn, asked once the
// renames are finished, which leave every disk reading the same): then the node keeps its
// place and every file, a renamed .vmx keeps the name the tree gives it, and the record goes.
// A commit that cannot be finished is undone where that loses nothing (every target it
// replaced still its new file as recorded, its old file kept under the displaced name, every
// temporary left as recorded); otherwise its record is dropped, no file changed, once it no
// longer applies (a merge's or delete's node the saved tree no longer names, or no temporary
// of it left), and is kept in every other case.
COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& recordPath,
                                        const std::string& treeFile, const COMMIT_TREE& tree,
                                        std::wstring* title, std::string* operation,
                                        std::string* changed, std::string* keptFolder);

#endif
