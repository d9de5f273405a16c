/*
 * Concatenates piece count times into one string reserved up front.
 */
#include "tests/support/repeat_text.h"

std::string RepeatText(const std::string& piece, size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}
