// A new machine written into a staging folder beside its final place and moved in only once
// every file is complete and on the disk: a cancel, a failure or a kill never leaves files
// under their final names that look whole but are not. The staging folder is the final
// folder's "<vmx name>_VEK_TEMP"; a leftover of an earlier run is cleared first.
// Before the first move a journal of the moves is written into the staging folder
// (move_journal.h); a copy killed or cut by a power loss between its moves stays in its
// staging folder until the next copy into that folder finishes or undoes it.
// The folder is held open (and locked) from the moment it is made, and every file is synced, moved and
// removed through that descriptor: someone who swaps its name for a link to another folder
// never gets a file of that folder moved into place or removed.
#ifndef VMTREE_DURABLE_STAGED_FILES_H
#define VMTREE_DURABLE_STAGED_FILES_H

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

class CStagedFiles {
public:
    // Files staged for folder; stage is "folder/<vmxName>_VEK_TEMP".
    CStagedFiles(const std::wstring& folder, const std::wstring& vmxName);
    // Removes whatever is still staged and the staging folder.
    ~CStagedFiles();
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // Clears a leftover staging folder (its files; one holding a folder is not ours), makes
    // it afresh, private to the user, and opens it; false when that fails or what opened is
    // not a folder of this user.
    bool Create();
    const std::wstring& Stage() const { return stage_; }
    // The staged path of a final path (the same file name in the staging folder).
    std::wstring Staged(const std::wstring& path) const;
    // Removes the file of that name (a staged or final path) from the staging folder itself:
    // a file its name leads to elsewhere is never reached.
    void Remove(const std::wstring& path) const;
    // True when file, opened by a path, is the file of that name in the staging folder itself.
    bool Holds(const std::wstring& path, FILE* file) const;

    // Syncs every staged file of names (final paths in the final folder, in the order given,
    // the .vmx last), journals the moves and moves each to its final name, never over an
    // existing file (staged_moves.h); then the staging folder is removed. A name missing from
    // the staging folder itself fails the move. On failure the files moved so far are removed
    // again and false is returned.
    bool MoveIntoPlace(const std::vector<std::wstring>& names);

private:
    // The final folder, open, while the staging folder's name in it is still ours; or -1.
    int OpenFinalFolder() const;
    void Discard();

    std::wstring folder_;
    std::wstring stage_;
    int stageFd_ = -1;
    struct stat identity_ {};   // the staging folder as made
};

// Finishes or undoes every copy into folder whose moves were cut short (by the journal its
// staging folder holds) and removes that staging folder. A staging folder that is a link, not
// this user's, held by a running copy or without a journal of ours is left as it is. Returns
// the journals left alone because this user's program did not write them.
std::vector<std::wstring> SettleInterruptedCopies(const std::wstring& folder);

#endif
