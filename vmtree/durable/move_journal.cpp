/*
 * Turns a MOVE_JOURNAL into the line-based text the header lays out, and reads such text back
 * strictly. Parsing takes each field in a fixed order, with its length checked before any bytes
 * are read. It then requires that the input is used up exactly and that IsValidMoveJournal accepts
 * the result, so only text a valid journal serializes to is taken. Validation in turn serializes
 * the journal to bound its size.
 */
#include "vmtree/durable/move_journal.h"

#include <set>

#include "disklib/base/file_replace.h"
#include "vmtree/durable/record_fields.h"

namespace {

const char kMagic[] = "VEK copy 1\n";
// A machine has a few dozen files; a path is never longer than the system takes.
const u64 kMaxMoves = 4096;
const u64 kMaxPathBytes = 4096;

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find('\n') == std::string::npos;
}

bool IsStagePath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // The suffix length leaves out the terminating NUL. The last part must be longer than the
    // suffix, so a vmx name comes before it.
    const size_t suffix = sizeof(FILE_REPLACE_TEMP_SUFFIX) - 1;
    return !path.empty() && path[0] == '/' && path.size() <= kMaxPathBytes &&
           path.find('\0') == std::string::npos && last.size() > suffix &&
           last.compare(last.size() - suffix, suffix, FILE_REPLACE_TEMP_SUFFIX) == 0;
}

bool ReadMove(const std::string& text, size_t* at, STAGED_MOVE* move)
{
    // The first number is the name's byte length; the other four are the identity fields in order.
    // stableInode is never read and keeps its default.
    u64 numbers[5] = {};
    if (!ReadNumbersLine(text, at, "move", numbers, 5) ||
        !ReadBytesField(text, at, numbers[0], &move->name))
        return false;
    move->device = numbers[1];
    move->inode = numbers[2];
    move->size = numbers[3];
    move->modifiedNs = numbers[4];
    return IsPlainName(move->name);
}

}  // namespace

bool IsValidMoveJournal(const MOVE_JOURNAL& journal)
{
    // A journal whose folder is not yet made may hold no moves and no folder identity, since those
    // come only after the folder exists.
    if (!IsStagePath(journal.stage) || journal.moves.size() > kMaxMoves ||
        (!journal.made &&
         (!journal.moves.empty() || journal.folderDevice != 0 || journal.folderInode != 0)))
        return false;
    std::set<std::string> names;
    // A name named twice is refused: each staged name maps to one file in both folders.
    for (const STAGED_MOVE& move : journal.moves)
        if (!IsPlainName(move.name) || !names.insert(move.name).second)
            return false;
    // The size limit is measured on the journal's own serialized text.
    return SerializeMoveJournal(journal).size() <= MOVE_JOURNAL_MAX_BYTES;
}

std::string SerializeMoveJournal(const MOVE_JOURNAL& journal)
{
    std::string text = kMagic;
    text += "stage " + std::to_string(journal.stage.size()) + "\n" + journal.stage + "\n";
    text += "since " + std::to_string(journal.sinceNs) + "\n";
    if (journal.made)
        text += "folder " + std::to_string(journal.folderDevice) + " " +
                std::to_string(journal.folderInode) + "\n";
    for (const STAGED_MOVE& move : journal.moves)
        text += "move " + std::to_string(move.name.size()) + " " + std::to_string(move.device) +
                " " + std::to_string(move.inode) + " " + std::to_string(move.size) + " " +
                std::to_string(move.modifiedNs) + "\n" + move.name + "\n";
    return text + "end " + std::to_string(journal.moves.size()) + "\n";
}

bool ParseMoveJournal(const std::string& text, MOVE_JOURNAL* journal)
{
    *journal = MOVE_JOURNAL();
    // Too large or missing magic is refused before any field is read.
    if (text.size() > MOVE_JOURNAL_MAX_BYTES || text.compare(0, sizeof(kMagic) - 1, kMagic) != 0)
        return false;
    size_t at = sizeof(kMagic) - 1;
    u64 numbers[2] = {};
    // The stage length is bounded before its bytes are taken, so a huge declared length fails
    // early.
    if (!ReadNumbersLine(text, &at, "stage", numbers, 1) || numbers[0] > kMaxPathBytes ||
        !ReadBytesField(text, &at, numbers[0], &journal->stage) ||
        !ReadNumbersLine(text, &at, "since", &journal->sinceNs, 1))
        return false;
    // The folder line is optional; its presence alone sets made.
    if (text.compare(at, 7, "folder ") == 0) {
        if (!ReadNumbersLine(text, &at, "folder", numbers, 2))
            return false;
        journal->made = true;
        journal->folderDevice = numbers[0];
        journal->folderInode = numbers[1];
    }
    STAGED_MOVE move;
    // Reading stops one move past the limit, and the validation at the end then refuses such a
    // journal.
    while (journal->moves.size() <= kMaxMoves && text.compare(at, 5, "move ") == 0) {
        if (!ReadMove(text, &at, &move))
            return false;
        journal->moves.push_back(move);
    }
    u64 count = 0;
    // The end count must match the moves read, and no byte may follow that line.
    return ReadNumbersLine(text, &at, "end", &count, 1) && count == journal->moves.size() &&
           at == text.size() && IsValidMoveJournal(*journal);
}
