// The records of copies under way: one file per copy in the user's state folder
// ("<state>/vek/copies", state_folder.h) holding its journal (move_journal.h). Nothing a tree's
// folders hold is read as one: only this user can write the state folder.
//
// A record is "<16 hex digits: a hash of the staging path>-<n>.copy", made, rewritten and held
// as record_file.h says: the copy that writes it holds it for as long as it runs, so that a
// settling never acts on the record of a running copy.
#ifndef VMTREE_DURABLE_COPY_RECORD_H
#define VMTREE_DURABLE_COPY_RECORD_H

#include <functional>
#include <string>

#include "vmtree/durable/move_journal.h"
#include "vmtree/durable/record_file.h"

// The state subfolder of the records, and the records (record_file.h).
extern const char COPY_RECORDS_FOLDER[];
extern const RECORD_KIND COPY_RECORDS;

// The record of one running copy.
class CCopyRecord {
public:
    // A record not ended is left for the settling.
    CCopyRecord() = default;
    CCopyRecord(const CCopyRecord&) = delete;
    CCopyRecord& operator=(const CCopyRecord&) = delete;

    // Makes the record of a copy staged in stage (an absolute path), its "since" the time now;
    // false, with *problem saying what is wrong with the state folder, when it cannot; the
    // folder at fault is then FaultyFolder().
    bool Begin(const std::string& stage, std::string* problem);
    const std::string& FaultyFolder() const { return faultyFolder_; }
    // Rewrites the record as journal (the same stage); false when it is not on the disk.
    bool Write(const MOVE_JOURNAL& journal);
    // Removes the record and syncs the state folder: the copy is over.
    bool End();
    const MOVE_JOURNAL& Journal() const { return journal_; }

private:
    CRecordFile record_;
    MOVE_JOURNAL journal_;
    std::string faultyFolder_;
};

// Calls settle with the journal of every record that no running copy holds (ForEachIdleRecord),
// parsed strictly. A record for which settle returns true is removed; any other is left as it
// is.
void SettleCopyRecords(const std::function<bool(const MOVE_JOURNAL&)>& settle);

#endif
