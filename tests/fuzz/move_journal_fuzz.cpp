// A copy's journal from arbitrary bytes: parsing never crashes, and a journal that parses is
// written back as the very same text, which parses into the same journal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vmtree/durable/move_journal.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

bool SameMoves(const std::vector<STAGED_MOVE>& a, const std::vector<STAGED_MOVE>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].device != b[i].device || a[i].inode != b[i].inode ||
            a[i].size != b[i].size || a[i].modifiedNs != b[i].modifiedNs)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text((const char*)data, size);
    MOVE_JOURNAL journal;
    if (!ParseMoveJournal(text, &journal))
        return 0;
    Require(IsValidMoveJournal(journal));
    const std::string written = SerializeMoveJournal(journal);
    // Strict: one text per journal.
    Require(written == text);
    MOVE_JOURNAL again;
    Require(ParseMoveJournal(written, &again));
    Require(again.stage == journal.stage && again.sinceNs == journal.sinceNs &&
            again.made == journal.made && again.folderDevice == journal.folderDevice &&
            again.folderInode == journal.folderInode && SameMoves(again.moves, journal.moves));
    return 0;
}
