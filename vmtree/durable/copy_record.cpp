/*
 * Keeps one running copy's journal in a held record under the state folder's "copies" subfolder.
 * Begin makes the record with a fresh journal stamped with the time now, Write rewrites it only
 * for the same stage, and End removes it. SettleCopyRecords passes each unheld record's parsed
 * journal to a settle callback.
 */
#include "vmtree/durable/copy_record.h"

#include "vmtree/durable/state_folder.h"

const char COPY_RECORDS_FOLDER[] = "copies";
const RECORD_KIND COPY_RECORDS = {COPY_RECORDS_FOLDER, ".copy", MOVE_JOURNAL_MAX_BYTES, true};

bool CCopyRecord::Begin(const std::string& stage, std::string* problem)
{
    std::string unused;
    if (problem == nullptr)
        problem = &unused;
    // Lets go of any record an earlier Begin held before making a new one.
    record_.Release();
    journal_ = MOVE_JOURNAL();
    journal_.stage = stage;
    journal_.sinceNs = ChangeClockNow();
    if (!IsValidMoveJournal(journal_)) {
        *problem = "the copy's folder cannot be named in a record";
        return false;
    }
    return record_.Create(COPY_RECORDS, stage, SerializeMoveJournal(journal_), problem,
                          &faultyFolder_);
}

bool CCopyRecord::Write(const MOVE_JOURNAL& journal)
{
    // A journal for another stage is refused, so the record always describes the copy Begin named.
    if (!record_.Held() || journal.stage != journal_.stage || !IsValidMoveJournal(journal) ||
        !record_.Rewrite(SerializeMoveJournal(journal)))
        return false;
    journal_ = journal;
    return true;
}

bool CCopyRecord::End()
{
    const bool ended = record_.Held() && record_.Remove();
    // Released even when the removal fails.
    record_.Release();
    return ended;
}

void SettleCopyRecords(const std::function<bool(const MOVE_JOURNAL&)>& settle)
{
    ForEachIdleRecord(COPY_RECORDS, [&settle](const std::string& text) {
        // Empty: a copy killed before it wrote its record, which had nothing to settle.
        MOVE_JOURNAL journal;
        return text.empty() || (ParseMoveJournal(text, &journal) && settle(journal));
    });
}
