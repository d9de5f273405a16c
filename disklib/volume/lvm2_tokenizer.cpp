// Tokens of the LVM2 metadata text. The syntax characters are ASCII, so the UTF-8 text
// is walked byte by byte: bytes of longer characters never match them.
#include <cstring>

#include "disklib/volume/lvm2.h"

static bool AtEnd(const TEXT_VIEW* text)
{
    return text->length == 0;
}

// Reads the first byte without a length check, so callers test AtEnd or the length first.
static char Front(const TEXT_VIEW* text)
{
    return text->data[0];
}

// n must not exceed the length; callers pass only counts they have already scanned inside the
// text.
static void Advance(TEXT_VIEW* text, u32 n)
{
    text->data += n;
    text->length -= n;
}

static bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

static bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A comment stops at its line break, which the next pass of the loop consumes as a blank, so
// consecutive comment lines are all skipped.
void LvmSkipBlanks(TEXT_VIEW* text)
{
    while (!AtEnd(text)) {
        char c = Front(text);
        if (c == ' ' || c == '\t' || IsLineBreak(c)) {
            Advance(text, 1);
        } else if (c == '#') {
            while (!AtEnd(text) && !IsLineBreak(Front(text))) {
                Advance(text, 1);
            }
        } else {
            return;
        }
    }
}

// A name starting with a digit or another character reads as empty and consumes nothing, which
// ParseBlock refuses. For "seqno = 3" the name is "seqno" and the text is left at " = 3".
void LvmReadName(TEXT_VIEW* text, TEXT_VIEW* name)
{
    u32 n = 0;
    if (text->length > 0 && (IsAsciiLetter(text->data[0]) || text->data[0] == '_')) {
        n = 1;
        while (n < text->length) {
            char c = text->data[n];
            if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') {
                break;
            }
            ++n;
        }
    }
    name->data = text->data;
    name->length = n;
    Advance(text, n);
}

// The first '"' ends the value, which excludes it; the text resumes right after that quote. On
// failure the text is not advanced.
bool LvmReadQuotedValue(TEXT_VIEW* text, TEXT_VIEW* value)
{
    for (u32 n = 0; n < text->length; ++n) {
        char c = text->data[n];
        if (IsLineBreak(c)) {
            return false;
        }
        if (c == '"') {
            value->data = text->data;
            value->length = n;
            Advance(text, n + 1);
            return true;
        }
    }
    return false;
}

// The value may be empty. A NUL byte stops it like a stop character. With kBareStops, "12 # x"
// gives "12", while "a=b" fails.
bool LvmReadBareValue(TEXT_VIEW* text, const char* stopSet, TEXT_VIEW* value)
{
    u32 n = 0;
    while (n < text->length) {
        char c = text->data[n];
        if (c == '\0' || strchr(stopSet, c) != NULL) {
            break;
        }
        if (c == '"' || c == '=') {
            return false;
        }
        ++n;
    }
    value->data = text->data;
    value->length = n;
    Advance(text, n);
    return true;
}

// List items also stop at ']' and ',', so "1,2]" yields "1" and then "2". Plain values keep those
// characters.
static const char kBareStops[] = " \r\n\t#";
static const char kListItemStops[] = " \r\n\t#],";

bool LvmReadListItem(TEXT_VIEW* text, TEXT_VIEW* item)
{
    LvmSkipBlanks(text);
    if (!AtEnd(text) && Front(text) == '"') {
        Advance(text, 1);
        return LvmReadQuotedValue(text, item);
    }
    return LvmReadBareValue(text, kListItemStops, item);
}

// After "[": items separated by ",", up to "]" (consumed); an empty list is fine.
static bool ReadListBody(TEXT_VIEW* text, TEXT_VIEW* value)
{
    // The start is taken before blanks are skipped. For "[ "a", 1 ]" the value is the raw inner
    // text " "a", 1 ", with quotes and blanks kept.
    const char* start = text->data;
    LvmSkipBlanks(text);
    if (!AtEnd(text) && Front(text) == ']') {
        value->data = start;
        value->length = static_cast<u32>(text->data - start);
        Advance(text, 1);
        return true;
    }
    for (;;) {
        TEXT_VIEW item;
        if (!LvmReadListItem(text, &item)) {
            return false;
        }
        LvmSkipBlanks(text);
        // The text ended before the closing ']'.
        if (AtEnd(text)) {
            return false;
        }
        char c = Front(text);
        if (c == ']') {
            value->data = start;
            value->length = static_cast<u32>(text->data - start);
            Advance(text, 1);
            return true;
        }
        if (c != ',') {
            return false;
        }
        Advance(text, 1);
    }
}

// An '=' followed only by blanks up to the end of the text yields an empty value and true.
// ParseNumber later refuses that value for number keys.
bool LvmReadValue(TEXT_VIEW* text, TEXT_VIEW* value)
{
    LvmSkipBlanks(text);
    if (AtEnd(text) || Front(text) != '=') {
        return false;
    }
    Advance(text, 1);
    LvmSkipBlanks(text);
    if (AtEnd(text)) {
        value->data = text->data;
        value->length = 0;
        return true;
    }
    char c = Front(text);
    if (c == '"') {
        Advance(text, 1);
        return LvmReadQuotedValue(text, value);
    }
    if (c == '[') {
        Advance(text, 1);
        return ReadListBody(text, value);
    }
    return LvmReadBareValue(text, kBareStops, value);
}
