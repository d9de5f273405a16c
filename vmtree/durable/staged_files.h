// A new machine written into a staging folder beside its final place and moved in only once
// every file is complete and on the disk: a cancel, a failure or a kill never leaves files
// under their final names that look whole but are not. The staging folder is the final
// folder's "<vmx name>_VEK_TEMP"; anything already under that name is someone's and is left
// alone (only the settling of a copy this user's record names removes one, copy_settling.h).
// The copy's record in the user's state folder (copy_record.h) is on the disk before the
// staging folder is made, and names that folder's identity once it is made and the moves
// before the first one: a copy killed or cut by a power loss at any point is finished or
// undone from it, and its staging folder removed, by the next settling.
// The final folder is opened by a trusted way and held, the staging folder is made in it and
// held open (and locked) from the moment it is made, and every file is made, synced, moved
// and removed through those descriptors: someone who may write the folder that holds the
// final folder and swaps its name, or the staging name, for a link to a folder of their own
// never gets a file of the copy written there, nor a file of theirs moved into place or
// removed.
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
    STAGE_PLANTED_LINK,   // the way to the folder holds a link others could have put there
    STAGE_NOT_HELD,       // the folder is others' to change, and the staging folder could not
                          // be reached through its descriptor by path: nothing was made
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

    // Opens the final folder by a trusted way (trusted_way.h) and holds it; writes the copy's
    // record, then makes the staging folder in the held folder, private to the user, opens it
    // and records its identity. Nothing is made when anything is under the staging name or
    // the record cannot be written (*problem then says what is wrong with the state folder,
    // or names the planted link).
    STAGE_RESULT Create(std::string* problem);
    const std::wstring& Folder() const { return folder_; }
    // After STAGE_NOT_RECORDED: the folder of the state folder's way that is at fault.
    const std::string& StateFolderAtFault() const { return record_.FaultyFolder(); }
    const std::wstring& Stage() const { return stage_; }
    // The open staging folder (-1 before Create made it): files are made in it by name.
    int StageFd() const { return stageFd_; }
    // A path that leads through the open staging folder's own descriptor ("/proc/self/fd/N"),
    // for writers that take paths: whatever is swapped for the final folder or the staging
    // name meanwhile, a file made under it lands in the staging folder made. Where the system
    // offers no such path, the staging path (Create refused a folder others can change).
    const std::wstring& HeldStage() const { return heldStage_; }
    // The staged path of a final path (the same file name in the staging folder, reached
    // through HeldStage once it is made).
    std::wstring Staged(const std::wstring& path) const;
    // Removes the file of that name (a staged or final path) from the staging folder itself:
    // a file its name leads to elsewhere is never reached.
    void Remove(const std::wstring& path) const;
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

    // The held view of the staging folder, when the system offers one that leads to it.
    bool HoldStageView();

    std::wstring folder_;
    std::wstring stage_;
    std::wstring heldStage_;
    int folderFd_ = -1;   // the final folder, as the trusted way opened it
    int stageFd_ = -1;
    struct stat identity_ {};   // the staging folder as made
    CCopyRecord record_;
};

#endif
