// A copy's journal of moves from arbitrary bytes: parsing never crashes, and a journal that
// parses is written back as a text that parses into the same moves (a journal of the older
// layout, without times, comes back in the current one with the times zero).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<STAGED_MOVE> moves;
    if (!ParseMoveJournal(std::string((const char*)data, size), &moves))
        return 0;
    std::vector<STAGED_MOVE> again;
    Require(ParseMoveJournal(SerializeMoveJournal(moves), &again));
    Require(again.size() == moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        const STAGED_MOVE& a = moves[i];
        const STAGED_MOVE& b = again[i];
        Require(a.name == b.name && a.device == b.device && a.inode == b.inode &&
                a.size == b.size && b.timed);
        Require(a.timed ? a.modifiedNs == b.modifiedNs : b.modifiedNs == 0);
    }
    return 0;
}
