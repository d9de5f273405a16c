#include "vmtree/ui/uint_text.h"

#include <cstdint>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseUIntText(const std::string& text, unsigned minimum, unsigned maximum, unsigned* value)
{
    size_t at = 0;
    size_t end = text.size();
    while (at < end && IsBlank(text[at]))
        ++at;
    while (end > at && IsBlank(text[end - 1]))
        --end;
    if (at < end && text[at] == '+')
        ++at;
    if (at == end || !IsDigit(text[at]))
        return false;  // empty, no digit, or a sign the field does not take
    // Read in 64 bits and saturate, so a number too large for 32 bits is refused instead of
    // being cut to its low bits ("4294967338" must not read as 42).
    uint64_t number = 0;
    for (; at < end && IsDigit(text[at]); ++at) {
        uint64_t digit = (uint64_t)(text[at] - '0');
        number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
    }
    if (number > 0xFFFFFFFFu)
        return false;
    *value = (unsigned)number;
    return *value != 0xFFFFFFFFu && *value >= minimum && *value <= maximum;
}
