/*
 * Reads the two field shapes of a record's text; each reader writes *at only on success, so after
 * a false the caller's offset is still where the read began.
 */
#include "vmtree/durable/record_fields.h"

#include <cstdint>
#include <cstring>

bool ReadNumbersLine(const std::string& text, size_t* at, const char* word, u64* numbers,
                     size_t count)
{
    size_t position = *at;
    const size_t wordSize = strlen(word);
    if (position > text.size() || text.compare(position, wordSize, word) != 0)
        return false;
    position += wordSize;
    for (size_t i = 0; i < count; ++i) {
        if (position >= text.size() || text[position] != ' ')
            return false;
        const size_t first = ++position;
        u64 value = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            const u64 digit = (u64)(text[position++] - '0');
            // Checks for overflow before multiplying: after 1844674407370955161, a last digit 5
            // passes because the bound is equal, while a last digit 6 gives a bound of
            // 1844674407370955160 and fails.
            if (value > (UINT64_MAX - digit) / 10)
                return false;
            value = value * 10 + digit;
        }
        // No digits, or a leading zero as in "07", is refused so that each value has a single
        // text.
        if (position == first || (text[first] == '0' && position - first > 1))
            return false;
        numbers[i] = value;
    }
    if (position >= text.size() || text[position] != '\n')
        return false;
    *at = position + 1;
    return true;
}

bool ReadBytesField(const std::string& text, size_t* at, u64 n, std::string* bytes)
{
    // n < size - *at keeps both the n bytes and the '\n' inside text: for "ab\n" at 0 with n = 2,
    // 2 < 3 and text[2] is '\n'.
    if (*at > text.size() || n >= text.size() - *at || text[*at + n] != '\n')
        return false;
    *bytes = text.substr(*at, (size_t)n);
    *at += (size_t)n + 1;
    return true;
}
