/*
 * Runs ParseUIntText over a table of texts and bounds, checking both its result and what it leaves
 * in the output. The output is seeded with UNCHANGED before each call, so a case expecting
 * UNCHANGED shows the parser never wrote it. The rows show three outcomes: unreadable or
 * over-32-bit text leaves the output alone; a number read but out of range is still stored yet
 * refused; and 4294967295 is stored yet refused even when the maximum allows it.
 */
#include "vmtree/ui/uint_text.h"

#include <gtest/gtest.h>

namespace {

// No case's text parses to 777, so finding it after a call means the output was not written.
const unsigned UNCHANGED = 777;

struct UIntCase {
    const char* name;
    const char* text;
    unsigned minimum;
    unsigned maximum;
    // The expected return: true only when a number was read and it lies within minimum..maximum
    // inclusive.
    bool accepted;
    unsigned value;  // UNCHANGED when the old value must stay
};

// Parsing stops at the first non-digit ("12ab" gives 12), and a leading "+" needs a digit right
// after it ("+ 7" is refused).
const UIntCase CASES[] = {
    {"blanks around", "  42\t", 1, 100, true, 42},
    {"zero below minimum is stored", "0", 1, 100, false, 0},
    {"above maximum is stored", "101", 1, 100, false, 101},
    {"minimum and maximum themselves", "1", 1, 1, true, 1},
    {"empty", "", 0, 100, false, UNCHANGED},
    {"blank", "   ", 0, 100, false, UNCHANGED},
    {"letters only", "abc", 0, 100, false, UNCHANGED},
    {"minus one", "-1", 0, 0xFFFFFFFEu, false, UNCHANGED},
    {"minus two", "-2", 0, 0xFFFFFFFEu, false, UNCHANGED},
    {"digits then letters", "12ab", 1, 100, true, 12},
    {"plus sign", "+7", 0, 100, true, 7},
    {"plus without digits", "+", 0, 100, false, UNCHANGED},
    {"blank after sign", "+ 7", 0, 100, false, UNCHANGED},
    {"largest 32-bit value is refused", "4294967295", 0, 0xFFFFFFFFu, false, 0xFFFFFFFFu},
    {"just below it", "4294967294", 0, 0xFFFFFFFFu, true, 0xFFFFFFFEu},
    {"just above 32 bits", "4294967296", 0, 0xFFFFFFFFu, false, UNCHANGED},
    {"above 32 bits, low bits 42", "4294967338", 0, 100, false, UNCHANGED},
    {"beyond 64 bits", "123456789012345678901234567890", 0, 0xFFFFFFFEu, false, UNCHANGED},
    {"beyond 64 bits with low bits 5", "18446744073709551621", 0, 100, false, UNCHANGED},
    {"leading zeros", "0000000000000000000000042", 0, 100, true, 42},
};

TEST(ParseUIntText, CasesTable)
{
    for (const UIntCase& c : CASES) {
        // Reseeded for every row so a write from one case cannot pass for the next.
        unsigned value = UNCHANGED;
        // The row's name is streamed so a failure names the case.
        EXPECT_EQ(c.accepted, ParseUIntText(c.text, c.minimum, c.maximum, &value)) << c.name;
        EXPECT_EQ(c.value, value) << c.name;
    }
}

}  // namespace
