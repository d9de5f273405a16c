// A new machine written into a staging folder beside its final place and moved in only once
// every file is complete and on the disk: a cancel, a failure or a kill never leaves files
// under their final names that look whole but are not. The staging folder is the final
// folder's "<vmx name>_VEK_TEMP"; anything already under that name is someone's and is left
// alone (only the settling of a copy this user's record names removes one, copy_settling.h).
// The copy's record in the user's state folder (copy_record.h) is on the disk before the
// staging folder is made, and names that folder's identity once it is made and the moves
// before the first one: a copy killed or cut by a power loss at any point is finished or
// undone from it, and its staging folder removed, by the next settling.
// The folder is held open (and locked) from the moment it is made, and every file is synced,
// moved and removed through that descriptor: someone who swaps its name for a link to another
// folder never gets a file of that folder moved into place or removed.
#ifndef VMTREE_DURABLE_STAGED_FILES_H
#define VMTREE_DURABLE_STAGED_FILES_H

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vmtree/durable/copy_record.h"
#include "vmtree/durable/copy_settling.h"

// What Create found.
enum STAGE_RESULT {
    STAGE_MADE,
    STAGE_NAME_TAKEN,     // something is under the staging name: left as it is
    STAGE_NOT_RECORDED,   // the record could not be written: nothing was made
    STAGE_FAILED
};

class CStagedFiles {
public:
    // Files staged for folder; stage is "folder/<vmxName>_VEK_TEMP".
    CStagedFiles(const std::wstring& folder, const std::wstring& vmxName);
    // Removes whatever is still staged and the staging folder.
    ~CStagedFiles();
    CStagedFiles(const CStagedFiles&) = delete;
    CStagedFiles& operator=(const CStagedFiles&) = delete;

    // Writes the copy's record, then makes the staging folder, private to the user, opens it
    // and records its identity. Nothing is made when anything is under the staging name or
    // the record cannot be written (*problem then says what is wrong with the state folder).
    STAGE_RESULT Create(std::string* problem);
    const std::wstring& Stage() const { return stage_; }
    // The staged path of a final path (the same file name in the staging folder).
    std::wstring Staged(const std::wstring& path) const;
    // Removes the file of that name (a staged or final path) from the staging folder itself:
    // a file its name leads to elsewhere is never reached.
    void Remove(const std::wstring& path) const;
    // Takes from the file of that name in the staging folder itself every permission bit the
    // file at model lacks (FileLimitAccessAt); false when that failed.
    bool LimitAccess(const std::wstring& path, const std::wstring& model) const;
    // True when file, opened by a path, is the file of that name in the staging folder itself.
    bool Holds(const std::wstring& path, FILE* file) const;

    // Syncs every staged file of names (final paths in the final folder, in the order given,
    // the .vmx last), records the moves and moves each to its final name, never over an
    // existing file (staged_moves.h); then the staging folder is removed. A name missing from
    // the staging folder itself fails the move. On failure the files moved so far are removed
    // again and false is returned.
    bool MoveIntoPlace(const std::vector<std::wstring>& names);

private:
    // The final folder, open, while the staging folder's name in it is still ours; or -1.
    int OpenFinalFolder() const;
    // Opens the folder just made under the staging name and records it; false when what
    // opened is not a folder of this user or the record could not be written.
    bool OpenMade();
    // Removes what is staged and the staging folder, then the record once that is on the disk.
    void Discard();

    std::wstring folder_;
    std::wstring stage_;
    int stageFd_ = -1;
    struct stat identity_ {};   // the staging folder as made
    CCopyRecord record_;
};

#endif
