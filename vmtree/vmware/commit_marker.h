// The marker of a node operation's changes to its files. Before the first rename of a
// commit, the pairs (target, temporary) it will rename are written to a small file beside
// the tree data file; before the node's files are removed, the files to remove are written
// there with the node's .vmx; the marker is removed after the last step. A marker found
// later means the work was cut short (a crash, a kill, a power loss): every temporary was
// complete and on the disk before the marker was written, so finishing takes renames only,
// and afterwards every disk reads as after the operation. The files to remove are removed
// only when the tree data file no longer names the node (its save went through). A parent's
// .vmx renamed by the operation ends up under whichever of its two names the saved tree
// gives it.
//
// Marker file layout (bytes; paths as the file layer takes them, UTF-8):
//   "VEK commit marker 1\n"
//   "title " <n> "\n" <n bytes: the node's title, UTF-8> "\n"
//   for each pair: "pair " <t> " " <m> "\n" <t bytes: target> "\n" <m bytes: temporary> "\n"
//   when a parent's .vmx is renamed: "vmx " <b> " " <a> "\n" <b bytes: its path before> "\n"
//     <a bytes: its path after> "\n"
//   when files are to be removed: "node " <n> "\n" <n bytes: the node's .vmx> "\n"
//     and for each file: "remove " <n> "\n" <n bytes: path> "\n"
//   "end " <number of pairs> " " <number of files to remove> "\n"
// Lengths are decimal; a marker that does not follow this exactly is not acted on.
#ifndef VMTREE_VMWARE_COMMIT_MARKER_H
#define VMTREE_VMWARE_COMMIT_MARKER_H

#include <functional>
#include <string>
#include <vector>

struct COMMIT_PAIR {
    std::string target;
    std::string temporary;
};

struct COMMIT_MARKER {
    std::wstring title;               // the node the operation worked on
    std::vector<COMMIT_PAIR> pairs;   // renames of the commit, in order
    std::string vmxBefore;            // a parent's .vmx the operation renames (both empty:
    std::string vmxAfter;             // none), under its name before and after
    std::string nodeVmx;              // with removals: the removed node's .vmx
    std::vector<std::string> removals;
};

// Where the marker of the tree saved at dataFile lives; empty for a tree without a file.
std::wstring CommitMarkerPath(const std::wstring& dataFile);

// Writes the marker (through a temporary, synced and renamed into place); false on failure.
bool WriteCommitMarker(const std::wstring& markerPath, const COMMIT_MARKER& marker);
// Removes the marker and makes that stable; false when it is still there.
bool RemoveCommitMarker(const std::wstring& markerPath);

// The marker's content read back; false when it is missing or not a marker.
bool ReadCommitMarker(const std::wstring& markerPath, COMMIT_MARKER* marker);

enum COMMIT_RECOVERY {
    COMMIT_NONE,        // no marker: nothing was cut short
    COMMIT_FINISHED,    // a commit was finished; *title names its node
    COMMIT_UNREADABLE,  // a marker that is no marker: removed, nothing renamed
    COMMIT_FAILED       // a rename failed: the marker stays for the next try
};
// Finishes what a marker describes: each temporary still there takes its target's name, and
// each displaced file (target + "_VEK_DEL") beside an existing target is removed; a renamed
// .vmx takes the one of its two names that listed() says the tree names; the files to remove
// go unless listed(nodeVmx) says the tree still names that node; then the marker goes.
COMMIT_RECOVERY FinishInterruptedCommit(const std::wstring& markerPath,
                                        const std::function<bool(const std::string&)>& listed,
                                        std::wstring* title);

#endif
