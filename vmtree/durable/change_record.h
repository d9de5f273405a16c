// The record of one node operation's change under way (change_record_text.h), held by the
// operation from its first write to its removal. A tree without a data file has no record:
// every call then succeeds without writing anything. While it is held, every file the change
// makes that the record lists as made is recorded with its identity as soon as it exists,
// before its data goes in (file_made.h): the record is written again then. From its begin to
// its end the operation's folders are held (held_folders.h).
#ifndef VMTREE_DURABLE_CHANGE_RECORD_H
#define VMTREE_DURABLE_CHANGE_RECORD_H

#include <map>
#include <string>

#include "disklib/base/file_made.h"
#include "vmtree/durable/change_record_text.h"
#include "vmtree/support/held_folders.h"

class CChangeRecord {
public:
    CChangeRecord() = default;
    // A record not removed stays for the next look; it is no longer held in use.
    ~CChangeRecord();
    CChangeRecord(const CChangeRecord&) = delete;
    CChangeRecord& operator=(const CChangeRecord&) = delete;

    // Writes the first record of a change of the tree saved at dataFile, before the change
    // makes any file. False when the state folder cannot be used: *folder names it and
    // *problem says what is wrong.
    bool Begin(const std::wstring& dataFile, const CHANGE_RECORD_TEXT& marker, std::wstring* folder,
               std::string* problem);
    // Writes the record again as marker says (its tree and time as first written, each made
    // file with the identity it had when the run made it, brought up to date).
    bool Write(const CHANGE_RECORD_TEXT& marker) const;
    // The file at path was just made (empty): a file the record lists as made, or as a file
    // to remove, is recorded now. False when it is one and the record could not be written.
    bool RecordMade(const std::string& path);
    // Writes the record again as first written: the change is undone, and the next look
    // removes what it made without finishing anything of it.
    bool Rewind() const { return Write(first_); }
    // Removes the record: the change is done, or undone and every file it made gone.
    bool Remove();
    bool Active() const { return !path_.empty(); }

private:
    void Watch();
    void StopWatching();

    std::wstring path_;
    mutable CRecordFile record_;
    CHANGE_RECORD_TEXT first_;
    mutable CHANGE_RECORD_TEXT last_;                         // as last written
    std::map<std::string, FILE_IDENTITY> madeByRun_;    // each as it was made
    bool watching_ = false;
    FILE_MADE_CALLBACK previous_ = nullptr;
    void* previousUser_ = nullptr;
    CHeldFolders folders_;   // last: held until everything else is done
};

// The temporaries a save of the tree data file dataFile begun from now on may make (beside the
// file, and beside the file a link there leads to): the first few names free now of those a
// save tries. A name taken now is not ours to list.
std::vector<std::string> TreeSaveTemporaries(const std::wstring& dataFile);

#endif
