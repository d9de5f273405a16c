#include "vmtree/durable/move_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <set>

#include "disklib/base/file.h"
#include "disklib/base/file_replace.h"
#include "vmtree/durable/record_seal.h"

const char MOVE_JOURNAL_NAME[] = "_VEK_MOVES";

namespace {

const char kMagic[] = "VEK copy moves 2\n";
const char kUntimedMagic[] = "VEK copy moves 1\n";
// A machine has a few dozen files; a journal is never near this.
const u64 kMaxJournalBytes = 1 << 20;
const u64 kMaxMoves = 4096;

std::string TemporaryName()
{
    return std::string(MOVE_JOURNAL_NAME) + FILE_REPLACE_TEMP_SUFFIX;
}

// Reads the decimal numbers of "<word> <n> <m> ...\n" at *at; false when the text is not
// exactly that.
bool ReadLine(const std::string& text, size_t* at, const std::string& word, u64* numbers,
              size_t count)
{
    size_t position = *at;
    if (text.compare(position, word.size(), word) != 0)
        return false;
    position += word.size();
    for (size_t i = 0; i < count; ++i) {
        if (position >= text.size() || text[position] != ' ')
            return false;
        ++position;
        const size_t first = position;
        u64 value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            const u64 digit = (u64)(text[position++] - '0');
            if (value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        if (position == first)
            return false;
        numbers[i] = value;
    }
    if (position >= text.size() || text[position] != '\n')
        return false;
    *at = position + 1;
    return true;
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name != MOVE_JOURNAL_NAME &&
           name != TemporaryName() && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.find('\n') == std::string::npos;
}

bool ReadMove(const std::string& text, bool timed, size_t* at, STAGED_MOVE* move)
{
    u64 numbers[5] = {};
    if (!ReadLine(text, at, "move", numbers, timed ? 5 : 4) || numbers[0] >= text.size() - *at ||
        text[*at + numbers[0]] != '\n')
        return false;
    move->name = text.substr(*at, numbers[0]);
    move->device = numbers[1];
    move->inode = numbers[2];
    move->size = numbers[3];
    move->modifiedNs = numbers[4];
    move->timed = timed;
    *at += numbers[0] + 1;
    return IsPlainName(move->name);
}

}  // namespace

std::string SerializeMoveJournal(const std::vector<STAGED_MOVE>& moves)
{
    std::string text = kMagic;
    for (const STAGED_MOVE& move : moves)
        text += "move " + std::to_string(move.name.size()) + " " + std::to_string(move.device) +
                " " + std::to_string(move.inode) + " " + std::to_string(move.size) + " " +
                std::to_string(move.modifiedNs) + "\n" +
                move.name + "\n";
    return text + "end " + std::to_string(moves.size()) + "\n";
}

bool ParseMoveJournal(const std::string& text, std::vector<STAGED_MOVE>* moves)
{
    moves->clear();
    size_t at = sizeof(kMagic) - 1;
    static_assert(sizeof(kMagic) == sizeof(kUntimedMagic), "both layouts open alike");
    const bool timed = text.compare(0, at, kMagic) == 0;
    if (!timed && text.compare(0, at, kUntimedMagic) != 0)
        return false;
    std::set<std::string> names;
    STAGED_MOVE move;
    while (moves->size() < kMaxMoves && text.compare(at, 5, "move ") == 0) {
        if (!ReadMove(text, timed, &at, &move) || !names.insert(move.name).second)
            return false;
        moves->push_back(move);
    }
    u64 count = 0;
    return !moves->empty() && ReadLine(text, &at, "end", &count, 1) && count == moves->size() &&
           at == text.size();
}

bool WriteMoveJournal(int stageFd, const std::vector<STAGED_MOVE>& moves)
{
    for (const STAGED_MOVE& move : moves)
        if (!IsPlainName(move.name))
            return false;
    std::string text;
    if (!SealRecord(SerializeMoveJournal(moves), &text))
        return false;
    const std::string temporary = TemporaryName();
    if (text.size() > kMaxJournalBytes ||
        !FileWriteNewAt(stageFd, temporary.c_str(), 0600, text.data(), (u32)text.size()))
        return false;
    if (renameat(stageFd, temporary.c_str(), stageFd, MOVE_JOURNAL_NAME) != 0) {
        unlinkat(stageFd, temporary.c_str(), 0);
        return false;
    }
    return fsync(stageFd) == 0;
}

bool ReadMoveJournal(int stageFd, std::vector<STAGED_MOVE>* moves, bool* unsealed)
{
    if (unsealed != nullptr)
        *unsealed = false;
    int fd = openat(stageFd, MOVE_JOURNAL_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (u64)info.st_size > kMaxJournalBytes || info.st_size == 0) {
        close(fd);
        return false;
    }
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        return false;
    }
    std::string text((size_t)info.st_size, '\0');
    const bool read = FileReadAt(file, 0, (u32)text.size(), &text[0]);
    FileClose(file);
    std::string body;
    if (read && !UnsealRecord(text, &body)) {
        // A journal of another program tells itself apart from what is no journal at all.
        if (unsealed != nullptr)
            *unsealed = ParseMoveJournal(RecordWithoutSeal(text), moves);
        moves->clear();
        return false;
    }
    return read && ParseMoveJournal(body, moves);
}

bool RemoveMoveJournal(int stageFd)
{
    return unlinkat(stageFd, MOVE_JOURNAL_NAME, 0) == 0 && fsync(stageFd) == 0;
}
