// A walk over XML text that follows TinyXML's parser only where it tells markup from
// content, counting open elements. It must never see fewer open elements than TinyXML: a
// closing tag that the walk takes for real while TinyXML reads it as part of a character
// reference or an attribute value would let a hostile file hide its depth. So every rule
// below copies the parser's rule, also where the parser is lax; where the parser fails,
// the walk stops (the parser recurses no further after its first error).
#include "vmtree/model/xml_nesting.h"

#include <cctype>
#include <cstring>

namespace {

enum TAG_KIND { TAG_OPEN, TAG_EMPTY };

// The parser's white space: the C library's spaces, and the three-byte sequences of U+FEFF,
// U+FFFE and U+FFFF wherever it skips white space.
bool IsBlankByte(char c)
{
    return std::isspace((unsigned char)c) || c == '\n' || c == '\r';
}

bool StartsWithBlankCharacter(const char* p)
{
    const unsigned char* u = (const unsigned char*)p;
    return u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) ||
                            (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)));
}

const char* SkipBlanks(const char* p)
{
    while (*p) {
        if (StartsWithBlankCharacter(p))
            p += 3;
        else if (IsBlankByte(*p))
            ++p;
        else
            break;
    }
    return p;
}

// Every byte from 127 up counts as a letter to the parser.
bool IsNameStart(char c)
{
    unsigned char u = (unsigned char)c;
    return (u < 127 ? std::isalpha(u) != 0 : true) || c == '_';
}

bool IsNameChar(char c)
{
    unsigned char u = (unsigned char)c;
    return (u < 127 ? std::isalnum(u) != 0 : true) || c == '_' || c == '-' || c == '.' ||
           c == ':';
}

bool StartsWith(const char* p, const char* tag)
{
    while (*tag != 0 && *p == *tag) {
        ++p;
        ++tag;
    }
    return *tag == 0;
}

bool StartsWithNoCase(const char* p, const char* tag)
{
    while (*tag != 0 && *p != 0 && (unsigned char)*p < 128 && std::tolower(*p) == *tag) {
        ++p;
        ++tag;
    }
    return *tag == 0;
}

// After a name; null when no name starts at p.
const char* SkipName(const char* p)
{
    if (!IsNameStart(*p))
        return nullptr;
    while (*p != 0 && IsNameChar(*p))
        ++p;
    return p;
}

// Bytes in the UTF-8 character that starts with lead, as the parser counts them.
u32 CharacterLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// After the reference that starts with '&' at p; null where the parser fails. A numeric
// reference reaches to the first ';' after it, and only the digits between that ';' and
// the nearest 'x' (or '#') before it are checked: whatever lies before them, markup
// included, belongs to the reference.
const char* SkipReference(const char* p)
{
    if (p[1] != '#' || p[2] == 0)
        return p + 1;  // a named reference or a lone '&': no markup inside either
    bool hex = p[2] == 'x';
    if (hex && p[3] == 0)
        return nullptr;
    const char* semicolon = std::strchr(p + (hex ? 3 : 2), ';');
    if (semicolon == nullptr)
        return nullptr;
    char stop = hex ? 'x' : '#';
    for (const char* q = semicolon - 1; *q != stop; --q) {
        if (!(hex ? IsHexDigit(*q) : IsDecimalDigit(*q)))
            return nullptr;
    }
    return semicolon + 1;
}

// Reads text with references up to the byte end; returns where end stands, or null when
// the text is not closed or a reference fails.
const char* SkipTextTo(const char* p, char end)
{
    while (*p != 0 && *p != end) {
        u32 length = CharacterLength((unsigned char)*p);
        if (length == 1 && *p == '&') {
            p = SkipReference(p);
            if (p == nullptr)
                return nullptr;
            continue;
        }
        for (u32 i = 1; i < length; ++i) {
            if (p[i] == 0)
                return nullptr;  // cut-off character: excluded by the caller's validation
        }
        p += length;
    }
    return *p == end ? p : nullptr;
}

// After the closing sequence of a comment or CDATA section; null when it is missing.
const char* SkipPast(const char* p, const char* closing)
{
    const char* found = std::strstr(p, closing);
    return found == nullptr ? nullptr : found + std::strlen(closing);
}

// After the first '>' from p; null when there is none.
const char* SkipPastGreater(const char* p)
{
    const char* found = std::strchr(p, '>');
    return found == nullptr ? nullptr : found + 1;
}

bool IsQuote(char c)
{
    return c == '\'' || c == '"';
}

// name = value, the value quoted or bare; after it, or null where the parser fails.
const char* SkipAttribute(const char* p)
{
    p = SkipBlanks(p);
    p = SkipName(p);
    if (p == nullptr || *p == 0)
        return nullptr;
    p = SkipBlanks(p);
    if (*p != '=')
        return nullptr;
    p = SkipBlanks(p + 1);
    if (*p == 0)
        return nullptr;
    if (IsQuote(*p)) {
        const char* close = SkipTextTo(p + 1, *p);
        return close == nullptr ? nullptr : close + 1;
    }
    while (*p != 0 && !IsBlankByte(*p) && *p != '/' && *p != '>') {
        if (IsQuote(*p))
            return nullptr;
        ++p;
    }
    return p;
}

// "<?xml": the parser reads version, encoding and standalone as attributes (their quoted
// values may hold '>') and steps over anything else up to a blank or '>'.
const char* SkipDeclaration(const char* p)
{
    p += 5;
    while (*p != 0) {
        if (*p == '>')
            return p + 1;
        p = SkipBlanks(p);
        if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") ||
            StartsWithNoCase(p, "standalone")) {
            p = SkipAttribute(p);
            if (p == nullptr)
                return nullptr;
        } else {
            while (*p != 0 && *p != '>' && !IsBlankByte(*p))
                ++p;
        }
    }
    return nullptr;
}

// An element's start tag from its '<'; after it, with its kind, or null where the parser
// fails.
const char* SkipStartTag(const char* p, TAG_KIND* kind)
{
    p = SkipName(SkipBlanks(p + 1));
    if (p == nullptr || *p == 0)
        return nullptr;
    for (;;) {
        p = SkipBlanks(p);
        if (*p == 0)
            return nullptr;
        if (*p == '/') {
            *kind = TAG_EMPTY;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        if (*p == '>') {
            *kind = TAG_OPEN;
            return p + 1;
        }
        p = SkipAttribute(p);
        if (p == nullptr || *p == 0)
            return nullptr;
    }
}

// Markup other than elements and closing tags, in the parser's order of recognition;
// after it, or null when it is not closed.
const char* SkipOtherMarkup(const char* p)
{
    if (StartsWithNoCase(p, "<?xml"))
        return SkipDeclaration(p);
    if (StartsWith(p, "<!--"))
        return SkipPast(p + 4, "-->");
    if (StartsWith(p, "<![CDATA["))
        return SkipPast(p + 9, "]]>");
    return SkipPastGreater(p + 1);
}

bool IsElementStart(const char* p)
{
    return !StartsWithNoCase(p, "<?xml") && !StartsWith(p, "<!") && IsNameStart(p[1]);
}

} // namespace

u32 XmlNestingDepth(const char* text, u32 limit)
{
    u32 depth = 0;
    u32 deepest = 0;
    const char* p = text;
    while (p != nullptr) {
        p = SkipBlanks(p);
        if (*p == 0)
            break;
        if (*p != '<') {
            // The document level holds only markup: the parser stops at text there.
            if (depth == 0)
                break;
            p = SkipTextTo(p, '<');
        } else if (depth > 0 && p[1] == '/') {
            --depth;
            p = SkipPastGreater(p + 2);
        } else if (IsElementStart(p)) {
            // The parser is one call deeper from the start tag on, empty element or not.
            if (depth + 1 > deepest)
                deepest = depth + 1;
            if (deepest > limit)
                break;
            TAG_KIND kind = TAG_EMPTY;
            p = SkipStartTag(p, &kind);
            if (p != nullptr && kind == TAG_OPEN)
                ++depth;
        } else {
            p = SkipOtherMarkup(p);
        }
    }
    return deepest;
}
