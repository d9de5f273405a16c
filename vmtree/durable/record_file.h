// The files of the program's records of work under way, the same for every kind of record
// (changes: change_record_text.h, copies: move_journal.h); each kind keeps only its text's format.
// A record lives in the user's state folder (state_folder.h), one file per piece of work:
// "<state>/vek/<kind's folder>/<16 hex digits: a digest of the key, what it is the record
// of>-<n><kind's ending>".
//
// On the disk:
// - made under a name no other record has, whole or not at all: its text goes into a
//   temporary ("<name>_VEK_TEMP"), synced, then linked to the name, the folder synced before
//   the record is relied on (a kind made in place is made empty under its name, then written
//   and synced there: an empty record of it is one a kill cut short before anything began);
// - rewritten the same way: a temporary, synced, renamed over the record, the folder synced;
// - removed with the folder synced;
// - read only as a regular file of this user: no link followed, nothing waited on, at most the
//   kind's size read.
// Held: a run holds its record locked (flock on the record itself) from before its name exists
// until it ends however it ends, each new version locked before it takes the name; a look acts
// on a record only while it holds it so. A temporary is locked by its writer before anything
// goes in: one nobody holds is what a run cut short left. Earlier versions of the program held
// a record by a "<name>.lock" file beside it: one still held keeps the record in use.
#ifndef VMTREE_DURABLE_RECORD_FILE_H
#define VMTREE_DURABLE_RECORD_FILE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// A kind of record: where its files are and how large they may be.
struct RECORD_KIND {
    const char* folder;   // the state subfolder
    const char* ending;   // of the records' names
    size_t maxBytes;      // no record of the kind is larger
    bool madeInPlace;     // made empty under its name, then written (its readers take an
                          // empty one for a run killed before it began)
};

// One record held by this process; the hold ends with the object (the record stays).
class CRecordFile {
public:
    CRecordFile() = default;
    ~CRecordFile();
    CRecordFile(const CRecordFile&) = delete;
    CRecordFile& operator=(const CRecordFile&) = delete;

    // Makes a new record of key holding text, held, on the disk when this returns true. False
    // when the state folder cannot be used or no record can be written in it: *problem (may
    // be null) says what is wrong and *faultyFolder (may be null) names the folder at fault.
    bool Create(const RECORD_KIND& kind, const std::string& key, const std::string& text,
                std::string* problem, std::string* faultyFolder = nullptr);
    // Takes the record at path (a record of kind in its state folder) for acting on it,
    // waiting up to waitMs for a holder that lets go soon. False when another holds it, or
    // it is gone.
    bool Hold(const RECORD_KIND& kind, const std::string& path, int waitMs);
    // Puts text in the place of the held record; false when it is not on the disk.
    bool Rewrite(const std::string& text);
    // Removes the held record and ends the hold; false when it is still there.
    bool Remove();
    // Ends the hold; the record stays.
    void Release();

    bool Held() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // The held record's text, at most the kind's size; false when it cannot be read.
    bool Read(std::string* text) const;

private:
    RECORD_KIND kind_ = {"", "", 0, false};
    int folderFd_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string path_;
};

// The records of kind whose key is one of keys (every record of kind when keys is empty), as
// paths, oldest name first.
std::vector<std::string> RecordFilesOf(const RECORD_KIND& kind,
                                       const std::vector<std::string>& keys);

// Calls act with the text of each record of kind that nobody holds, held while act runs; a
// record for which act returns true is removed. What runs cut short left besides records goes
// first (ClearRecordLeftovers).
void ForEachIdleRecord(const RECORD_KIND& kind,
                       const std::function<bool(const std::string& text)>& act);

// Removes what runs cut short left in kind's folder besides their records: a temporary nobody
// holds, an earlier version's lock's file nobody holds.
void ClearRecordLeftovers(const RECORD_KIND& kind);

// Removes the record at path, its temporary and an earlier version's lock's file, and makes
// that stable; false when the record is still there.
bool RemoveRecordFile(const std::string& path);

// The text of the record at path: a regular file of this user, opened without following a
// link or waiting, at most maxBytes. False when it is missing or not such a file.
bool ReadRecordFile(const std::string& path, size_t maxBytes, std::string* text);

#endif
